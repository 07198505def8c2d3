// What the scratch file costs a read: created, locked, emptied, the document written and the
// file closed, once with fsync before the close and once without; in the system's temporary
// folder (argument 0) and in memory (1).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "BenchDocuments.h"

namespace kx70::bench {
namespace {

void WriteScratchFile(benchmark::State& state, bool sync) {
    const TemporaryStorage storage(state.range(0));
    const BenchFolder folder;
    const std::string path = folder.PathOf("temper.xml");
    const std::string document = SensorDocument(7);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        const bool done = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ftruncate(fd, 0) == 0 &&
                          ::write(fd, document.data(), document.size()) == static_cast<ssize_t>(document.size()) &&
                          (!sync || ::fsync(fd) == 0);
        if (fd >= 0) ::close(fd);
        if (!done) {
            state.SkipWithError("cannot write the scratch file");
            break;
        }
    }
}

void BM_ScratchFileSynced(benchmark::State& state) { WriteScratchFile(state, true); }
void BM_ScratchFileUnsynced(benchmark::State& state) { WriteScratchFile(state, false); }
BENCHMARK(BM_ScratchFileSynced)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScratchFileUnsynced)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx70::bench
