// %ProgramData%\daylimit\web: full control for SYSTEM and the
// administrators, read for the page's service (NT SERVICE\daylimit-web),
// nothing handed down from %ProgramData%, where users may add; cert.pem
// may also be read by the users, key.pem by nobody else.
// NOTE: Wine keeps little of a file's security; the tests under Wine show
// the files made and read, not that a user is shut out.
#include "web/tls/certificate_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <memory>

#include "platform/win32/service_sid_win32.h"
#include "platform/win32/wide_text.h"

namespace daylimit {

namespace {

struct LocalMemory {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalMemory>;

[[noreturn]] void ThrowLastError() { throw IoError(static_cast<int>(::GetLastError())); }

SecurityDescriptor DescriptorOf(const std::string& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(WideFromUtf8(sddl).c_str(), SDDL_REVISION_1,
                                                               &descriptor, nullptr)) {
    ThrowLastError();
  }
  return SecurityDescriptor(descriptor);
}

std::string FolderSecurity() {
  return "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;" + win32::ServiceSidText(win32::kWebServiceName) + ")";
}
std::string FileSecurity(bool users_may_read) {
  std::string sddl = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + win32::ServiceSidText(win32::kWebServiceName) + ")";
  if (users_may_read) sddl += "(A;;FR;;;BU)";
  return sddl;
}

void MakeFolder(const WideText& folder) {
  const SecurityDescriptor descriptor = DescriptorOf(FolderSecurity());
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
  if (!::CreateDirectoryW(folder.c_str(), &security)) {
    if (::GetLastError() != ERROR_ALREADY_EXISTS) ThrowLastError();
    // There already: a folder of its own, not a reparse point that leads
    // elsewhere, and given this access list again.
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) ThrowLastError();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      throw IoError(IoError::kAccessDenied);
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL access = nullptr;
    ::GetSecurityDescriptorDacl(descriptor.get(), &present, &access, &defaulted);
    const DWORD reset = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                nullptr, nullptr, access, nullptr);
    if (reset != ERROR_SUCCESS) throw IoError(static_cast<int>(reset));
  }
}

// Through a temporary beside it, made with its access list, and a rename:
// the server never reads half a file.
void WriteFile(const std::string& path, const std::string& text, bool users_may_read) {
  const WideText target = WideFromAnsi(path);
  const WideText temporary = WideFromAnsi(path + ".new");
  ::DeleteFileW(temporary.c_str());
  const SecurityDescriptor descriptor = DescriptorOf(FileSecurity(users_may_read));
  SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
  HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError();
  DWORD wrote = 0;
  bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
            wrote == text.size() && ::FlushFileBuffers(file);
  DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (ok && !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = ::GetLastError();
  }
  if (!ok) {
    ::DeleteFileW(temporary.c_str());
    throw IoError(static_cast<int>(error));
  }
}

bool ReadFileIfThere(const std::string& path, std::string& text) {
  HANDLE file = ::CreateFileW(WideFromAnsi(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    throw IoError(static_cast<int>(error));
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      throw IoError(static_cast<int>(error));
    }
    if (got == 0) break;
    text.append(buffer, got);
    // A certificate and a key are a few hundred bytes.
    if (text.size() > 64 * 1024) {
      ::CloseHandle(file);
      throw IoError(IoError::kAccessDenied);
    }
  }
  ::CloseHandle(file);
  return true;
}

}  // namespace

std::string DefaultCertificateFolder() {
  wchar_t common[MAX_PATH] = {};
  if (::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common) != S_OK) {
    ::GetEnvironmentVariableW(L"ProgramData", common, MAX_PATH);
  }
  return AnsiFromWide(common) + "\\daylimit\\web";
}

void WriteCertificateFolder(const std::string& folder, const CertificatePem& pem) {
  MakeFolder(WideFromAnsi(folder));
  const CertificatePaths paths = CertificatePathsIn(folder);
  WriteFile(paths.key, pem.key, false);
  WriteFile(paths.certificate, pem.certificate, true);
}

bool ReadCertificateFolderIfThere(const std::string& folder, CertificatePem& pem) {
  const CertificatePaths paths = CertificatePathsIn(folder);
  return ReadFileIfThere(paths.certificate, pem.certificate) && ReadFileIfThere(paths.key, pem.key);
}

}  // namespace daylimit
