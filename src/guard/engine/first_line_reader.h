// The first line of a file read on a thread of its own, so that a file a
// user can open (an opportunistic lock never acknowledged, a stalled share)
// holds the guard's thread up for no longer than it is willing to wait.
// One implementation per system (posix/, win32/), on its own threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace daylimit {

class FirstLineReader {
 public:
  // whole_file: the whole of a small file (the rules) rather than its
  // first line.
  explicit FirstLineReader(bool whole_file = false) : whole_file_(whole_file) {}
  ~FirstLineReader();
  FirstLineReader(const FirstLineReader&) = delete;
  FirstLineReader& operator=(const FirstLineReader&) = delete;

  // The file's first line if the read answers within wait_milliseconds;
  // none when it does not, and at once while an earlier read still has
  // not (that read is not repeated meanwhile). Throws IoError, or Error,
  // as the read did.
  std::optional<std::string> ReadWithin(const std::string& name, std::uint32_t wait_milliseconds);

 private:
  struct Read;
  const bool whole_file_;
  Read* pending_ = nullptr;  // a read that has not answered in time
};

}  // namespace daylimit
