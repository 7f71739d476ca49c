// SPDX-License-Identifier: Apache-2.0
#include "EncryptedFile.h"

#include "DocumentCipher.h"
#include "DocumentFile.h"
#include "internal/DiskFile.h"
#include "internal/SealedWrite.h"
#include "internal/Utf8Text.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

namespace plumewick::document {

namespace {

using format::ByteBuffer;

// The UTF-16 length of valid UTF-8: one unit per character, two for a
// character outside the BMP (the ones with a four-byte lead).
qint64 utf16Length(std::span<const std::uint8_t> utf8) {
    qint64 units = 0;
    for (const std::uint8_t byte : utf8)
        units += ((byte & 0xC0) != 0x80 ? 1 : 0) + (byte >= 0xF0 ? 1 : 0);
    return units;
}

OpenOutcome failed(OpenFailure failure = OpenFailure::Unreadable) {
    return {std::nullopt, failure};
}

} // namespace

// bad_alloc (from ByteBuffer or from Qt's containers) is caught here, at the
// layer's boundary: a document too large for the memory left is a failed open
// or save, never the end of the process.
OpenOutcome openEncryptedFile(const QString& path, const QString& password, const FileSeams& seams) {
    try {
        const bool viaSymlink = isSymlink(path);
        internal::ReadOutcome read = internal::readRegularFile(path, seams);
        if (!read.content)
            return failed(read.error == internal::ReadError::TooLarge ? OpenFailure::TooLarge
                                                                      : OpenFailure::Unreadable);
        const FileIdentity identity = read.content->identity;

        seams.beforeAllocating();
        const auto sealed = format::decodeDocumentFile(read.content->bytes.bytes());
        read.content.reset(); // the file's bytes are not needed past this point
        if (!sealed)
            return failed();
        seams.beforeAllocating();
        const ByteBuffer passwordUtf8 = internal::passwordUtf8Of(password);
        const auto opened = format::decryptDocument(sealed.value().bytes(), passwordUtf8.view());
        if (!opened)
            return failed();
        // A UTF-16 text is never longer than its UTF-8, so only a long one is counted.
        const auto utf8 = opened.value().bytes();
        if (static_cast<qint64>(utf8.size()) > kMaxTextLength && utf16Length(utf8) > kMaxTextLength)
            return failed(OpenFailure::TooLarge);
        seams.beforeAllocating();
        std::optional<QString> text = internal::textOfUtf8(opened.value().bytes());
        if (!text)
            return failed();
        return {OpenedDocument{std::move(*text), KnownFile(path, identity, viaSymlink)},
                OpenFailure::Unreadable};
    } catch (const std::bad_alloc&) {
        return failed();
    }
}

std::optional<QString> readEncryptedFile(const QString& path, const QString& password) {
    OpenOutcome outcome = openEncryptedFile(path, password);
    if (!outcome.document)
        return std::nullopt;
    return std::move(outcome.document->text);
}

std::optional<FileIdentity> writeEncryptedFile(const QString& path, const QString& text,
                                               const QString& password, const FileSeams& seams) {
    try {
        seams.beforeAllocating();
        internal::Utf8Chunks textUtf8;
        // In slices, so that the encoder's scratch stays small for a long text.
        constexpr qsizetype kSlice = 64 * 1024;
        for (qsizetype from = 0; from < text.size(); from += kSlice)
            textUtf8.append(QStringView(text).sliced(from, std::min(kSlice, text.size() - from)));
        seams.beforeAllocating();
        const ByteBuffer passwordUtf8 = internal::passwordUtf8Of(password);
        return internal::writeSealedText(path, textUtf8, passwordUtf8.view(), seams);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace plumewick::document
