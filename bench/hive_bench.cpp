// A SOFTWARE hive of about 100 MB (200,000 filler keys): what one value set and saved costs
// through the stand-in layer (the structure checks, libhivex's load, its commit into a new file,
// the flush, the read-back of that file and the rename), against libhivex alone opening the hive
// and committing it, with and without the flush.
#include "bench_image.h"

#include "platform/platform.h"
#include "platform/posix/stand_in.h"
#include "platform/text.h"

#include <benchmark/benchmark.h>
#include <hivex.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const std::string& HiveImage() {
    return ImageFolder("--answer-lines 100 --registry-keys 32 --hive-filler-keys 200000 "
                       "--hive-value-size 40");
}

std::string HivePath() {
    return HiveImage() + "/Windows/System32/config/SOFTWARE";
}

// libhivex alone: the hive opened for writing, one value set on its root, committed into a new
// file beside it (flushed when flush is set), which is then removed.
void LibhivexOpenCommit(benchmark::State& state, bool flush) {
    const std::string hive = HivePath();
    const std::string temporary = hive + ".bench-new";
    char data[] = "B\0e\0n\0c\0h\0\0";
    for (auto _ : state) {
        hive_h* handle = hivex_open(hive.c_str(), HIVEX_OPEN_WRITE);
        if (handle == nullptr) {
            state.SkipWithError("libhivex cannot open the hive");
            return;
        }
        hive_set_value value;
        value.key = const_cast<char*>("BenchValue");
        value.t = hive_t_REG_SZ;
        value.len = sizeof data;
        value.value = data;
        hivex_node_set_value(handle, hivex_root(handle), &value, 0);
        int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::string path = "/proc/self/fd/" + std::to_string(descriptor);
        if (hivex_commit(handle, path.c_str(), 0) != 0) {
            state.SkipWithError("libhivex cannot commit the hive");
        }
        if (flush) {
            ::fsync(descriptor);
        }
        ::close(descriptor);
        hivex_close(handle);
        ::unlink(temporary.c_str());
    }
}

void BM_HiveLibhivexOpenCommit(benchmark::State& state) {
    LibhivexOpenCommit(state, false);
}
BENCHMARK(BM_HiveLibhivexOpenCommit)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HiveLibhivexOpenCommitFlush(benchmark::State& state) {
    LibhivexOpenCommit(state, true);
}
BENCHMARK(BM_HiveLibhivexOpenCommitFlush)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The stand-in layer: the store loaded afresh, one value set on SOFTWARE, the run's registry work
// finished (the hive replaced, after it read back as meant).
void BM_HiveStoreSetAndSave(benchmark::State& state) {
    const std::string& image = HiveImage();
    const std::vector<std::uint8_t> values[2] = {Utf16LeFromWide(L"Bench", true),
                                                 Utf16LeFromWide(L"Again", true)};
    int turn = 0;
    for (auto _ : state) {
        UseStandIn(image, ""); // forgets the loaded hive: each save loads it as a run does
        RegistryKey key;
        if (!OpenRegistryKey(L"SOFTWARE", key) ||
            !SetRegistryValue(key, L"BenchValue", RegistryTypeString, values[turn]) ||
            !FinishRegistryWork()) {
            state.SkipWithError("the hive store cannot be changed");
            return;
        }
        CloseRegistryKey(key);
        turn = 1 - turn;
    }
}
BENCHMARK(BM_HiveStoreSetAndSave)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
