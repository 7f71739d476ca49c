#include "EncryptedFile.h"

#include "DocumentCipher.h"
#include "DocumentFile.h"
#include "internal/DiskFile.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

namespace plumewick::document {

namespace {

using format::ByteBuffer;

// UTF-8 in a buffer that is wiped when released, since it holds the text or the
// password. QStringEncoder writes no byte-order mark of its own, and a leading
// U+FEFF of the text is encoded like any other character.
ByteBuffer utf8Of(QStringView text) {
    QStringEncoder encoder(QStringConverter::Utf8);
    ByteBuffer buffer(static_cast<std::size_t>(encoder.requiredSpace(text.size())));
    if (buffer.empty())
        return buffer;
    char* const begin = reinterpret_cast<char*>(buffer.data());
    char* const end = encoder.appendToBuffer(begin, text);
    buffer.truncate(static_cast<std::size_t>(end - begin));
    return buffer;
}

// The UTF-16 length of valid UTF-8: one unit per character, two for a
// character outside the BMP (the ones with a four-byte lead).
qint64 utf16Length(std::span<const std::uint8_t> utf8) {
    qint64 units = 0;
    for (const std::uint8_t byte : utf8)
        units += ((byte & 0xC0) != 0x80 ? 1 : 0) + (byte >= 0xF0 ? 1 : 0);
    return units;
}

// ConvertInitialBom keeps a leading U+FEFF: the text must come back exactly as
// it was saved, and QString::fromUtf8 would drop it.
std::optional<QString> textOf(const ByteBuffer& utf8) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(
        QByteArrayView(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool opensTo(const ByteBuffer& fileBytes, const ByteBuffer& passwordUtf8, const ByteBuffer& textUtf8) {
    const auto sealed = format::decodeDocumentFile(fileBytes.bytes());
    if (!sealed)
        return false;
    const auto opened = format::decryptDocument(sealed.value().bytes(), passwordUtf8.view());
    if (!opened)
        return false;
    const auto text = opened.value().bytes();
    const auto expected = textUtf8.bytes();
    return std::equal(text.begin(), text.end(), expected.begin(), expected.end());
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
        const ByteBuffer passwordUtf8 = utf8Of(password);
        const auto opened = format::decryptDocument(sealed.value().bytes(), passwordUtf8.view());
        if (!opened)
            return failed();
        // A UTF-16 text is never longer than its UTF-8, so only a long one is counted.
        const auto utf8 = opened.value().bytes();
        if (static_cast<qint64>(utf8.size()) > kMaxTextLength && utf16Length(utf8) > kMaxTextLength)
            return failed(OpenFailure::TooLarge);
        seams.beforeAllocating();
        std::optional<QString> text = textOf(opened.value());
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
        const ByteBuffer textUtf8 = utf8Of(text);
        const ByteBuffer passwordUtf8 = utf8Of(password);
        seams.beforeAllocating();
        const auto sealed = format::encryptDocument(textUtf8.view(), passwordUtf8.view());
        if (!sealed)
            return std::nullopt;
        seams.beforeAllocating();
        auto fileBytes = format::encodeDocumentFile(sealed.value().bytes());
        if (!fileBytes)
            return std::nullopt;
        if (seams.encoded)
            seams.encoded(fileBytes.value().bytes());
        seams.beforeAllocating();
        if (!opensTo(fileBytes.value(), passwordUtf8, textUtf8))
            return std::nullopt;
        return internal::replaceFile(path, fileBytes.value().bytes(), seams);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace plumewick::document
