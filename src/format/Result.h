// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cassert>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace plumewick::format {

// A failure as a value: which layer or library it comes from, a code within that
// domain, and a description for people. Descriptions never contain secrets.
struct Error {
    std::string domain;
    int code = 0;
    std::string description;

    bool operator==(const Error&) const = default;
};

// Allocation failure, which every operation of this layer reports as a value
// instead of letting std::bad_alloc cross its boundary.
inline constexpr std::string_view kMemoryDomain = "Memory";
inline constexpr int kOutOfMemory = 1;

// Short enough for the strings' inline storage: building it allocates nothing,
// so it can be built when memory has run out.
inline Error outOfMemoryError() {
    return {std::string(kMemoryDomain), kOutOfMemory, "Out of memory"};
}

// Either a value or an Error. Nothing in this layer throws across its boundary.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error)
        : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }

    const Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, Error> state_;
};

// The result of an operation that yields nothing but success or an Error.
struct Success {};
using Status = Result<Success>;

// Runs an operation of this layer's interface and turns an allocation failure
// anywhere inside it into the out-of-memory error.
template <typename Operation>
auto withoutAllocationFailure(Operation&& operation) noexcept -> decltype(operation()) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return outOfMemoryError();
    }
}

} // namespace plumewick::format
