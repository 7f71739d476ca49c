// SPDX-License-Identifier: Apache-2.0
// Speed and memory of the format layer's whole save and open paths, and of
// the streaming ones etxt runs, against raw AES-256-GCM over the same bytes
// measured in the same run.
//
//   bench_format [benchmark options]
//
// Every benchmark is repeated (9 times unless --benchmark_repetitions says
// otherwise) with the repetitions of all of them run in a random interleaved
// order, so that a path and its baseline see the same machine; the figures
// are the medians. After the benchmarks it prints, per text size, each path's
// throughput as a ratio of the raw cipher's (target for the whole paths: at
// least 1/3 at 64 MiB) and its peak extra memory as a multiple of the text size
// (target: under 3 for the whole paths; the streams stay at a few MiB whatever
// the size). Memory is the process's peak resident set during one run of the
// path minus the resident set before it (Linux: /proc/self/clear_refs resets
// the peak), so every allocation counts, the library's own and zlib's and
// OpenSSL's alike.

#include "DocumentCipher.h"
#include "DocumentFile.h"
#include "DocumentStream.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <map>
#include <openssl/evp.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace plumewick::format;

constexpr std::string_view kPassword = "a benchmark passphrase of decent length";
constexpr std::int64_t kMiB = 1 << 20;

// Mostly ASCII prose with some multi-byte characters, valid UTF-8 throughout.
const std::string& textOfSize(std::size_t size) {
    static std::map<std::size_t, std::string> cache;
    auto& text = cache[size];
    if (text.size() != size) {
        static const char* const words[] = {"the ", "editor ", "keeps ",    "text ",  "sealed ",
                                            "on ",  "disk, ",  "Grüße ",    "naïve ", "€ ",
                                            "\n",   "and ",    "markdown ", "# ",     "✍ "};
        std::mt19937 rng(42);
        text.clear();
        text.reserve(size + 16);
        while (text.size() < size) {
            text += words[rng() % std::size(words)];
        }
        while (text.size() > size) { // cut at a character boundary, then pad with ASCII
            text.pop_back();
        }
        while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 ||
               static_cast<unsigned char>(text.back()) >= 0xC0) {
            text.pop_back();
        }
        text.resize(size, '.');
    }
    return text;
}

const std::vector<std::uint8_t>& fileOfSize(std::size_t size) {
    static std::map<std::size_t, std::vector<std::uint8_t>> cache;
    auto& file = cache[size];
    if (file.empty()) {
        auto sealed = encryptDocument(textOfSize(size), kPassword);
        auto encoded = encodeDocumentFile(sealed.value().bytes());
        file.assign(encoded.value().bytes().begin(), encoded.value().bytes().end());
    }
    return file;
}

