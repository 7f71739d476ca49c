// SPDX-License-Identifier: Apache-2.0
#include "OutputFile.h"
#include "PasswordInput.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plumewick::etxt {
namespace {

namespace fs = std::filesystem;

// A fresh, empty folder per test, removed afterwards.
class Folder {
public:
    Folder() {
        // mkdtemp writes the unique name over the six X in place, so the pattern has to be a
        // writable string.
        std::string pattern = (fs::temp_directory_path() / "etxt-unit-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Also runs when an ASSERT leaves a test early, and takes whatever files are still in the
    // folder.
    ~Folder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

    // Hidden files are listed too, which is how a named temporary shows up. The iterator's order
    // is unspecified, so the names are sorted to be comparable with a fixed list.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(path_)) {
            out.push_back(entry.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path path_;
};

std::string contentOf(const fs::path& path) {
    std::string content(fs::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

// A view without the closing NUL; it copies nothing, so the text must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class OutputFileTest : public ::testing::TestWithParam<OutputFile::Temporary> {};

// What the folder shows while the output is being written: nothing for an
// unnamed file, one hidden file for a named one; and after a commit, the
// target alone, private; after a failure, what was there before.
TEST_P(OutputFileTest, TargetChangesOnlyOnCommit) {
    const bool named = GetParam() == OutputFile::Temporary::named;
    Folder folder;
    const std::string target = (folder.path() / "out").string();
    std::string error;
    {
        // The inner scope ends without a commit, so the destructor has to discard what was
        // written.
        auto output = OutputFile::create(target, error, GetParam());
        ASSERT_NE(output, nullptr) << error;
        ASSERT_TRUE(output->write(bytesOf("discarded"), error)) << error;
        const auto during = folder.names();
        // An ASSERT because front() below needs an entry. The 0 also requires a temporary folder
        // whose file system can hold a file without a name.
        ASSERT_EQ(during.size(), named ? 1u : 0u);
        if (named) {
            // rfind from position 0 can match only at the very start, so this tests for the
            // prefix.
            EXPECT_EQ(during.front().rfind(".etxt-", 0), 0u) << during.front();
        }
    }
    EXPECT_TRUE(folder.names().empty()) << "an uncommitted output left a file";

    // The same target again: a discarded output must not stand in the way of the next one.
    auto output = OutputFile::create(target, error, GetParam());
    ASSERT_NE(output, nullptr) << error;
    ASSERT_TRUE(output->write(bytesOf("kept"), error)) << error;
    ASSERT_TRUE(output->commit(error)) << error;
    // Destroyed before the folder is looked at, to show that the destructor leaves a committed
    // target in place.
    output.reset();
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out"});
    EXPECT_EQ(contentOf(target), "kept");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission and set-id bits; 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, OutputFileTest,
                         ::testing::Values(OutputFile::Temporary::unnamedWhereSupported,
                                           OutputFile::Temporary::named),
                         [](const ::testing::TestParamInfo<OutputFile::Temporary>& temporary) {
                             // Becomes the end of the test's name, as in
                             // Temporaries/OutputFileTest.TargetChangesOnlyOnCommit/named.
                             return temporary.param == OutputFile::Temporary::named ? "named" : "unnamed";
                         });

// A named temporary file is removed when one of the signals that end a
// command from the terminal or a supervisor arrives while it is written (an
// unnamed one vanishes with the process by itself).
TEST(OutputFile, NamedTemporaryIsRemovedOnInterruption) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        Folder folder;
        const std::string target = (folder.path() / "out").string();
        // The stream is a temporary, closed at the end of this statement, so "old" is on disk
        // before the fork.
        std::ofstream(target) << "old";
        // The signal ends the process that raises it, so a child has to take it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string error;
            auto output = OutputFile::create(target, error, OutputFile::Temporary::named);
            // A failed setup exits with 3, which the parent sees as a normal exit and reports as
            // status 768 (3 * 256). _exit runs no destructors, so the child can neither remove the
            // shared folder nor tidy up the output in the ordinary way.
            if (output == nullptr || !output->write(bytesOf("half of it"), error)) {
                ::_exit(3);
            }
            ::raise(signal);
            ::_exit(4); // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal << ": status " << status;
        // The child must die of the signal itself and not exit after its cleanup, so that whoever
        // started it can tell it was interrupted.
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"out"}) << "signal " << signal;
        EXPECT_EQ(contentOf(target), "old");
    }
}

// Serves only as an address to recognise; no signal is sent while it is installed.
extern "C" void customHandler(int) {}

// With a null new action, sigaction only reads the current one.
bool handlerIs(int signal, void (*handler)(int)) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == handler;
}

// The prompt's handlers are its own only while it asks: what was installed
// before is there again afterwards, an ignored signal was never taken over,
// and the terminal echoes again.
TEST(PasswordPrompt, PutsBackHandlersAndEcho) {
    int master = -1;
    int slave = -1;
    // The slave end is the terminal the prompt runs on; the master end is its keyboard and screen.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct sigaction custom {};
    custom.sa_handler = customHandler;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // saved[i] belongs to signals[i]; the loop at the end relies on this order.
    struct sigaction saved[4];
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};
    ASSERT_EQ(::sigaction(SIGINT, &custom, &saved[0]), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &custom, &saved[1]), 0);
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &saved[2]), 0);
    ASSERT_EQ(::sigaction(SIGTSTP, &custom, &saved[3]), 0);

    bool takenOver = false;
    bool ignoredKept = false;
    bool echoOffAtPrompt = false;
    // askPasswordOn blocks until a line arrives, so another thread has to type it. The flags it
    // sets are read only after the join, which makes them visible here without a lock.
    std::thread typist([&] {
        std::string seen;
        char buffer[256];
        // The prompt may arrive in several reads, so they are gathered until it is complete.
        // Seeing it is the sign that handlers and echo should already be switched.
        while (seen.find("Password: ") == std::string::npos) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            seen.append(buffer, static_cast<std::size_t>(got));
        }
        // Signal handlers belong to the whole process, so this thread sees those the prompt
        // installed in the other.
        takenOver = !handlerIs(SIGINT, customHandler) && !handlerIs(SIGTSTP, customHandler);
        ignoredKept = handlerIs(SIGHUP, SIG_IGN);
        struct termios settings {};
        echoOffAtPrompt = ::tcgetattr(slave, &settings) == 0 && (settings.c_lflag & ECHO) == 0;
        (void)!::write(master, "typed\n", 6);
    });
    format::ByteBuffer password;
    std::string error;
    const bool ok = askPasswordOn(slave, false, password, error);
    typist.join();

    EXPECT_TRUE(ok) << error;
    // Six bytes were typed and five are kept: the newline ends the line and is no part of the
    // password.
    EXPECT_EQ(password.view(), "typed");
    EXPECT_TRUE(password.isSecret());
    EXPECT_TRUE(takenOver) << "the prompt ran with the caller's handlers";
    EXPECT_TRUE(ignoredKept) << "an ignored signal was taken over";
    EXPECT_TRUE(echoOffAtPrompt);
    EXPECT_TRUE(handlerIs(SIGINT, customHandler));
    EXPECT_TRUE(handlerIs(SIGTERM, customHandler));
    EXPECT_TRUE(handlerIs(SIGHUP, SIG_IGN));
    EXPECT_TRUE(handlerIs(SIGTSTP, customHandler));
    struct termios after {};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo left off";

    // Later tests run in this same process, so the handlers found at the start are put back.
    for (std::size_t i = 0; i < std::size(signals); ++i) {
        ::sigaction(signals[i], &saved[i], nullptr);
    }
    ::close(master);
    ::close(slave);
}

} // namespace
} // namespace plumewick::etxt
