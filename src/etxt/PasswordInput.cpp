// SPDX-License-Identifier: Apache-2.0
#include "PasswordInput.h"

#include "InputFile.h"
#include "internal/Utf8.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace plumewick::etxt {

namespace {

// What the handlers need while echo is off; plain memory, since a handler reads it.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// A signal handler is passed only the signal number, so the terminal, its settings and the prompt
// are kept at file scope. They serve one HiddenInput at a time.
int promptTty = -1;
struct termios shownTerminal {};
struct termios hiddenTerminal {};
// Points at the caller's text without owning it, so that text must stay valid for as long as the
// stop handler may show it again.
const char* currentPrompt = "";
std::size_t currentPromptLength = 0;
// Both arrays are indexed by signal number; end() puts back a previous action only where handled
// is true.
struct sigaction previousActions[NSIG];
bool handled[NSIG];

// Runs inside signal handlers too, so it calls nothing but write(). If 4 bytes of "Password: " are
// taken, the next round sends the remaining 6. A failure other than EINTR ends it without a
// report.
void writeText(int fd, const char* text, std::size_t length) {
    while (length != 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Restores the terminal, then lets the signal act as it would have without this handler: under the
// default action the process still dies of that signal, and its parent can see which one.
extern "C" void restoreEchoAndEnd(int signal) {
    // The interrupted code may be about to test errno, as readLine does after read().
    const int savedErrno = errno;
    (void)::tcsetattr(promptTty, TCSAFLUSH, &shownTerminal);
    writeText(promptTty, "\n", 1);
    (void)::sigaction(signal, &previousActions[signal], nullptr);
    // Blocked while the handler runs; delivered with the previous action as it returns.
    (void)::raise(signal);
    errno = savedErrno;
}

extern "C" void restoreEchoWhileStopped(int signal) {
    const int savedErrno = errno;
    (void)::tcsetattr(promptTty, TCSAFLUSH, &shownTerminal);
    writeText(promptTty, "\n", 1);
    // Keeps this handler's own action, mask included, so that it can be reinstalled after the
    // stop.
    struct sigaction ours {};
    (void)::sigaction(signal, &previousActions[signal], &ours);
    // raise() only leaves the signal pending, because it is blocked during its own handler.
    // Unblocking it makes the stop happen here, before input is hidden again.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal);
    sigset_t before;
    (void)::raise(signal);
    // The stop is delivered here; the process goes on from this point once continued.
    (void)::sigprocmask(SIG_UNBLOCK, &stop, &before);
    (void)::sigprocmask(SIG_SETMASK, &before, nullptr);
    (void)::sigaction(signal, &ours, nullptr);
    (void)::tcsetattr(promptTty, TCSAFLUSH, &hiddenTerminal);
    // The flush dropped any half-typed line, so the prompt asks for it from the start.
    writeText(promptTty, currentPrompt, currentPromptLength);
    errno = savedErrno;
}

// Echo off for the life of the object, with the handlers that turn it back on.
class HiddenInput {
public:
    explicit HiddenInput(int tty)
        : tty_(tty) {}

    // The handlers go in before echo goes off, so a signal arriving between the two steps already
    // finds a handler that restores the terminal.
    bool begin(std::string& error) {
        if (::tcgetattr(tty_, &shownTerminal) != 0) {
            error = std::string("Cannot read the terminal's settings: ") + std::strerror(errno);
            return false;
        }
        hiddenTerminal = shownTerminal;
        hiddenTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Echoes the line end even with ECHO off, so the cursor leaves the prompt's line on Enter.
        hiddenTerminal.c_lflag |= ECHONL;
        promptTty = tty_;
        install(SIGTSTP, restoreEchoWhileStopped);
        for (const int signal : kEndingSignals) {
            install(signal, restoreEchoAndEnd);
        }
        // TCSAFLUSH drops what was typed before the prompt could be seen.
        if (::tcsetattr(tty_, TCSAFLUSH, &hiddenTerminal) != 0) {
            // Composed before end(), whose system calls can change errno. As active_ is still
            // false, end() only puts the handlers back.
            error = std::string("Cannot turn off echo on the terminal: ") + std::strerror(errno);
            end();
            return false;
        }
        active_ = true;
        return true;
    }

    ~HiddenInput() { end(); }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    static void install(int signal, void (*handler)(int)) {
        // Cleared first, so that an early return leaves end() nothing to undo for this signal.
        handled[signal] = false;
        struct sigaction current {};
        // A signal that was ignored (nohup, a shell's background job) stays ignored.
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            return;
        }
        // sa_flags stays zero, without SA_RESTART: a read() interrupted by a handler fails with
        // EINTR, and readLine tries again.
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGTSTP);
        for (const int other : kEndingSignals) {
            sigaddset(&action.sa_mask, other);
        }
        handled[signal] = ::sigaction(signal, &action, &previousActions[signal]) == 0;
    }

    // May run twice, from a failed begin() and then the destructor; the flags keep the second run
    // from restoring anything again. Echo comes back while the handlers are still installed.
    void end() {
        if (active_) {
            (void)::tcsetattr(tty_, TCSAFLUSH, &shownTerminal);
            active_ = false;
        }
        for (const int signal : {SIGTSTP, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            if (handled[signal]) {
                (void)::sigaction(signal, &previousActions[signal], nullptr);
                handled[signal] = false;
            }
        }
        promptTty = -1;
    }

    int tty_;
    bool active_ = false;
};

// Shows the prompt and reads one line, without its line end.
bool readLine(int tty, std::string_view prompt, format::ByteBuffer& line, std::string& error) {
    currentPrompt = prompt.data();
    currentPromptLength = prompt.size();
    writeText(tty, prompt.data(), prompt.size());
    format::ByteBuffer buffer = format::ByteBuffer::secret(kMaxPasswordLength);
    std::size_t used = 0;
    // An overlong line is read to its end before it is refused, so its tail does not become the
    // answer to a later read.
    bool tooLong = false;
    for (;;) {
        std::uint8_t byte = 0;
        const ssize_t got = ::read(tty, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of input and a read error count alike: "abc" followed by either is the password
        // "abc". Enter on an empty line instead succeeds with an empty password.
        if (got <= 0) {
            if (used == 0) {
                error = "No password given"; // end of input on an empty line
                return false;
            }
            break;
        }
        if (byte == '\n' || byte == '\r') {
            break;
        }
        if (used == kMaxPasswordLength) {
            tooLong = true;
        } else {
            buffer.data()[used++] = byte;
        }
        OPENSSL_cleanse(&byte, 1);
    }
    if (tooLong) {
        error = "Password too long";
        return false;
    }
    buffer.truncate(used);
    line = std::move(buffer);
    return true;
}

} // namespace

PasswordFileResult readPasswordFile(const std::string& path, PasswordUse use, format::ByteBuffer& password,
                                    std::string& error) {
    auto file = InputFile::open(path, error);
    if (!file) {
        return PasswordFileResult::unreadable;
    }
    // A password, its line end and one byte more tell a file that holds too
    // much without reading any further.
    format::ByteBuffer content = format::ByteBuffer::secret(kMaxPasswordLength + 3);
    std::size_t got = 0;
    if (!file->read(content.bytes(), got, error)) {
        return PasswordFileResult::unreadable;
    }
    content.truncate(got);
    // Only one line end goes: "abc\r\n" becomes "abc", "abc\n\n" keeps one "\n", and a final "\r"
    // without "\n" stays.
    if (!content.empty() && content.data()[content.size() - 1] == '\n') {
        content.truncate(content.size() - 1);
        if (!content.empty() && content.data()[content.size() - 1] == '\r') {
            content.truncate(content.size() - 1);
        }
    }
    // 4096 bytes plus "\r\n" make 4098 and pass. A longer file fills all 4099 bytes, and even
    // without a line end's two bytes 4097 are left.
    if (content.size() > kMaxPasswordLength) {
        error = "The password file holds more than 4096 bytes";
        return PasswordFileResult::refused;
    }
    if (std::memchr(content.data(), 0, content.size()) != nullptr) {
        error = "The password file holds a NUL byte";
        return PasswordFileResult::refused;
    }
    if (use == PasswordUse::sealing && !format::internal::isValidUtf8(content.bytes())) {
        error = "The password is not UTF-8 text";
        return PasswordFileResult::refused;
    }
    password = std::move(content);
    return PasswordFileResult::ok;
}

// One HiddenInput spans both prompts, so echo does not come back between them, and its destructor
// restores the terminal on every return.
bool askPasswordOn(int tty, bool confirm, format::ByteBuffer& password, std::string& error) {
    HiddenInput hidden(tty);
    if (!hidden.begin(error)) {
        return false;
    }
    format::ByteBuffer first;
    if (!readLine(tty, "Password: ", first, error)) {
        return false;
    }
    if (confirm) {
        format::ByteBuffer second;
        if (!readLine(tty, "Repeat password: ", second, error)) {
            return false;
        }
        // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from
        // both buffers; its time does not depend on where they differ.
        if (first.size() != second.size() || CRYPTO_memcmp(first.data(), second.data(), first.size()) != 0) {
            error = kPasswordsDiffer;
            return false;
        }
    }
    password = std::move(first);
    return true;
}

bool askPassword(bool confirm, format::ByteBuffer& password, std::string& error) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        error = kNoTerminal;
        return false;
    }
    // The terminal's settings are restored inside this call, while the descriptor is still open.
    const bool ok = askPasswordOn(tty, confirm, password, error);
    ::close(tty);
    return ok;
}

} // namespace plumewick::etxt
