// SPDX-License-Identifier: Apache-2.0
#pragma once

// Writes and reads .etxt files through the format library, so that tests can
// make a document to open and check what a save wrote.

#include "DocumentCipher.h"
#include "DocumentFile.h"

#include <QFile>
#include <QString>
#include <optional>
#include <string_view>

namespace plumewick::testing {

// Returns false if sealing, encoding, opening or writing fails, so callers must check it before
// they open the path.
inline bool writeEtxt(const QString& path, const QString& password, const QString& text) {
    const QByteArray textUtf8 = text.toUtf8();
    const QByteArray passwordUtf8 = password.toUtf8();
    // Both byte arrays are named locals because the views passed here only point into them.
    auto sealed =
        format::encryptDocument(std::string_view(textUtf8.constData(), size_t(textUtf8.size())),
                                std::string_view(passwordUtf8.constData(), size_t(passwordUtf8.size())));
    if (!sealed) {
        return false;
    }
    auto encoded = format::encodeDocumentFile(sealed.value().bytes());
    if (!encoded) {
        return false;
    }
    QFile file(path);
    const auto size = qint64(encoded.value().size());
    // An existing file at the path is replaced, and a write that takes fewer bytes than asked
    // counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(reinterpret_cast<const char*>(encoded.value().data()), size) == size;
}

// A file that cannot be opened, decoded or decrypted with this password gives nullopt, which stays
// distinct from the empty string of an empty document.
inline std::optional<QString> readEtxt(const QString& path, const QString& password) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    auto sealed = format::decodeDocumentFile(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size())));
    if (!sealed) {
        return std::nullopt;
    }
    const QByteArray passwordUtf8 = password.toUtf8();
    auto text = format::decryptDocument(
        sealed.value().bytes(), std::string_view(passwordUtf8.constData(), size_t(passwordUtf8.size())));
    if (!text) {
        return std::nullopt;
    }
    // fromUtf8 drops a leading U+FEFF and puts U+FFFD for invalid bytes, so this result suits
    // comparing text, not exact bytes.
    return QString::fromUtf8(reinterpret_cast<const char*>(text.value().data()),
                             qsizetype(text.value().size()));
}

} // namespace plumewick::testing
