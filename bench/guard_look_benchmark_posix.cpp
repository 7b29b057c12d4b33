// What the Linux guard's look at the processes costs at each step while the
// rules name an account: /proc walked once, each process's status read, and
// the cgroup of each user's process, for the users whose processes run
// outside their own sessions.
#include <benchmark/benchmark.h>

#include "guard/posix/processes_posix.h"

namespace {

void BM_LookAtProcesses(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(daylimit::UidsRunningOutsideTheirSessions({}));
}
BENCHMARK(BM_LookAtProcesses);

}  // namespace
