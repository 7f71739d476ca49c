#include "internal/Utf8Text.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>

namespace plumewick::document::internal {

format::ByteBuffer utf8Of(QStringView text) {
    QStringEncoder encoder(QStringConverter::Utf8);
    format::ByteBuffer buffer(static_cast<std::size_t>(encoder.requiredSpace(text.size())));
    if (buffer.empty())
        return buffer;
    char* const begin = reinterpret_cast<char*>(buffer.data());
    char* const end = encoder.appendToBuffer(begin, text);
    buffer.truncate(static_cast<std::size_t>(end - begin));
    return buffer;
}

std::optional<QString> textOfUtf8(std::span<const std::uint8_t> utf8) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(
        QByteArrayView(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace plumewick::document::internal
