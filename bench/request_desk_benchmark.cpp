// What a child's ask costs the guard when requests.txt holds a full year:
// three requests a day for each of two accounts, each with 140 characters
// of words, kept by DropOld. The ask is the desk's whole turn: the file
// read and parsed, midnight's closing and the year's dropping, the rules in
// force looked up, the caps, and the file written back. Beside it the parse
// alone, which every `status` and `history --csv` of the parent does too.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "guard/channel/request_desk.h"
#include "guard/time/calendar.h"
#include "platform/native_system.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1709640000;  // 2024-03-05 12:00 UTC

// A fresh folder below DAYLIMIT_BENCH_DIR (default: the current directory).
class DeskFolder {
 public:
  DeskFolder() {
    const char* base = std::getenv("DAYLIMIT_BENCH_DIR");
    const fs::path root = base && *base ? fs::absolute(base) : fs::current_path();
    fs::create_directories(root);
    std::string name = (root / "daylimit-desk-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category(), name);
    path_ = name;
    fs::create_directory(path_ / "state");
  }
  ~DeskFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The year before today, answered: each day anna's and ben's three.
std::string AYearOfRequests() {
  const daylimit::CalendarDate today = daylimit::ParseIsoDate("2024-03-05").value();
  std::vector<daylimit::TimeRequest> requests;
  std::int32_t id = 0;
  for (std::int64_t back = daylimit::kRequestKeptDays; back >= 1; --back) {
    for (const char* asker : {"anna", "ben"}) {
      for (int i = 0; i < daylimit::kMostRequestsADay; ++i) {
        daylimit::TimeRequest request;
        request.id = ++id;
        request.day = daylimit::DateOfDayNumber(daylimit::DayNumber(today) - back);
        request.asker = asker;
        request.limit = asker;
        request.seconds = 1800;
        request.words = std::string(daylimit::kMostRequestWords, 'w');
        request.asked_at = kNow - back * 86400;
        request.state = i == 1 ? daylimit::RequestState::kNo : daylimit::RequestState::kYes;
        request.granted = request.state == daylimit::RequestState::kYes ? 1800 : 0;
        request.answered_at = request.asked_at + 60;
        requests.push_back(request);
      }
    }
  }
  return daylimit::FormatRequests(requests);
}

void BM_AskWithAYearOfRequests(benchmark::State& state) {
  const DeskFolder folder;
  const std::string year = AYearOfRequests();
  const std::string rules = "[account anna]\nlimit all 1h\n[account ben]\nlimit all 1h\n";
  WriteFile(folder / "rules.txt", rules);
  WriteFile(folder / "state/rules-in-force.txt", rules);
  daylimit::NativeSystem system;
  const daylimit::GuardTime now{daylimit::ParseIsoDate("2024-03-05").value(), 12 * 3600, kNow, 0, {}};
  daylimit::RequestDesk desk(system,
                             daylimit::GuardPathsIn(folder / "conf.dat", folder / "state", folder / "state",
                                                    {"status", "notice"}),
                             daylimit::VerbCaller{}, [&] { return now; });
  for (auto _ : state) {
    state.PauseTiming();
    WriteFile(folder / "state/requests.txt", year);
    state.ResumeTiming();
    if (!desk.Ask("anna", "30m", std::string(daylimit::kMostRequestWords, 'x'), false).done) {
      state.SkipWithError("the ask was refused");
      break;
    }
  }
  state.counters["file_bytes"] = static_cast<double>(year.size());
}
BENCHMARK(BM_AskWithAYearOfRequests)->UseRealTime();

void BM_ParseAYearOfRequests(benchmark::State& state) {
  const std::string year = AYearOfRequests();
  for (auto _ : state) benchmark::DoNotOptimize(daylimit::ParseRequests(year));
  state.counters["file_bytes"] = static_cast<double>(year.size());
}
BENCHMARK(BM_ParseAYearOfRequests);

}  // namespace
