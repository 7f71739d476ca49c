// SPDX-License-Identifier: Apache-2.0
// etxt: the command-line companion for .etxt files, for scripts, backups and
// recovery without the editor's window.

#include "Commands.h"
#include "ProcessHardening.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace plumewick;
using etxt::kExitOk;
using etxt::kExitUsage;

// The text repeats limits and exit statuses that the code holds elsewhere, such as 4096 from
// kMaxPasswordLength, so a change there needs one here. The raw string ends at the first closing
// parenthesis followed by a double quote, a pair the text must therefore not contain.
constexpr std::string_view kHelp = R"(Usage:
  etxt encrypt [--password-file PATH] [-o OUT] [IN]
  etxt decrypt [--password-file PATH] [-o OUT] IN
  etxt check   [--password-file PATH] IN

encrypt  seals the UTF-8 text IN (standard input if IN is missing) into an
         .etxt file.
decrypt  opens the .etxt file IN and writes its text.
check    opens IN and prints "OK" when the password is right and the file is
         intact; nothing else is written.

IN and OUT may be "-" for standard input and output; without -o the result
goes to standard output. IN may be a file, a pipe or a FIFO
(etxt encrypt <(...) works). etxt streams: it reads, checks, seals or opens
and writes in one pass through buffers of a few MiB, whatever the size.
It takes texts of up to 64 GiB less 32 bytes (68,719,476,704 bytes, the most
AES-GCM seals under one nonce) and .etxt files of up to 91,632,959,668 bytes,
the longest such a text makes; it refuses longer input.

A file named by -o is written completely or not at all: the result goes to
an unnamed temporary file in the same folder (a hidden .etxt-XXXXXX file
where the file system has no unnamed ones, removed on failure and on
SIGINT, SIGTERM and SIGHUP), which is flushed to disk and only then renamed
over OUT, and the folder is flushed after it. A failure never leaves a
partial or empty file behind, nor does an interruption: the unnamed file
vanishes with the process, kill -9 included (only in the two system calls
between linking it and renaming it over an existing OUT could kill -9 leave
a hidden copy of the finished file). A new file is created readable by its
owner only (mode 0600); a file replaced keeps
its mode, and its owner and group where etxt may set them (as root). When OUT
is a symbolic link, the file it points to is replaced and the link stays.

decrypt releases no text before the file's authentication tag has verified.
To a file it writes the text into the unnamed temporary file, which takes
OUT's name only after the verdict. To standard output, or to an OUT that is a
pipe, FIFO or device, it holds the text in memory until the verdict and
writes it then; it holds at most 1 GiB (1,073,741,824 bytes) that way and
refuses a longer text: write such texts to a file with -o. encrypt writes to
standard output as it goes; when it fails, what it wrote is no .etxt file,
and the exit status says so.

The password is read from the terminal with echo turned off (for encrypt it is
asked twice and refused when the two differ), or, for scripts, from
--password-file PATH: the file's content minus one trailing newline ("\n" or
"\r\n"). The password in a file is at most 4096 bytes long and holds no NUL
byte, and for encrypt it must be UTF-8 text, as anything the editor's window
can type is.

The password is never taken from the command line or the environment, where
other users and the shell history could see it. encrypt refuses an empty
password.

On failure the reason is printed to standard error and the exit status is
  1  wrong password, damaged or foreign file, a file that cannot be read or
     written (standard output for check's verdict included), an input longer
     than etxt takes, or out of memory
  2  usage error (unknown option, missing argument, passwords that differ,
     no terminal to ask on and no --password-file, a password file refused)
Exit status 0 means success.
)";

// Hands back the exit status, so that a failed check in parseArguments can report and leave in a
// single return statement.
int usageError(std::string_view message) {
    std::string text(message);
    text += "\nTry 'etxt --help'.";
    return etxt::report(text, kExitUsage);
}

