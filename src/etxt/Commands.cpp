// SPDX-License-Identifier: Apache-2.0
#include "Commands.h"

#include "DocumentStream.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "PasswordInput.h"
#include "PosixIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace plumewick::etxt {

namespace {

using format::ByteBuffer;

// The message for an error of the format's streams; a refused write is the
// output's to explain, with the system's reason.
std::string messageFor(const format::Error& error, const std::string& outputError) {
    if (error.domain == format::kMemoryDomain) {
        return "out of memory";
    }
    if (error.domain == format::kStreamDomain) {
        switch (error.code) {
        case format::kTextNotUtf8:
            return "the input is not UTF-8 text";
        case format::kTextTooLong:
            return "the input is longer than the 64 GiB a document holds";
        default:
            return outputError.empty() ? error.description : outputError;
        }
    }
    return error.description;
}

// Hands sealed bytes, or decrypted text for a file, straight to the output.
class OutputSink : public format::ByteSink {
public:
    explicit OutputSink(OutputFile& output)
        : output_(output) {}
    bool write(std::span<const std::uint8_t> bytes) override { return output_.write(bytes, error); }
    std::string error;

private:
    OutputFile& output_;
};

// Keeps decrypted text back until the tag has verified, for outputs that
// would release it at once. Grows by doubling; each outgrown buffer is wiped.
class HeldText : public format::ByteSink {
public:
    explicit HeldText(std::size_t expected)
        : buffer_(ByteBuffer::uninitialized(std::max(expected, kReadPiece))) {}

    bool write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() > kMaxHeldTextLength - length_) {
            error = "the text is longer than 1 GiB, the most etxt holds back for a stream; use -o FILE";
            return false;
        }
        if (bytes.size() > buffer_.size() - length_) {
            const std::size_t wanted = std::max(length_ + bytes.size(), buffer_.size() * 2);
            ByteBuffer larger = ByteBuffer::uninitialized(
                static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kMaxHeldTextLength)));
            std::memcpy(larger.data(), buffer_.data(), length_);
            buffer_ = std::move(larger);
        }
        std::memcpy(buffer_.data() + length_, bytes.data(), bytes.size());
        length_ += bytes.size();
        return true;
    }

    std::span<const std::uint8_t> text() const noexcept { return {buffer_.data(), length_}; }
    std::string error;

private:
    ByteBuffer buffer_;
    std::size_t length_ = 0;
};

// Takes the text and throws it away: check opens the file for its verdict only.
class DiscardedText : public format::ByteSink {
public:
    bool write(std::span<const std::uint8_t>) override { return true; }
};

// Reads the input to its end in pieces and hands each to take, which returns
// an exit status to stop with a failure; returns the status, or nothing when
// the whole input went through.
template <typename Take> std::optional<int> forEachPiece(InputFile& input, ByteBuffer& piece, Take&& take) {
    for (;;) {
        std::size_t got = 0;
        std::string error;
        if (!input.read(piece.bytes(), got, error)) {
            return report(error, kExitFailed);
        }
        if (got == 0) {
            return std::nullopt;
        }
        if (auto status = take(piece.bytes().first(got))) {
            return status;
        }
    }
}

// The password from the file named, or asked on the terminal; an exit
// status when there is none to be had.
std::optional<int> obtainPassword(const CommandLine& commandLine, bool sealing, ByteBuffer& password) {
    std::string error;
    if (commandLine.passwordFile) {
        switch (readPasswordFile(*commandLine.passwordFile,
                                 sealing ? PasswordUse::sealing : PasswordUse::opening, password, error)) {
        case PasswordFileResult::ok:
            break;
        case PasswordFileResult::unreadable:
            return report(error, kExitFailed);
        case PasswordFileResult::refused:
            return report(error, kExitUsage);
        }
    } else if (!askPassword(sealing, password, error)) {
        // Two entries that differ, or no terminal to ask on, are for the user
        // to fix, like a usage error; the rest are failures.
        return report(error, error == kPasswordsDiffer || error == kNoTerminal ? kExitUsage : kExitFailed);
    }
    if (sealing && password.empty()) {
        return report("the password is empty", kExitUsage);
    }
    return std::nullopt;
}

