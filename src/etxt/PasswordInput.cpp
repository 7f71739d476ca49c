#include "PasswordInput.h"

#include "FileIo.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace plumewick::etxt {

namespace {

constexpr std::size_t kMaxPasswordLength = 4096;

// The terminal whose echo is off, so that an interrupt can turn it back on.
volatile std::sig_atomic_t echoOffFd = -1;
struct termios savedTerminal {};

extern "C" void restoreTerminalAndExit(int signal) {
    if (echoOffFd >= 0) {
        ::tcsetattr(echoOffFd, TCSAFLUSH, &savedTerminal);
        (void)!::write(echoOffFd, "\n", 1);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void writeText(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads one line from the terminal with echo off, without its line end.
bool readHiddenLine(int tty, std::string_view prompt, format::ByteBuffer& line, std::string& error) {
    writeText(tty, prompt);
    struct termios original {};
    const bool isTerminal = ::tcgetattr(tty, &original) == 0;
    if (isTerminal) {
        struct termios hidden = original;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;
        savedTerminal = original;
        echoOffFd = tty;
        ::signal(SIGINT, restoreTerminalAndExit);
        ::signal(SIGTERM, restoreTerminalAndExit);
        ::signal(SIGHUP, restoreTerminalAndExit);
        if (::tcsetattr(tty, TCSAFLUSH, &hidden) != 0) {
            echoOffFd = -1;
            error = std::string("Cannot turn off echo on the terminal: ") + std::strerror(errno);
            return false;
        }
    }
    format::ByteBuffer buffer = format::ByteBuffer::uninitialized(kMaxPasswordLength + 1);
    std::size_t used = 0;
    bool ok = true;
    bool ended = false;
    while (!ended) {
        std::uint8_t byte = 0;
        const ssize_t got = ::read(tty, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = used != 0; // end of input on an empty line: nothing was typed
            break;
        }
        if (byte == '\n' || byte == '\r') {
            ended = true;
        } else if (used == kMaxPasswordLength) {
            ok = false;
        } else {
            buffer.data()[used++] = byte;
        }
        OPENSSL_cleanse(&byte, 1);
    }
    if (isTerminal) {
        ::tcsetattr(tty, TCSAFLUSH, &original);
        echoOffFd = -1;
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
    }
    if (!ok) {
        error = used == kMaxPasswordLength ? "Password too long" : "No password given";
        return false;
    }
    buffer.truncate(used);
    line = std::move(buffer);
    return true;
}

} // namespace

bool readPasswordFile(const std::string& path, format::ByteBuffer& password, std::string& error) {
    format::ByteBuffer content;
    if (!readWholeFile(path, content, error)) {
        return false;
    }
    if (!content.empty() && content.data()[content.size() - 1] == '\n') {
        content.truncate(content.size() - 1);
    }
    password = std::move(content);
    return true;
}

bool askPassword(bool confirm, format::ByteBuffer& password, std::string& error) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        error = kNoTerminal;
        return false;
    }
    format::ByteBuffer first;
    bool ok = readHiddenLine(tty, "Password: ", first, error);
    if (ok && confirm) {
        format::ByteBuffer second;
        ok = readHiddenLine(tty, "Repeat password: ", second, error);
        if (ok && (first.size() != second.size() ||
                   CRYPTO_memcmp(first.data(), second.data(), first.size()) != 0)) {
            error = kPasswordsDiffer;
            ok = false;
        }
    }
    ::close(tty);
    if (ok) {
        password = std::move(first);
    }
    return ok;
}

} // namespace plumewick::etxt
