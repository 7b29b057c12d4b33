#include "guard/engine/first_line_reader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "guard/files/sealed_file.h"
#include "platform/native_system.h"
#include "usage/errors.h"
#include "usage/usage_state.h"

namespace daylimit {

// What the caller and the worker share. Each holds a reference, and the
// last one to let go frees it: a worker that answers after its caller gave
// up, or after the host is gone, touches nothing freed.
struct FirstLineReader::Read {
  Read(std::string file_name, bool whole_file) : name(std::move(file_name)), whole(whole_file) {}

  void Release() {
    if (references.fetch_sub(1) == 1) delete this;
  }

  void Work() {
    std::string read_line;
    int read_error = 0;
    std::string read_failure;
    try {
      // No lock: a user who may read conf.dat may lock it.
      NativeSystem system(FileHolding::kNone);
      read_line = whole ? ReadSmallFile(system, name) : ReadFirstLine(system, name);
    } catch (const IoError& error) {
      read_error = error.code();
    } catch (const std::exception& error) {
      read_failure = error.what();
      if (read_failure.empty()) read_failure = "the read failed";
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      line = std::move(read_line);
      io_error = read_error;
      failure = std::move(read_failure);
      done = true;
    }
    answered.notify_all();
    Release();
  }

  bool WaitFor(std::uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex);
    return answered.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return done; });
  }

  std::atomic<int> references{2};
  const std::string name;
  const bool whole;
  std::mutex mutex;
  std::condition_variable answered;
  // Set by the worker under the mutex.
  bool done = false;
  std::string line;
  int io_error = 0;
  std::string failure;
};

FirstLineReader::~FirstLineReader() {
  if (pending_) pending_->Release();
}

std::optional<std::string> FirstLineReader::ReadWithin(const std::string& name, std::uint32_t wait_milliseconds) {
  if (pending_) {
    if (!pending_->WaitFor(0)) return std::nullopt;
    // It answered late: what it read then may be stale, so read again.
    pending_->Release();
    pending_ = nullptr;
  }
  Read* read = new Read(name, whole_file_);
  try {
    // Detached: a read that never returns holds only its own thread.
    std::thread([read] { read->Work(); }).detach();
  } catch (const std::system_error& error) {
    delete read;
    throw Error(std::string("cannot start a thread to read ") + name + ": " + error.what());
  }
  if (!read->WaitFor(wait_milliseconds)) {
    pending_ = read;
    return std::nullopt;
  }
  const std::string line = read->line;
  const int io_error = read->io_error;
  const std::string failure = read->failure;
  read->Release();
  if (io_error != 0) throw IoError(io_error);
  if (!failure.empty()) throw Error(failure);
  return line;
}

}  // namespace daylimit
