// SPDX-License-Identifier: Apache-2.0
#include "internal/Utf8Text.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace plumewick::document::internal {

namespace {

// From this size on a buffer gets huge pages where the system offers them
// (see ByteBuffer), which makes the first write into it several times cheaper.
constexpr std::size_t kChunkSize = std::size_t{4} << 20;

format::ByteBuffer encoded(QStringView text, format::ByteBuffer buffer) {
    if (buffer.empty())
        return buffer;
    QStringEncoder encoder(QStringConverter::Utf8);
    char* const begin = reinterpret_cast<char*>(buffer.data());
    char* const end = encoder.appendToBuffer(begin, text);
    buffer.truncate(static_cast<std::size_t>(end - begin));
    return buffer;
}

std::size_t requiredSpace(QStringView text) {
    return static_cast<std::size_t>(QStringEncoder(QStringConverter::Utf8).requiredSpace(text.size()));
}

} // namespace

format::ByteBuffer utf8Of(QStringView text) {
    return encoded(text, format::ByteBuffer(requiredSpace(text)));
}

format::ByteBuffer passwordUtf8Of(QStringView password) {
    return encoded(password, format::ByteBuffer::secret(requiredSpace(password)));
}

std::optional<QString> textOfUtf8(std::span<const std::uint8_t> utf8) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(
        QByteArrayView(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

Utf8Chunks::Utf8Chunks()
    : encoder_(QStringConverter::Utf8) {}

void Utf8Chunks::append(QStringView piece) {
    if (piece.isEmpty())
        return;
    // The encoder keeps a high surrogate at the end of one piece for the next.
    const auto needed = static_cast<std::size_t>(encoder_.requiredSpace(piece.size()));
    if (scratch_.size() < needed) {
        scratch_.clear();
        scratch_ = format::ByteBuffer::uninitialized(std::max(needed, std::size_t{64} << 10));
    }
    char* const begin = reinterpret_cast<char*>(scratch_.data());
    char* const end = encoder_.appendToBuffer(begin, piece);
    const std::span<const std::uint8_t> bytes(scratch_.data(), static_cast<std::size_t>(end - begin));
    store(bytes);
    // The scratch held text: wiped now, not when it is next outgrown.
    std::memset(scratch_.data(), 0, bytes.size());
}

void Utf8Chunks::store(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (chunks_.empty() || lastFill_ == chunks_.back().size()) {
            // A short text stays short: the first chunk is as large as the first piece needs.
            const std::size_t size =
                chunks_.empty() ? std::max(bytes.size(), std::min(kChunkSize, bytes.size() * 4)) : kChunkSize;
            chunks_.push_back(format::ByteBuffer::uninitialized(std::min(size, kChunkSize)));
            lastFill_ = 0;
        }
        format::ByteBuffer& chunk = chunks_.back();
        const std::size_t step = std::min(bytes.size(), chunk.size() - lastFill_);
        std::memcpy(chunk.data() + lastFill_, bytes.data(), step);
        lastFill_ += step;
        size_ += step;
        bytes = bytes.subspan(step);
    }
}

void Utf8Chunks::clear() noexcept {
    chunks_.clear();
    lastFill_ = 0;
    size_ = 0;
    scratch_.clear();
    encoder_.resetState();
}

std::vector<std::span<const std::uint8_t>> Utf8Chunks::pieces() const {
    std::vector<std::span<const std::uint8_t>> out;
    out.reserve(chunks_.size());
    for (std::size_t i = 0; i < chunks_.size(); ++i)
        out.push_back(chunks_[i].bytes().first(i + 1 == chunks_.size() ? lastFill_ : chunks_[i].size()));
    return out;
}

bool Utf8Chunks::matchesAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) const noexcept {
    if (offset > size_ || bytes.size() > size_ - offset)
        return false;
    // Every chunk but the last is full, so the chunk of an offset is found by division.
    std::size_t index = 0;
    std::uint64_t start = 0;
    if (!chunks_.empty() && chunks_.front().size() > 0) {
        const std::uint64_t first = chunks_.front().size();
        if (offset >= first) {
            index = 1 + static_cast<std::size_t>((offset - first) / kChunkSize);
            start = first + (index - 1) * kChunkSize;
        }
    }
    while (!bytes.empty()) {
        const format::ByteBuffer& chunk = chunks_[index];
        const auto at = static_cast<std::size_t>(offset - start);
        const std::size_t fill = index + 1 == chunks_.size() ? lastFill_ : chunk.size();
        const std::size_t step = std::min(bytes.size(), fill - at);
        if (std::memcmp(chunk.data() + at, bytes.data(), step) != 0)
            return false;
        bytes = bytes.subspan(step);
        offset += step;
        start += chunk.size();
        ++index;
    }
    return true;
}

} // namespace plumewick::document::internal
