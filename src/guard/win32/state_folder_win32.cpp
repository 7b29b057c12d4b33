// NOTE: Wine keeps little of a file's security: every file shows its
// user as the owner, whatever was set. The tests under Wine can show a file
// or a reparse point standing where the folder belongs, not a folder that a
// standard user owns, nor that users are shut out of the guard's.
#include "guard/win32/state_folder_win32.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "guard/win32/system_error_text_win32.h"
#include "usage/errors.h"
#include "usage/integer_text.h"

namespace daylimit::win32 {

namespace {

// Full control for SYSTEM and the administrators, handed down to what is
// made inside; nothing inherited from %ProgramData%, where users may add.
constexpr wchar_t kFolderSecurity[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr wchar_t kNewFolderSecurity[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

struct LocalMemory {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalMemory>;

SecurityDescriptor DescriptorOf(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    throw IoError(static_cast<int>(::GetLastError()));
  }
  return SecurityDescriptor(descriptor);
}

std::string Utf8Of(const WideText& text) { return Utf8FromWide(text.c_str()); }

// The process's own user: SYSTEM for the service.
// NOTE: also the owner Wine gives every file of its user, whatever it was
// asked to store; a guard run in the foreground by an administrator owns
// what it made.
bool IsOwnUser(PSID sid) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
  DWORD size = 0;
  const bool read = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  ::CloseHandle(token);
  return read && ::EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}


// Why what stands at folder is not the guard's; empty when it is.
std::string RefusalOf(const WideText& folder, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "is not a folder";
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "is a reparse point, which may lead elsewhere";
  if (!OwnedBySystemOrAdministrators(folder)) return "is owned by neither SYSTEM nor the administrators";
  return {};
}

// Moves it aside to <folder>.refused-<n>, where the parent can look at it,
// or deletes it when it cannot be moved. Renaming a reparse point moves the
// point itself, not what it leads to.
std::string SetAside(const WideText& folder, DWORD attributes) {
  for (int n = 1; n < 100; ++n) {
    WideText aside(folder.c_str());
    aside += L".refused-";
    aside += std::wstring_view(WideFromUtf8(IntegerText(n)).c_str());
    if (::MoveFileExW(folder.c_str(), aside.c_str(), 0)) return "moved to " + Utf8Of(aside);
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  const bool deleted = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(folder.c_str())
                                                              : ::DeleteFileW(folder.c_str());
  if (!deleted) throw IoError(static_cast<int>(::GetLastError()));
  return "deleted";
}

}  // namespace

bool OwnedBySystemOrAdministrators(const WideText& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const SecurityDescriptor held(descriptor);
  return owner && (::IsWellKnownSid(owner, WinLocalSystemSid) || ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                   IsOwnUser(owner));
}

bool RefuseOrMakeStateFolder(const WideText& folder, GuardLog& log) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) throw IoError(static_cast<int>(error));
  } else if (const std::string refusal = RefusalOf(folder, attributes); !refusal.empty()) {
    const std::string where = Utf8Of(folder);
    log.Failure("the state folder " + where + " " + refusal + "; refused and " + SetAside(folder, attributes));
    exists = false;
  }
  if (!exists) {
    // NOTE: made without an owner, which only a token that may own for the
    // administrators can give it; the reset below gives it where it can.
    const SecurityDescriptor descriptor = DescriptorOf(kNewFolderSecurity);
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    if (!::CreateDirectoryW(folder.c_str(), &security)) throw IoError(static_cast<int>(::GetLastError()));
  }
  return !exists;
}

void ResetStateFolderAccess(const WideText& folder, GuardLog& log) {
  const SecurityDescriptor descriptor = DescriptorOf(kFolderSecurity);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL access = nullptr;
  PSID owner = nullptr;
  ::GetSecurityDescriptorDacl(descriptor.get(), &present, &access, &defaulted);
  ::GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted);
  const DWORD reset = ::SetNamedSecurityInfoW(
      const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
      access, nullptr);
  if (reset != ERROR_SUCCESS) {
    log.Failure("the state folder " + Utf8Of(folder) + " keeps its access list: " + SystemErrorText(reset));
  }
}

}  // namespace daylimit::win32
