#include "EncryptedFile.h"

#include "DocumentCipher.h"
#include "DocumentFile.h"

#include <QByteArrayView>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstdint>
#include <span>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace plumewick::document {

namespace {

using format::ByteBuffer;

// Large enough that a 16 MiB document takes a handful of system calls, small
// enough that a short write is noticed close to where it happened.
constexpr qint64 kWriteChunkSize = qint64(1) << 20;

// Forces the written bytes to the disk before the rename makes them the file:
// QSaveFile's own commit does not, and ignores a failed sync.
bool syncToDisk(int handle) {
#if defined(Q_OS_WIN)
    return ::_commit(handle) == 0;
#elif defined(Q_OS_MACOS)
    // fsync on macOS leaves the data in the drive's cache; F_FULLFSYNC does not.
    return ::fcntl(handle, F_FULLFSYNC) == 0 || ::fsync(handle) == 0;
#else
    return ::fdatasync(handle) == 0;
#endif
}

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

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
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

qint64 writeToFile(QFileDevice& file, const char* data, qint64 size) {
    return file.write(data, size);
}

// QSaveFile alone is not enough: Qt 6.4 has been seen to commit after a short
// write on a full disk, and it ignores a failed sync, replacing a good file with
// a truncated one. So every count is checked and the data is synced here, and
// any failure cancels the commit, which leaves the old file untouched and
// removes the temporary file. Unbuffered, so that a write error shows up in the
// count of the write that caused it.
bool replaceFile(const QString& path, std::span<const std::uint8_t> bytes, const ChunkWriter& writeChunk) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    qint64 remaining = static_cast<qint64>(bytes.size());
    while (remaining > 0) {
        const qint64 chunk = std::min(remaining, kWriteChunkSize);
        const qint64 written = writeChunk ? writeChunk(file, data, chunk) : writeToFile(file, data, chunk);
        if (written != chunk) {
            file.cancelWriting();
            return false;
        }
        data += chunk;
        remaining -= chunk;
    }
    if (!file.flush() || !syncToDisk(file.handle())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

std::optional<QString> readEncryptedFile(const QString& path, const QString& password) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray fileBytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;

    const auto sealed = format::decodeDocumentFile(bytesOf(fileBytes));
    if (!sealed)
        return std::nullopt;
    const ByteBuffer passwordUtf8 = utf8Of(password);
    const auto opened = format::decryptDocument(sealed.value().bytes(), passwordUtf8.view());
    if (!opened)
        return std::nullopt;
    return textOf(opened.value());
}

bool writeEncryptedFile(const QString& path, const QString& text, const QString& password,
                        const ChunkWriter& writeChunk) {
    const ByteBuffer textUtf8 = utf8Of(text);
    const ByteBuffer passwordUtf8 = utf8Of(password);
    const auto sealed = format::encryptDocument(textUtf8.view(), passwordUtf8.view());
    if (!sealed)
        return false;
    const auto fileBytes = format::encodeDocumentFile(sealed.value().bytes());
    if (!fileBytes)
        return false;
    if (!opensTo(fileBytes.value(), passwordUtf8, textUtf8))
        return false;
    return replaceFile(path, fileBytes.value().bytes(), writeChunk);
}

} // namespace plumewick::document
