// SPDX-License-Identifier: Apache-2.0
// The whole open path over arbitrary file content: Base64, the inflation
// attempt, then every check of decryptDocument. Also feeds the raw input to
// decryptDocument, to reach the sealed layer without Base64 in the way.

#include "DocumentCipher.h"
#include "DocumentFile.h"
#include "FuzzPassword.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plumewick::format;
    const std::span<const std::uint8_t> input(data, size);

    auto payload = decodeDocumentFile(input);
    if (payload.ok()) {
        // Inflation is bounded as the codec documents it: never more than
        // twice the decoded length plus the margin.
        const std::size_t decodedLength = size / 4 * 3;
        if (payload.value().size() > maxPayloadLength(decodedLength)) {
            std::abort();
        }
        auto text = decryptDocument(payload.value().bytes(), kFuzzPassword);
        if (text.ok()) {
            // What comes out must survive the save path and open again to the same text.
            auto sealed = encryptDocument(text.value().view(), kFuzzPassword);
            if (!sealed.ok()) {
                std::abort();
            }
            auto file = encodeDocumentFile(sealed.value().bytes());
            if (!file.ok()) {
                std::abort();
            }
            auto reopened = decodeDocumentFile(file.value().bytes());
            if (!reopened.ok()) {
                std::abort();
            }
            auto again = decryptDocument(reopened.value().bytes(), kFuzzPassword);
            if (!again.ok() || again.value().view() != text.value().view()) {
                std::abort();
            }
        }
    } else if (payload.error().description != "Failed to decode base64 content") {
        std::abort();
    }

    auto direct = decryptDocument(input, kFuzzPassword);
    (void)direct;
    return 0;
}
