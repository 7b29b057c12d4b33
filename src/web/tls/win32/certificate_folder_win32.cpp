// %ProgramData%\daylimit\web: full control for SYSTEM and the
// administrators, reading for the page's service account
// (NT SERVICE\daylimit-web) and nobody else; nothing inherited from
// %ProgramData%, where users may add.
// NOTE: Wine keeps little of a file's security; the access list is set
// there but binds nobody.
#include "web/tls/certificate_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <openssl/evp.h>

#include <memory>

#include "platform/win32/wide_text.h"

namespace daylimit {

namespace {

[[noreturn]] void ThrowLastError() { throw IoError(static_cast<int>(::GetLastError())); }

// A service's virtual account has a SID made from its name alone:
// S-1-5-80- and the SHA-1 of the upper-case name in UTF-16LE, as five
// little-endian numbers. So the folder can name it before the service is
// installed. (For TrustedInstaller this gives the well-known
// S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464.)
std::string ServiceSid(const char* name) {
  std::string bytes;
  for (const char* c = name; *c != 0; ++c) {
    bytes += *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
    bytes += '\0';
  }
  unsigned char digest[20];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1 || length != 20) {
    throw TlsError("SHA-1 of the service's name");
  }
  std::string sid = "S-1-5-80";
  for (int i = 0; i < 5; ++i) {
    unsigned long part = digest[4 * i] | (digest[4 * i + 1] << 8) | (digest[4 * i + 2] << 16) |
                         (static_cast<unsigned long>(digest[4 * i + 3]) << 24);
    sid += "-" + std::to_string(part);
  }
  return sid;
}

struct LocalMemory {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

void Protect(const WideText& folder) {
  std::string sddl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;" + ServiceSid("daylimit-web") + ")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(WideFromUtf8(sddl).c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    ThrowLastError();
  }
  std::unique_ptr<void, LocalMemory> owned(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) ThrowLastError();
  DWORD error = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr);
  if (error != ERROR_SUCCESS) throw IoError(static_cast<int>(error));
}

void WriteFile(const std::string& path, const std::string& text) {
  WideText temporary = WideFromUtf8(path + ".new");
  HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowLastError();
  DWORD wrote = 0;
  bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) && wrote == text.size() &&
            ::FlushFileBuffers(file);
  DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (ok && !::MoveFileExW(temporary.c_str(), WideFromUtf8(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = ::GetLastError();
  }
  if (!ok) {
    ::DeleteFileW(temporary.c_str());
    throw IoError(static_cast<int>(error));
  }
}

bool ReadFileIfThere(const std::string& path, std::string& text) {
  HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    throw IoError(static_cast<int>(error));
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      DWORD error = ::GetLastError();
      ::CloseHandle(file);
      throw IoError(static_cast<int>(error));
    }
    if (got == 0) break;
    text.append(buffer, got);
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
  return Utf8FromWide(common) + "\\daylimit\\web";
}

void WriteCertificateFolder(const std::string& folder, const CertificatePem& pem) {
  WideText wide = WideFromUtf8(folder);
  if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) ThrowLastError();
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) ThrowLastError();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw IoError(IoError::kAccessDenied);
  }
  Protect(wide);
  CertificatePaths paths = CertificatePathsIn(folder);
  WriteFile(paths.key, pem.key);
  WriteFile(paths.certificate, pem.certificate);
}

bool ReadCertificateFolderIfThere(const std::string& folder, CertificatePem& pem) {
  CertificatePaths paths = CertificatePathsIn(folder);
  return ReadFileIfThere(paths.certificate, pem.certificate) && ReadFileIfThere(paths.key, pem.key);
}

}  // namespace daylimit
