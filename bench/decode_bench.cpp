// Reading and checking the largest update file: the tool's decoder side by side with the
// C library loop it replaces (fscanf "%2X" value by value), on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/update_file_builder.h"
#include "update/update_file.h"
#include "update/update_text.h"

namespace {

using namespace verdanthos;

// The file is built on the first call and its path kept in a static, so later calls from either
// benchmark reuse the same file and cost only a lookup.
const std::string& LargestFile() {
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "Verdanthos_decode_bench.led";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out for reading.
        std::ofstream(file, std::ios::binary) << sim::ToUpdateText(
            sim::MakeImageOfSize(static_cast<std::uint32_t>(kImageCapacity), 4096));
        return file.string();
    }();
    return path;
}

void BM_DecodeAndCheck(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* file = std::fopen(LargestFile().c_str(), "rb");
        const LoadResult result = LoadUpdateFile(file, "Verdanthos_decode_bench.led");
        std::fclose(file);
        // A refused file may end the load early, so its time would not stand for a full decode.
        if (result.outcome != LoadOutcome::Ok) {
            state.SkipWithError("the file was refused");
            break;
        }
        benchmark::DoNotOptimize(result.image.bytes.data());
    }
    // Counts the bytes of text read, not the decoded image, so the two benchmarks' rates share one
    // base.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(LargestFile())));
}

void BM_FscanfLoopAndCheck(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* file = std::fopen(LargestFile().c_str(), "rb");
        UpdateImage image;
        // Reserving up front keeps reallocation out of the measured loop.
        image.bytes.reserve(kImageCapacity);
        unsigned value = 0;
        // The size test comes first, so nothing is read once the image is full. %2X skips white
        // space and takes at most two characters: "1A2B" gives 0x1A, then 0x2B.
        while (image.bytes.size() < kImageCapacity && std::fscanf(file, "%2X", &value) == 1) {
            image.bytes.push_back(static_cast<std::uint8_t>(value));
        }
        std::fclose(file);
        if (!CheckRecords(image)) {
            state.SkipWithError("the records do not hold");
            break;
        }
        benchmark::DoNotOptimize(image.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(LargestFile())));
}

BENCHMARK(BM_DecodeAndCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FscanfLoopAndCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