int encrypt(const CommandLine& commandLine, InputFile& input, ByteBuffer password) {
    std::string error;
    const auto output = OutputFile::create(commandLine.output, error);
    if (!output) {
        return report(error, kExitFailed);
    }
    OutputSink sink(*output);
    auto writer = format::DocumentFileWriter::begin(password.view(), sink);
    password.clear();
    if (!writer.ok()) {
        return report(messageFor(writer.error(), sink.error), kExitFailed);
    }
    // The plaintext passes through this one buffer, wiped when it is released.
    ByteBuffer piece = ByteBuffer::uninitialized(kReadPiece);
    const auto failed =
        forEachPiece(input, piece, [&](std::span<const std::uint8_t> text) -> std::optional<int> {
            if (auto status = writer.value().write(text); !status.ok()) {
                return report(messageFor(status.error(), sink.error), kExitFailed);
            }
            return std::nullopt;
        });
    if (failed) {
        return *failed;
    }
    if (auto status = writer.value().finish(); !status.ok()) {
        return report(messageFor(status.error(), sink.error), kExitFailed);
    }
    if (!output->commit(error)) {
        return report(error, kExitFailed);
    }
    return kExitOk;
}

int open(const CommandLine& commandLine, InputFile& input, ByteBuffer password) {
    const bool checking = commandLine.command == "check";
    std::string error;
    std::unique_ptr<OutputFile> output;
    if (!checking) {
        output = OutputFile::create(commandLine.output, error);
        if (!output) {
            return report(error, kExitFailed);
        }
    }
    // A file gets the text as it comes (it takes its name only once the tag
    // has verified); a stream would release it, so it waits in memory.
    std::unique_ptr<format::ByteSink> sink;
    std::string* sinkError = nullptr;
    HeldText* held = nullptr;
    if (checking) {
        sink = std::make_unique<DiscardedText>();
    } else if (output->isStream()) {
        const std::uint64_t expected =
            std::min<std::uint64_t>(input.knownLength().value_or(0) / 4 * 3, kMaxHeldTextLength);
        auto holder = std::make_unique<HeldText>(static_cast<std::size_t>(expected));
        held = holder.get();
        sinkError = &holder->error;
        sink = std::move(holder);
    } else {
        auto direct = std::make_unique<OutputSink>(*output);
        sinkError = &direct->error;
        sink = std::move(direct);
    }
    auto reader = format::DocumentFileReader::begin(password.view(), *sink);
    password.clear();
    if (!reader.ok()) {
        return report(messageFor(reader.error(), ""), kExitFailed);
    }
    const auto outputError = [&] {
        return sinkError == nullptr ? std::string() : *sinkError;
    };

    ByteBuffer piece = ByteBuffer::uninitialized(kReadPiece);
    piece.markContentsPublic(); // the file's bytes, ciphertext
    std::uint64_t total = 0;
    const auto failed =
        forEachPiece(input, piece, [&](std::span<const std::uint8_t> bytes) -> std::optional<int> {
            total += bytes.size();
            if (total > format::kMaxDocumentFileLength) {
                return report("the input is longer than any .etxt file", kExitFailed);
            }
            if (auto status = reader.value().read(bytes); !status.ok()) {
                return report(messageFor(status.error(), outputError()), kExitFailed);
            }
            return std::nullopt;
        });
    if (failed) {
        return *failed;
    }
    if (auto status = reader.value().finish(); !status.ok()) {
        return report(messageFor(status.error(), outputError()), kExitFailed);
    }
    if (checking) {
        static constexpr char kVerdict[] = "OK\n";
        if (!writeAll(STDOUT_FILENO,
                      {reinterpret_cast<const std::uint8_t*>(kVerdict), sizeof kVerdict - 1})) {
            return report(systemError("Cannot write", "-"), kExitFailed);
        }
        return kExitOk;
    }
    if (held != nullptr && !output->write(held->text(), error)) {
        return report(error, kExitFailed);
    }
    if (!output->commit(error)) {
        return report(error, kExitFailed);
    }
    return kExitOk;
}

} // namespace

int report(std::string_view message, int status) {
    std::string line = "etxt: ";
    line += message;
    line += '\n';
    (void)writeAll(STDERR_FILENO, {reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    return status;
}

int runCommand(const CommandLine& commandLine) {
    const bool sealing = commandLine.command == "encrypt";
    // The input is opened first, so that a file that is not there is reported
    // before anyone types a password.
    std::string error;
    auto input = InputFile::open(commandLine.input, error);
    if (!input) {
        return report(error, kExitFailed);
    }
    ByteBuffer password;
    if (auto status = obtainPassword(commandLine, sealing, password)) {
        return *status;
    }
    return sealing ? encrypt(commandLine, *input, std::move(password))
                   : open(commandLine, *input, std::move(password));
}

} // namespace plumewick::etxt
