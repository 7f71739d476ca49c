// etxt: the command-line companion for .etxt files, for scripts, backups and
// recovery without the editor's window.

#include "DocumentCipher.h"
#include "DocumentFile.h"
#include "FileIo.h"
#include "PasswordInput.h"
#include "internal/Utf8.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace plumewick;

// Exit statuses: documented in the help text.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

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
goes to standard output. A file named by -o is written completely or not at
all: the result goes to a temporary file in the same folder, which is flushed
to disk and then renamed over OUT, so a failure never leaves a partial or empty
file behind. Decrypted text is created readable by its owner only.

The password is read from the terminal with echo turned off (for encrypt it is
asked twice and refused when the two differ), or, for scripts, from
--password-file PATH: the file's content minus one trailing newline. It is
never taken from the command line or the environment, where other users and
the shell history could see it. encrypt refuses an empty password.

On failure the reason is printed to standard error and the exit status is
  1  wrong password, damaged or foreign file, or a file that cannot be read or
     written
  2  usage error (unknown option, missing argument, passwords that differ,
     no terminal to ask on and no --password-file)
Exit status 0 means success.
)";

struct Options {
    std::string command;
    std::optional<std::string> passwordFile;
    std::optional<std::string> output;
    std::vector<std::string> inputs;
};

int usageError(std::string_view message) {
    std::fprintf(stderr, "etxt: %.*s\nTry 'etxt --help'.\n", static_cast<int>(message.size()),
                 message.data());
    return kExitUsage;
}

int failure(std::string_view message) {
    std::fprintf(stderr, "etxt: %.*s\n", static_cast<int>(message.size()), message.data());
    return kExitFailed;
}

// Returns an exit status when parsing ends the program (help or usage error).
std::optional<int> parseArguments(int argc, char** argv, Options& options) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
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
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
            return kExitOk;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "-o") {
            if (auto status = takeValue("-o", options.output)) {
                return status;
            }
        } else if (!optionsEnded && arg == "--password-file") {
            if (auto status = takeValue("--password-file", options.passwordFile)) {
                return status;
            }
        } else if (!optionsEnded && arg.starts_with("--password-file=")) {
            if (options.passwordFile) {
                return usageError("--password-file given twice");
            }
            options.passwordFile = std::string(arg.substr(16));
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + std::string(arg));
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            options.inputs.emplace_back(arg);
        }
    }
    if (options.command.empty()) {
        return usageError("no command given");
    }
    if (options.command != "encrypt" && options.command != "decrypt" && options.command != "check") {
        return usageError("unknown command " + options.command);
    }
    if (options.inputs.size() > 1) {
        return usageError("only one input file may be given");
    }
    if (options.command != "encrypt" && options.inputs.empty()) {
        return usageError(options.command + " needs an input file (\"-\" for standard input)");
    }
    if (options.command == "check" && options.output) {
        return usageError("check writes no output");
    }
    if (options.passwordFile && options.inputs.size() == 1 && *options.passwordFile == "-" &&
        options.inputs.front() == "-") {
        return usageError("the password file and the input cannot both be standard input");
    }
    return std::nullopt;
}

// The failure status for a password that could not be had: two entries that
// differ, or no terminal to ask on, are for the user to fix, like a usage
// error; the rest (a password file that cannot be read, say) are failures.
int passwordFailure(const std::string& error) {
    return error == etxt::kPasswordsDiffer || error == etxt::kNoTerminal ? usageError(error) : failure(error);
}

int run(const Options& options) {
    const bool encrypting = options.command == "encrypt";
    const std::string input = options.inputs.empty() ? std::string("-") : options.inputs.front();
    const std::string output = options.output.value_or("-");

    // The input is read first, so that a file that is not there is reported
    // before anyone types a password.
    format::ByteBuffer content;
    std::string error;
    if (!etxt::readWholeFile(input, content, error)) {
        return failure(error);
    }

    format::ByteBuffer password;
    const bool havePassword = options.passwordFile
                                  ? etxt::readPasswordFile(*options.passwordFile, password, error)
                                  : etxt::askPassword(encrypting, password, error);
    if (!havePassword) {
        return options.passwordFile ? failure(error) : passwordFailure(error);
    }

    if (encrypting) {
        if (password.empty()) {
            return usageError("the password is empty");
        }
        // The editor holds Unicode text; bytes that are not UTF-8 would seal
        // into a file that it cannot open.
        if (!format::internal::isValidUtf8(content.bytes())) {
            return failure("the input is not UTF-8 text");
        }
        auto sealed = format::encryptDocument(content.view(), password.view());
        content.clear();
        if (!sealed.ok()) {
            return failure(sealed.error().description);
        }
        auto file = format::encodeDocumentFile(sealed.value().bytes());
        if (!file.ok()) {
            return failure(file.error().description);
        }
        if (!etxt::writeWholeFile(output, file.value().bytes(), false, error)) {
            return failure(error);
        }
        return kExitOk;
    }

    auto payload = format::decodeDocumentFile(content.bytes());
    content.clear();
    if (!payload.ok()) {
        return failure(payload.error().description);
    }
    auto text = format::decryptDocument(payload.value().bytes(), password.view());
    password.clear();
    if (!text.ok()) {
        return failure(text.error().description);
    }
    if (options.command == "check") {
        std::puts("OK");
        return kExitOk;
    }
    if (!etxt::writeWholeFile(output, text.value().bytes(), true, error)) {
        return failure(error);
    }
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto status = parseArguments(argc, argv, options)) {
        return *status;
    }
    return run(options);
}
