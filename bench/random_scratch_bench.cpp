// The per-frame helpers that everything else leans on: the generator and the scratch
// arena's mark, allocate and release cycle (one box batch's worth of blocks).
#include <benchmark/benchmark.h>

#include "gfx/random_math.h"
#include "image/scratch_files.h"

namespace kiln {
namespace {

void BM_random_float(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(random_float());
}
BENCHMARK(BM_random_float);

void BM_scratch_batch_cycle(benchmark::State& state) {
  for (auto _ : state) {
    void* mark = tempmalloc(0);
    for (int i = 0; i < 3; i++) benchmark::DoNotOptimize(tempmalloc(128 * 288));
    benchmark::DoNotOptimize(tempmalloc(128 * 96));
    tmpfree(mark);
  }
}
BENCHMARK(BM_scratch_batch_cycle);

}  // namespace
}  // namespace kiln