void savePath(benchmark::State& state) {
    const std::string& text = textOfSize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto sealed = encryptDocument(text, kPassword);
        auto file = encodeDocumentFile(sealed.value().bytes());
        benchmark::DoNotOptimize(file.value().data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void openPath(benchmark::State& state) {
    const auto& file = fileOfSize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto payload = decodeDocumentFile(file);
        auto text = decryptDocument(payload.value().bytes(), kPassword);
        if (!text.ok()) {
            state.SkipWithError("the file did not open");
            break;
        }
        benchmark::DoNotOptimize(text.value().data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The streams take their input in pieces of this size, as etxt reads it.
constexpr std::size_t kStreamPiece = std::size_t{1} << 20;

// Takes what a stream produces and drops it, as a write to the page cache would.
struct DroppingSink : ByteSink {
    std::size_t bytes = 0;
    bool write(std::span<const std::uint8_t> piece) override {
        bytes += piece.size();
        benchmark::DoNotOptimize(piece.data());
        return true;
    }
};

template <typename Stream> bool feedInPieces(Stream& stream, std::span<const std::uint8_t> input) {
    for (std::size_t offset = 0; offset < input.size(); offset += kStreamPiece) {
        if (!stream.write(input.subspan(offset, std::min(kStreamPiece, input.size() - offset))).ok()) {
            return false;
        }
    }
    return true;
}

bool streamSave(std::string_view text) {
    DroppingSink sink;
    auto writer = DocumentFileWriter::begin(kPassword, sink);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    return writer.ok() && feedInPieces(writer.value(), bytes) && writer.value().finish().ok();
}

// The reader takes read(), not write(); this adapts it to feedInPieces.
struct ReaderInput {
    DocumentFileReader& reader;
    Status write(std::span<const std::uint8_t> piece) { return reader.read(piece); }
};

bool streamOpen(std::span<const std::uint8_t> file) {
    DroppingSink sink;
    auto reader = DocumentFileReader::begin(kPassword, sink);
    if (!reader.ok()) {
        return false;
    }
    ReaderInput input{reader.value()};
    return feedInPieces(input, file) && reader.value().finish().ok();
}

void streamSavePath(benchmark::State& state) {
    const std::string& text = textOfSize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (!streamSave(text)) {
            state.SkipWithError("the stream did not seal");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void streamOpenPath(benchmark::State& state) {
    const auto& file = fileOfSize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (!streamOpen(file)) {
            state.SkipWithError("the stream did not open");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The baseline: one EVP AES-256-GCM pass over the same bytes into a buffer
// allocated and touched beforehand, the cipher's speed with nothing around it.
void rawGcm(benchmark::State& state, bool sealing) {
    const std::string& text = textOfSize(static_cast<std::size_t>(state.range(0)));
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const int length = static_cast<int>(text.size());
    std::vector<unsigned char> out(text.size() + 16, 1);
    std::vector<unsigned char> ciphertext(text.size());
    unsigned char key[32] = {1, 2, 3};
    unsigned char nonce[12] = {4, 5, 6};
    unsigned char tag[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int produced = 0;
    // A valid ciphertext and tag for the open benchmark.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
    EVP_EncryptUpdate(ctx, ciphertext.data(), &produced, in, length);
    EVP_EncryptFinal_ex(ctx, out.data(), &produced);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    for (auto _ : state) {
        if (sealing) {
            EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
            EVP_EncryptUpdate(ctx, out.data(), &produced, in, length);
            EVP_EncryptFinal_ex(ctx, out.data() + length, &produced);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + length);
        } else {
            EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
            EVP_DecryptUpdate(ctx, out.data(), &produced, ciphertext.data(), length);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
            if (EVP_DecryptFinal_ex(ctx, out.data() + length, &produced) != 1) {
                state.SkipWithError("tag did not verify");
                break;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void rawGcmSeal(benchmark::State& state) {
    rawGcm(state, true);
}
void rawGcmOpen(benchmark::State& state) {
    rawGcm(state, false);
}

#define PLUMEWICK_SIZES                                                                                      \
    Arg(1 * kMiB)->Arg(16 * kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(savePath)->PLUMEWICK_SIZES;
BENCHMARK(streamSavePath)->PLUMEWICK_SIZES;
BENCHMARK(rawGcmSeal)->PLUMEWICK_SIZES;
BENCHMARK(openPath)->PLUMEWICK_SIZES;
BENCHMARK(streamOpenPath)->PLUMEWICK_SIZES;
BENCHMARK(rawGcmOpen)->PLUMEWICK_SIZES;

// Remembers each benchmark's throughput (the median when repetitions are asked for).
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> bytesPerSecond;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end() || run.error_occurred) {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string name = run.run_name.str();
            if (median || (run.run_type == Run::RT_Iteration && medians_.count(name) == 0)) {
                bytesPerSecond[name] = rate->second;
            }
            if (median) {
                medians_.insert(name);
            }
        }
    }

private:
    std::set<std::string> medians_;
};

long residentKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return -1;
}

bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// Peak extra resident memory of one run of a path, in bytes; -1 when the
// system cannot measure it.
template <typename Path> double peakExtraBytes(Path&& path) {
    const long before = residentKiB("VmRSS:");
    if (before < 0 || !resetPeakResident()) {
        return -1;
    }
    path();
    const long peak = residentKiB("VmHWM:");
    return static_cast<double>(peak - before) * 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    // Large allocations always come fresh from the kernel and go back to it
    // when freed, as in the editor, which opens or saves a document once;
    // glibc would otherwise raise its threshold after the first free and
    // serve later runs from memory already faulted in (faster, and invisible
    // to the memory measurement).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Repeated and interleaved by default; options given on the command line come later and win.
    std::string defaults[] = {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_report_aggregates_only=true"};
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (std::string& option : defaults) {
        args.push_back(option.data());
    }
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf(
        "\nmedians; ratio = path / raw AES-256-GCM of the same bytes; memory = peak extra resident\n");
    std::printf("%-8s %-12s %10s %10s %7s %14s\n", "text", "path", "path", "raw GCM", "ratio", "memory");
    for (const std::int64_t size : {1 * kMiB, 16 * kMiB, 64 * kMiB}) {
        // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "/" + std::string.
        std::string suffix = "/";
        suffix += std::to_string(size);
        suffix += "/real_time";
        const auto rate = [&](const char* name) {
            const auto found = reporter.bytesPerSecond.find(name + suffix);
            return found == reporter.bytesPerSecond.end() ? 0.0 : found->second / 1e9;
        };
        const auto n = static_cast<std::size_t>(size);
        const std::string& text = textOfSize(n);
        const auto& file = fileOfSize(n);
        const struct {
            const char* label;
            const char* path;
            const char* baseline;
            std::function<void()> once;
        } rows[] = {
            {"save", "savePath", "rawGcmSeal",
             [&] {
                 auto sealed = encryptDocument(text, kPassword);
                 auto encoded = encodeDocumentFile(sealed.value().bytes());
                 benchmark::DoNotOptimize(encoded.value().data());
             }},
            {"stream save", "streamSavePath", "rawGcmSeal",
             [&] {
                 benchmark::DoNotOptimize(streamSave(text));
             }},
            {"open", "openPath", "rawGcmOpen",
             [&] {
                 auto payload = decodeDocumentFile(file);
                 auto opened = decryptDocument(payload.value().bytes(), kPassword);
                 benchmark::DoNotOptimize(opened.value().data());
             }},
            {"stream open", "streamOpenPath", "rawGcmOpen",
             [&] {
                 benchmark::DoNotOptimize(streamOpen(file));
             }},
        };
        for (const auto& row : rows) {
            const double path = rate(row.path);
            const double baseline = rate(row.baseline);
            if (path == 0 || baseline == 0) {
                continue; // filtered out
            }
            const double memory = peakExtraBytes(row.once);
            char memoryText[32];
            if (std::string_view(row.label).starts_with("stream")) {
                std::snprintf(memoryText, sizeof memoryText, "%.1f MiB", memory / (1 << 20));
            } else {
                std::snprintf(memoryText, sizeof memoryText, "%.2fx text", memory / static_cast<double>(n));
            }
            std::printf("%5lld MiB %-12s %5.2f GB/s %5.2f GB/s %6.2f %14s\n",
                        static_cast<long long>(size / kMiB), row.label, path, baseline, path / baseline,
                        memoryText);
        }
    }
    std::printf("targets at 64 MiB: whole paths ratio >= 0.33, memory < 3.00x the text size\n");
    benchmark::Shutdown();
    return 0;
}
