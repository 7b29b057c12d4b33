#include "guard/engine/first_line_reader.h"

#include <windows.h>

#include <exception>

#include "guard/files/sealed_file.h"
#include "guard/win32/state_folder_win32.h"
#include "platform/native_system.h"
#include "usage/errors.h"
#include "usage/usage_state.h"

namespace daylimit {

// What the caller and the worker share. Each holds a reference, and the
// last one to let go frees it: a worker that answers after its caller gave
// up, or after the host is gone, touches nothing freed.
struct FirstLineReader::Read {
  Read(std::string file_name, bool whole_file)
      : name(std::move(file_name)), whole(whole_file), answered(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Read() {
    if (answered) ::CloseHandle(answered);
  }

  void Release() {
    if (::InterlockedDecrement(&references) == 0) delete this;
  }

  static DWORD WINAPI Work(void* context) {
    Read& read = *static_cast<Read*>(context);
    try {
      NativeSystem system;
      if (read.whole) {
        // Users may make files in the data folder: a rules file one of
        // them made where the parent's is missing is not the parent's.
        const WideText path = WideFromAnsi(read.name);
        if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && !win32::OwnedBySystemOrAdministrators(path)) {
          throw Error("made by a user, not by an administrator: not read");
        }
        read.line = ReadSmallFile(system, read.name);
      } else {
        read.line = ReadFirstLine(system, read.name);
      }
    } catch (const IoError& error) {
      read.io_error = error.code();
    } catch (const std::exception& error) {
      read.failure = error.what();
      if (read.failure.empty()) read.failure = "the read failed";
    }
    ::SetEvent(read.answered);
    read.Release();
    return 0;
  }

  LONG references = 2;
  const std::string name;
  const bool whole;
  const HANDLE answered;
  // Set by the worker before answered.
  std::string line;
  int io_error = 0;
  std::string failure;
};

FirstLineReader::~FirstLineReader() {
  if (pending_) pending_->Release();
}

std::optional<std::string> FirstLineReader::ReadWithin(const std::string& name, std::uint32_t wait_milliseconds) {
  if (pending_) {
    if (::WaitForSingleObject(pending_->answered, 0) != WAIT_OBJECT_0) return std::nullopt;
    // It answered late: what it read then may be stale, so read again.
    pending_->Release();
    pending_ = nullptr;
  }
  Read* read = new Read(name, whole_file_);
  if (!read->answered) {
    const DWORD error = ::GetLastError();
    delete read;
    throw IoError(static_cast<int>(error));
  }
  const HANDLE thread =
      ::CreateThread(nullptr, 64 * 1024, &Read::Work, read, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    const DWORD error = ::GetLastError();
    delete read;
    throw IoError(static_cast<int>(error));
  }
  ::CloseHandle(thread);
  if (::WaitForSingleObject(read->answered, wait_milliseconds) != WAIT_OBJECT_0) {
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
