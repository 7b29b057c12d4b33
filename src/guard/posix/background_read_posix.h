// The first line of a file read on a thread of its own, so that the guard's
// loop waits for it only as long as it chooses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace daylimit {

class BackgroundRead {
 public:
  BackgroundRead();
  ~BackgroundRead();
  BackgroundRead(const BackgroundRead&) = delete;
  BackgroundRead& operator=(const BackgroundRead&) = delete;

  // As GuardHost::ReadFirstLineWithin: no value when the read has not
  // answered within wait_milliseconds, or while an earlier one still has
  // not; throws the read's IoError.
  std::optional<std::string> FirstLineWithin(const std::string& name, std::uint32_t wait_milliseconds);

 private:
  struct Pending;
  // Shared with the reading thread, which may outlive this object.
  std::shared_ptr<Pending> pending_;
};

}  // namespace daylimit
