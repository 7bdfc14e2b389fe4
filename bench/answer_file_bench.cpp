// The answer file as the default mode handles it: read once, its new content built in memory,
// then put in its place (argument: lines of the answer file). Each step is measured on its own,
// and the three together.
#include "bench_image.h"

#include "answer/answer_file.h"
#include "answer/start_tiles_section.h"
#include "base/tile_layout.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct AnswerImage {
    std::string folder;
    std::string answerPath;
    std::string original;
    BenchRun run;
};

AnswerImage UseAnswerImage(long lines) {
    AnswerImage image;
    image.folder = ImageFolder("--answer-lines " + std::to_string(lines));
    image.answerPath = image.folder + "/Windows/Panther/unattend.xml";
    image.original = ReadWholeFile(image.answerPath);
    image.run = UseImage(image.folder);
    return image;
}

void Restore(const AnswerImage& image) {
    WriteWholeFile(image.answerPath, image.original);
    std::remove((image.folder + "/Logs/Tilewright.log").c_str());
}

// The section of a base layout and 50 regional overrides, every slot filled.
std::vector<std::wstring> LargeSection() {
    std::vector<RegionalOverride> overrides(51);
    for (std::size_t n = 0; n < overrides.size(); ++n) {
        overrides[n].order = static_cast<std::int32_t>(n);
        overrides[n].regions.push_back(n == 0 ? L"ALL" : L"R" + std::to_wstring(n));
        for (int slot = 0; slot < SlotCount; ++slot) {
            overrides[n].layout.slots[slot] =
                L"Factory.StoreApp" + std::to_wstring(slot) + L"_8wekyb3d8bbwe!App";
        }
    }
    return StartTilesSectionLines(overrides);
}

// The read: the bytes, the parser's verdict and the scan.
void BM_ReadAnswerFile(benchmark::State& state) {
    AnswerImage image = UseAnswerImage(state.range(0));
    for (auto _ : state) {
        AnswerFile file = ReadAnswerFile(AnswerFilePath, false);
        if (file.state != AnswerFileState::Good) {
            state.SkipWithError("the generated answer file is not usable");
            break;
        }
        benchmark::DoNotOptimize(file.scan.places);
    }
}
BENCHMARK(BM_ReadAnswerFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The new content, in memory, from the file read once.
void BM_NewAnswerFileBytes(benchmark::State& state) {
    AnswerImage image = UseAnswerImage(state.range(0));
    const AnswerFile file = ReadAnswerFile(AnswerFilePath, false);
    const std::vector<std::wstring> section = LargeSection();
    for (auto _ : state) {
        std::string bytes = NewAnswerFileBytes(file, section);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_NewAnswerFileBytes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The replacement: the check of the new content, the new file written and flushed, the rename.
void BM_ReplaceAnswerFile(benchmark::State& state) {
    AnswerImage image = UseAnswerImage(state.range(0));
    const std::string bytes =
        NewAnswerFileBytes(ReadAnswerFile(AnswerFilePath, false), LargeSection());
    for (auto _ : state) {
        std::wstring problem;
        if (!ReplaceAnswerFile(RealImageChanges(), AnswerFilePath, bytes, problem)) {
            state.SkipWithError("the replacement failed");
            break;
        }
    }
    Restore(image);
}
BENCHMARK(BM_ReplaceAnswerFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The three steps of a run, on the original file each time.
void BM_RewriteAnswerFile(benchmark::State& state) {
    AnswerImage image = UseAnswerImage(state.range(0));
    const std::vector<std::wstring> section = LargeSection();
    for (auto _ : state) {
        state.PauseTiming();
        Restore(image);
        state.ResumeTiming();
        AnswerFile file = ReadAnswerFile(AnswerFilePath, false);
        std::wstring problem;
        if (!ReplaceAnswerFile(RealImageChanges(), AnswerFilePath,
                               NewAnswerFileBytes(file, section), problem)) {
            state.SkipWithError("the rewrite failed");
            break;
        }
    }
    Restore(image);
}
BENCHMARK(BM_RewriteAnswerFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
