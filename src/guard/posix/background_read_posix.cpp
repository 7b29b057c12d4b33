/*
 * Hands the read to a detached thread and waits a limited time for its answer on a condition
 * variable. A read that outlasts the wait stays in pending_, and the next call waits for that one
 * instead of starting another, so a stuck file costs one thread per object, not one per call.
 */
#include "guard/posix/background_read_posix.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/native_system.h"
#include "usage/errors.h"
#include "usage/usage_state.h"

namespace daylimit {

struct BackgroundRead::Pending {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::string line;
  int error = 0;
};

BackgroundRead::BackgroundRead() = default;
BackgroundRead::~BackgroundRead() = default;

std::optional<std::string> BackgroundRead::FirstLineWithin(const std::string& name,
                                                           std::uint32_t wait_milliseconds) {
  if (!pending_) {
    auto pending = std::make_shared<Pending>();
    // Detached: a read that never returns holds only its own thread.
    std::thread([pending, name] {
      std::string line;
      int error = 0;
      try {
        NativeSystem native;
        line = ReadFirstLine(native, name);
      } catch (const IoError& failure) {
        error = failure.code();
      } catch (...) {
        // An exception that leaves a thread ends the whole program, so anything else becomes an
        // error code too.
        error = IoError::kAccessDenied;
      }
      const std::lock_guard<std::mutex> lock(pending->mutex);
      pending->line = std::move(line);
      pending->error = error;
      pending->done = true;
      pending->answered.notify_all();
    }).detach();
    // Set only after the thread has started: if that throws, the next call starts afresh.
    pending_ = std::move(pending);
  }
  std::unique_lock<std::mutex> lock(pending_->mutex);
  if (!pending_->answered.wait_for(lock, std::chrono::milliseconds(wait_milliseconds),
                                   [&] { return pending_->done; }))
    return std::nullopt;
  const int error = pending_->error;
  std::string line = std::move(pending_->line);
  // Unlocked before the reset, which may free the mutex.
  lock.unlock();
  pending_.reset();
  if (error != 0) throw IoError(error);
  return line;
}

}  // namespace daylimit
