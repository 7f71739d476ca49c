// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

// The password of every sealed seed, so that the fuzzer starts past the
// verifier and reaches the cipher and the UTF-8 check.
inline constexpr std::string_view kFuzzPassword = "fuzz";
