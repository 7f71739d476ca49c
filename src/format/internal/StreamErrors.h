// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the format library: the errors of the streams themselves.

#include "DocumentStream.h"

#include <string>

namespace plumewick::format::internal {

inline Error streamError(StreamCode code) {
    switch (code) {
    case kOutputFailed:
        return {std::string(kStreamDomain), code, "Output failed"};
    case kTextNotUtf8:
        return {std::string(kStreamDomain), code, "Text is not UTF-8"};
    case kTextTooLong:
        return {std::string(kStreamDomain), code, "Text is too long for one document"};
    }
    return {std::string(kStreamDomain), code, "Output failed"};
}

} // namespace plumewick::format::internal
