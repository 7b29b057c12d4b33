// What the usage core costs: one tick of the status window (the running
// total, the status text, the limit read from the conf line), one save of
// record.txt to a real file including its fsync, and the start-up
// accounting on real files.
//
// The files live in a fresh folder below DAYLIMIT_BENCH_DIR (default: the
// current directory), which is where the disk being measured is chosen: a
// tmpfs makes the fsync free.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "guard/engine/session_use.h"
#include "platform/native_system.h"
#include "usage/date_text.h"
#include "usage/usage_clock.h"
#include "usage/usage_state.h"
#include "window/components.h"
#include "window/form1.h"

namespace {

namespace fs = std::filesystem;

// This platform's real files, date and clock, with the clock counted from
// the benchmark's start so that the total stays far below the limit. No
// shutdown tool is ever started: a request would be a fault of the benchmark.
class BenchSystem : public daylimit::NativeSystem {
 public:
  std::uint32_t UptimeMilliseconds() override { return NativeSystem::UptimeMilliseconds() - start_; }
  void RequestShutdown(void*, const std::string&) override {
    std::fputs("core_benchmark: the limit was reached, which a benchmark never should\n", stderr);
    std::abort();
  }

 private:
  std::uint32_t start_ = NativeSystem::UptimeMilliseconds();
};

// The form's label and timers with nothing behind them: the tick's own cost
// without a window system.
class BenchLabel : public daylimit::Label {
 public:
  void SetCaption(const std::string& text) override { caption_ = text; }

 private:
  std::string caption_;
};

class BenchTimer : public daylimit::Timer {
 public:
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Enabled() const override { return enabled_; }

 private:
  bool enabled_ = true;
};

class BenchHost : public daylimit::FormHost {
 public:
  std::unique_ptr<daylimit::Label> CreateLabel() override { return std::make_unique<BenchLabel>(); }
  std::unique_ptr<daylimit::Timer> CreateTimer(unsigned, std::function<void()>) override {
    return std::make_unique<BenchTimer>();
  }
  void HideApplicationFromTaskbar() override {}
  void* NativeHandle() const override { return nullptr; }
};

fs::path BenchBase() {
  const char* base = std::getenv("DAYLIMIT_BENCH_DIR");
  return base && *base ? fs::absolute(base) : fs::current_path();
}

// A fresh folder that is the current directory while a benchmark runs: the
// usage files are found by bare names.
class WorkFolder {
 public:
  WorkFolder() : previous_(fs::current_path()) {
    fs::create_directories(BenchBase());
    std::string name = (BenchBase() / "daylimit-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category(), name);
    folder_ = name;
    fs::current_path(folder_);
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(folder_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

 private:
  fs::path previous_;
  fs::path folder_;
};

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

constexpr const char* kConf = "LIMIT7200\r\n";

// One tick as the window runs it: TForm1::Timer1Timer after FormCreate.
void BM_Tick(benchmark::State& state) {
  WorkFolder folder;
  WriteFile(daylimit::kConfFileName, kConf);
  BenchSystem system;
  BenchHost host;
  daylimit::TForm1 form(host, system);
  form.FormCreate();
  for (auto _ : state) {
    form.Timer1Timer();
    benchmark::DoNotOptimize(form.Usage.TotalSeconds);
  }
}
BENCHMARK(BM_Tick);

// The same three steps on a bare UsageState: total, status text, limit.
void BM_TickCore(benchmark::State& state) {
  BenchSystem system;
  daylimit::UsageState usage;
  usage.ConfLine = "LIMIT7200";
  for (auto _ : state) {
    usage.TotalSeconds = daylimit::TodayTotalSeconds(system.UptimeMilliseconds(), usage.CarriedSeconds);
    std::string text = daylimit::StatusText(usage.TotalSeconds);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(daylimit::DailyLimit(usage) > usage.TotalSeconds);
  }
}
BENCHMARK(BM_TickCore);

// The tick's parts one by one.
void BM_TodayTotalSeconds(benchmark::State& state) {
  BenchSystem system;
  std::int32_t carried = 3600;
  for (auto _ : state) {
    benchmark::DoNotOptimize(carried);
    benchmark::DoNotOptimize(daylimit::TodayTotalSeconds(system.UptimeMilliseconds(), carried));
  }
}
BENCHMARK(BM_TodayTotalSeconds);

// The guard's count of the accounts' use at one step: eight sessions of
// three users looked at, and the two limited accounts' use taken.
void BM_AccountUse(benchmark::State& state) {
  const std::vector<daylimit::UserSession> sessions = {
      {"1", "anna", true, true, false},   {"2", "ben", true, false, false},  {"3", "parent", true, false, false},
      {"4", "anna", false, false, false}, {"5", "ben", false, false, false}, {"6", "parent", false, false, false},
      {"7", "gdm", true, false, false},   {"8", "anna", true, false, true}};
  daylimit::UseCounter counter;
  std::uint32_t now = 0;
  for (auto _ : state) {
    counter.Look(now += 1000, sessions);
    benchmark::DoNotOptimize(counter.Take("anna") + counter.Take("ben"));
  }
}
BENCHMARK(BM_AccountUse);

void BM_StatusText(benchmark::State& state) {
  std::int32_t total = 3 * 3600 + 25 * 60 + 7;
  for (auto _ : state) {
    benchmark::DoNotOptimize(total);
    std::string text = daylimit::StatusText(total);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_StatusText);

void BM_DailyLimit(benchmark::State& state) {
  daylimit::UsageState usage;
  usage.ConfLine = "LIMIT7200";
  for (auto _ : state) {
    benchmark::DoNotOptimize(usage.ConfLine);
    benchmark::DoNotOptimize(daylimit::DailyLimit(usage));
  }
}
BENCHMARK(BM_DailyLimit);

// Today's date text, which every save renders anew from the settings.
void BM_TodayDateText(benchmark::State& state) {
  BenchSystem system;
  for (auto _ : state) {
    std::string text = daylimit::TodayDateText(system);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TodayDateText);

// One save of record.txt: the date text, the line, the new file written and
// synced, renamed over the old one, and the folder synced.
void BM_Save(benchmark::State& state) {
  WorkFolder folder;
  BenchSystem system;
  daylimit::UsageState usage;
  std::int32_t seconds = 0;
  for (auto _ : state) {
    daylimit::WriteRecord(usage, system, seconds);
    seconds += 900;
  }
}
BENCHMARK(BM_Save)->UseRealTime();

// The start-up accounting with conf.dat and today's record.txt on disk:
// both files opened and read, today's seconds carried.
void BM_StartUp(benchmark::State& state) {
  WorkFolder folder;
  WriteFile(daylimit::kConfFileName, kConf);
  BenchSystem system;
  {
    daylimit::UsageState usage;
    daylimit::WriteRecord(usage, system, 3600);
  }
  for (auto _ : state) {
    daylimit::UsageState usage;
    daylimit::StartUpAccounting(usage, system);
    if (usage.CarriedSeconds != 3600) {
      state.SkipWithError("today's record was not carried");
      break;
    }
  }
}
BENCHMARK(BM_StartUp)->UseRealTime();

std::string FileSystemOf(const fs::path& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return "unknown";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x01021994: return "tmpfs";
    case 0x794C7630: return "overlayfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(info.f_type));
      return hex;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const fs::path base = BenchBase();
  fs::create_directories(base);
  benchmark::AddCustomContext("work_folder", base.string());
  benchmark::AddCustomContext("work_file_system", FileSystemOf(base));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
