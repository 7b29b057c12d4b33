#include "guard/win32/published_file_win32.h"

#include <windows.h>
#include <sddl.h>

#include <memory>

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

}  // namespace daylimit::win32
