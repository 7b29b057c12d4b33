#include "guard/win32/published_file_win32.h"

#include <windows.h>
#include <sddl.h>

#include <exception>
#include <memory>
#include <optional>

#include "platform/native_system.h"
#include "platform/win32/wide_text.h"
#include "usage/errors.h"

namespace daylimit::win32 {

namespace {

// Read for Users; full control for SYSTEM and the administrators; nothing
// inherited from the data folder.
constexpr wchar_t kPublishedSecurity[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";

struct LocalMemory {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

class Locked {
 public:
  explicit Locked(CRITICAL_SECTION& lock) : lock_(lock) { ::EnterCriticalSection(&lock_); }
  ~Locked() { ::LeaveCriticalSection(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};

Error NoAnswer(std::uint32_t wait_milliseconds) {
  return Error("no answer within " + std::to_string((wait_milliseconds + 999) / 1000) +
               " s; the newest is written once it answers");
}

}  // namespace

void WritePublishedFile(const std::string& name, const std::string& bytes, bool fresh) {
  if (fresh) {
    const WideText wide = WideFromAnsi(name);
    // A link is removed, never followed: the guard writes as SYSTEM.
    if (!::DeleteFileW(wide.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
      throw IoError(static_cast<int>(::GetLastError()));
    }
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kPublishedSecurity, SDDL_REVISION_1, &raw, nullptr)) {
      throw IoError(static_cast<int>(::GetLastError()));
    }
    const std::unique_ptr<void, LocalMemory> descriptor(raw);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &attributes, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw IoError(static_cast<int>(::GetLastError()));
    ::CloseHandle(file);
  }
  NativeSystem().WriteInPlace(name, bytes);
}

// What the writer and its worker share. Each holds a reference, and the last
// one to let go frees it: a worker that answers after the writer gave up, or
// after the host is gone, touches nothing freed. A worker runs while there
// are bytes to write, and ends when there are none.
struct PublishedFileWriter::Slot {
  explicit Slot(std::string file_name)
      : name(std::move(file_name)), written(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    ::InitializeCriticalSection(&lock);
  }
  ~Slot() {
    ::DeleteCriticalSection(&lock);
    if (written) ::CloseHandle(written);
  }

  void Release() {
    if (::InterlockedDecrement(&references) == 0) delete this;
  }

  static DWORD WINAPI Work(void* context) {
    Slot& slot = *static_cast<Slot*>(context);
    for (;;) {
      std::string bytes;
      bool fresh = false;
      std::uint64_t number = 0;
      {
        Locked locked(slot.lock);
        if (!slot.newest) {
          slot.working = false;
          break;
        }
        bytes = std::move(*slot.newest);
        slot.newest.reset();
        fresh = slot.fresh;
        number = slot.handed;
      }
      int io_error = 0;
      std::string failure;
      try {
        WritePublishedFile(slot.name, bytes, fresh);
      } catch (const IoError& error) {
        io_error = error.code();
      } catch (const std::exception& error) {
        failure = error.what();
        if (failure.empty()) failure = "the write failed";
      }
      {
        Locked locked(slot.lock);
        slot.done = number;
        slot.io_error = io_error;
        slot.failure = failure;
        if (io_error == 0 && failure.empty()) slot.fresh = false;
      }
      ::SetEvent(slot.written);
    }
    slot.Release();
    return 0;
  }

  LONG references = 1;
  const std::string name;
  const HANDLE written;  // set after each write
  CRITICAL_SECTION lock;
  // Under the lock:
  std::optional<std::string> newest;  // handed over, not yet taken
  bool working = false;               // a worker runs
  bool fresh = true;                  // no write of this run has succeeded yet
  std::uint64_t handed = 0;           // the number of the newest bytes handed over
  std::uint64_t done = 0;             // the number of the last bytes written, and how:
  int io_error = 0;
  std::string failure;
};

PublishedFileWriter::PublishedFileWriter(std::string name) : slot_(new Slot(std::move(name))) {}

PublishedFileWriter::~PublishedFileWriter() { slot_->Release(); }

void PublishedFileWriter::WriteWithin(const std::string& bytes, std::uint32_t wait_milliseconds) {
  Slot& slot = *slot_;
  if (!slot.written) throw IoError(ERROR_INVALID_HANDLE);
  std::uint64_t number = 0;
  {
    Locked locked(slot.lock);
    slot.newest = bytes;
    number = ++slot.handed;
    if (slot.working) throw NoAnswer(wait_milliseconds);
    ::ResetEvent(slot.written);
    ::InterlockedIncrement(&slot.references);
    const HANDLE thread =
        ::CreateThread(nullptr, 64 * 1024, &Slot::Work, &slot, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
      const DWORD error = ::GetLastError();
      ::InterlockedDecrement(&slot.references);
      throw IoError(static_cast<int>(error));
    }
    ::CloseHandle(thread);
    slot.working = true;
  }
  if (::WaitForSingleObject(slot.written, wait_milliseconds) != WAIT_OBJECT_0) throw NoAnswer(wait_milliseconds);
  Locked locked(slot.lock);
  if (slot.done < number) throw NoAnswer(wait_milliseconds);
  if (slot.io_error != 0) throw IoError(slot.io_error);
  if (!slot.failure.empty()) throw Error(slot.failure);
}

void LastPublished::Keep(const std::string& name, const std::string& bytes) {
  Locked locked(lock_);
  bytes_[name] = bytes;
}

std::string LastPublished::Of(const std::string& name) const {
  Locked locked(lock_);
  const auto found = bytes_.find(name);
  return found == bytes_.end() ? std::string() : found->second;
}

}  // namespace daylimit::win32