// Returns an exit status when parsing ends the program (help or usage error).
std::optional<int> parseArguments(int argc, char** argv, etxt::CommandLine& commandLine) {
    // Set by "--", after which a leading dash has no meaning: "etxt encrypt -- -notes" reads the
    // file "-notes". A second "--" is an ordinary argument.
    bool optionsEnded = false;
    // Stays unset when -o is missing, which differs from "-o -": check refuses the latter although
    // both mean standard output.
    std::optional<std::string> output;
    // Collected without a limit and counted after the loop, so that a missing or unknown command
    // is reported ahead of a surplus input.
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the argument after the option as its value and moves i past it. The value is not
        // examined, so "-o --help" names an output file "--help". An empty result means success;
        // otherwise it holds the status to exit with.
        const auto takeValue = [&](std::string_view name,
                                   std::optional<std::string>& target) -> std::optional<int> {
            if (target) {
                return usageError(std::string(name) + " given twice");
            }
            if (i + 1 >= argc) {
                return usageError(std::string(name) + " needs a value");
            }
            target = argv[++i];
            return std::nullopt;
        };
        // Acts as soon as it is reached, so "etxt bogus -h" prints the help, while a faulty option
        // standing before it is reported instead.
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
            // The text may still sit in stdio's buffer; flushing here lets a failed write, such as
            // to a full disk, show in the exit status.
            return std::fflush(stdout) == 0 ? kExitOk : etxt::kExitFailed;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "-o") {
            if (auto status = takeValue("-o", output)) {
                return status;
            }
        } else if (!optionsEnded && arg == "--password-file") {
            if (auto status = takeValue("--password-file", commandLine.passwordFile)) {
                return status;
            }
        } else if (!optionsEnded && arg.starts_with("--password-file=")) {
            // This form carries its value in the same argument and so bypasses takeValue, which is
            // why the check for a repeated option is made here as well.
            if (commandLine.passwordFile) {
                return usageError("--password-file given twice");
            }
            // 16 is the length of "--password-file=", so "--password-file=pw.txt" yields "pw.txt".
            commandLine.passwordFile = std::string(arg.substr(16));
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is let through by the size test, since it names a standard stream. Values
            // joined to a short option are not split off: "-oOUT" ends up here as unknown.
            return usageError("unknown option " + std::string(arg));
        } else if (commandLine.command.empty()) {
            // The first argument that is no option is the command, so options may stand before it
            // as well as after it.
            commandLine.command = arg;
        } else {
            inputs.emplace_back(arg);
        }
    }
    const std::string& command = commandLine.command;
    if (command.empty()) {
        return usageError("no command given");
    }
    if (command != "encrypt" && command != "decrypt" && command != "check") {
        return usageError("unknown command " + command);
    }
    if (inputs.size() > 1) {
        return usageError("only one input file may be given");
    }
    // Only encrypt may go without an input; it then falls back to standard input below.
    if (command != "encrypt" && inputs.empty()) {
        return usageError(command + " needs an input file (\"-\" for standard input)");
    }
    if (command == "check" && output) {
        return usageError("check writes no output");
    }
    commandLine.input = inputs.empty() ? std::string("-") : inputs.front();
    commandLine.output = output.value_or("-");
    // One stream cannot supply both. The test follows the defaults, so it also catches "etxt
    // encrypt --password-file -", where the input became "-" by being left out. An unset
    // passwordFile compares unequal to "-".
    if (commandLine.passwordFile == "-" && commandLine.input == "-") {
        return usageError("the password file and the input cannot both be standard input");
    }
    // No status means that the command line is complete and main can run the command.
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything can hold a password or a text.
    secure::disableCoreDumps();
    // Covers the parsing as well as the command, since both allocate. The command line lives
    // inside the block, so its strings are freed before the handler runs.
    try {
        etxt::CommandLine commandLine;
        if (auto status = parseArguments(argc, argv, commandLine)) {
            return *status;
        }
        return etxt::runCommand(commandLine);
    } catch (const std::bad_alloc&) {
        // Nothing here may allocate; everything the command held is released by now.
        static constexpr char kMessage[] = "etxt: out of memory\n";
        (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        // Running out of memory shares the general failure status, as the help text says; it is
        // not a usage error.
        return etxt::kExitFailed;
    }
}
