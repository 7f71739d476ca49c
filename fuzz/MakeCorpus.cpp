// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpus into the folder named on the command line: files of
// several sizes around the compression threshold, sealed under the fuzzing
// password, some nearly valid, and foreign DEFLATE wrappings.

#include "DocumentCipher.h"
#include "DocumentFile.h"
#include "FuzzPassword.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using plumewick::format::ByteBuffer;

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> base64(std::span<const std::uint8_t> bytes) {
    // An encoder of its own, so that the foreign wrappings do not depend on
    // the encoder under test.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const unsigned group = unsigned{bytes[i]} << 16 | (left > 1 ? unsigned{bytes[i + 1]} << 8 : 0u) |
                               (left > 2 ? unsigned{bytes[i + 2]} : 0u);
        out.push_back(static_cast<std::uint8_t>(kAlphabet[group >> 18]));
        out.push_back(static_cast<std::uint8_t>(kAlphabet[(group >> 12) & 63]));
        out.push_back(left > 1 ? static_cast<std::uint8_t>(kAlphabet[(group >> 6) & 63]) : std::uint8_t{'='});
        out.push_back(left > 2 ? static_cast<std::uint8_t>(kAlphabet[group & 63]) : std::uint8_t{'='});
    }
    return out;
}

std::vector<std::uint8_t> zlibStream(std::span<const std::uint8_t> input, int level, int windowBits) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(input.size())) + 64);
    zs.next_in = const_cast<std::uint8_t*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_corpus FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    int index = 0;
    const auto name = [&](const char* what) {
        return folder / (std::to_string(index++) + "-" + what);
    };
    for (const std::size_t length : std::vector<std::size_t>{0, 1, 5, 100, 944, 945, 3000}) {
        std::string text(length, 'a');
        for (std::size_t i = 0; i < length; i += 7) {
            text[i] = static_cast<char>('A' + i % 26);
        }
        if (length >= 5) {
            text.replace(0, 3, "\xE2\x82\xAC"); // a multi-byte character
        }
        auto sealed = plumewick::format::encryptDocument(text, kFuzzPassword);
        if (!sealed.ok()) {
            return 1;
        }
        auto file = plumewick::format::encodeDocumentFile(sealed.value().bytes());
        if (!file.ok()) {
            return 1;
        }
        writeFile(name("file"), file.value().bytes());
        writeFile(name("sealed"), sealed.value().bytes());
        if (length == 100) {
            writeFile(name("raw-deflate-level9"), base64(zlibStream(sealed.value().bytes(), 9, -15)));
            writeFile(name("zlib-wrapped"), base64(zlibStream(sealed.value().bytes(), 6, 15)));
            writeFile(name("gzip"), base64(zlibStream(sealed.value().bytes(), 6, 31)));
        }
    }
    const std::vector<std::uint8_t> zeros(100000, 0);
    writeFile(name("bomb"), base64(zlibStream(zeros, 9, -15)));

    // A stream that inflates to about 1.85 times its length: within the
    // reader's bound (twice the decoded length plus 4 KiB), so the reader
    // returns it inflated, which a fuzz target with a tighter bound than the
    // reader's mistook for a crash.
    std::vector<std::uint8_t> lowEntropy(60000);
    std::uint32_t state = 1;
    for (auto& byte : lowEntropy) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>('a' + (state >> 16) % 20);
    }
    writeFile(name("inflates-within-bound"), base64(zlibStream(lowEntropy, 9, -15)));
    return 0;
}
