// The guard's log, and failures reported once for as long as they last: a
// conf.dat that stays missing is one line in the log, not one a minute.
#pragma once

#include <optional>
#include <string>

namespace daylimit {

class GuardLog {
 public:
  virtual ~GuardLog() = default;
  virtual void Info(const std::string& line) = 0;
  virtual void Failure(const std::string& line) = 0;
};

// One subject of failures, such as a file. A failure is logged when its
// message differs from the last one logged; the first success after a
// failure says that it is over.
class FailureLog {
 public:
  FailureLog(GuardLog& log, std::string subject) : log_(log), subject_(std::move(subject)) {}

  void Failed(const std::string& message);
  void Succeeded();

 private:
  GuardLog& log_;
  const std::string subject_;
  std::optional<std::string> last_;
};

}  // namespace daylimit
