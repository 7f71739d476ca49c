// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace plumewick::etxt {

// A file read from start to end in pieces ("-" is standard input): a regular
// file, a pipe, a FIFO or a device alike, since etxt is a Unix tool. Only a
// folder is refused.
class InputFile {
public:
    static std::optional<InputFile> open(const std::string& path, std::string& error);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();

    // Reads the next piece into `into`; got is 0 at the end.
    [[nodiscard]] bool read(std::span<std::uint8_t> into, std::size_t& got, std::string& error);

    // The file's length when it is a regular file, for sizing what depends on it.
    std::optional<std::uint64_t> knownLength() const noexcept { return length_; }

private:
    InputFile(int fd, std::string path, std::optional<std::uint64_t> length) noexcept;
    int fd_;
    bool owned_;
    std::string path_;
    std::optional<std::uint64_t> length_;
};

} // namespace plumewick::etxt
