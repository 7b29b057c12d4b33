// The tests' build's processes: Wine runs every program as one user, so the
// test writes the accounts' processes in processes.txt beside the exe, a line
// "<pid> <account> <session>" each, read again at every look. An end is
// written down as "end <pid> <account>" in process-ends.txt and takes the
// line out of the table, as the system would end the process. Nothing here
// reaches the system's processes, and the product's exe is linked without
// this file.
#include <windows.h>

#include <set>
#include <sstream>
#include <string>

#include "guard/win32/account_processes_win32.h"
#include "guard/win32/recording_files_win32.h"
#include "usage/errors.h"
#include "usage/integer_text.h"

namespace daylimit::win32 {

namespace {

std::string ReadTable() { return ReadBesideExe(L"processes.txt"); }

void WriteTable(const std::string& bytes) {
  const HANDLE file = ::CreateFileW(BesideExe(L"processes.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw IoError(static_cast<int>(::GetLastError()));
  DWORD wrote = 0;
  const bool written = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  ::CloseHandle(file);
  if (!written) throw IoError(static_cast<int>(::GetLastError()));
}

}  // namespace

// The account's name as the table has it: the host matched the sessions in
// any case already; the table's test names are exact.
ProcessesEnded EndProcessesOutside(const std::string& account, const std::set<std::uint32_t>& sessions) {
  std::istringstream lines(ReadTable());
  std::string kept;
  ProcessesEnded result;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string pid, owner, session;
    if (!(fields >> pid >> owner >> session)) continue;
    if (owner == account && sessions.count(static_cast<std::uint32_t>(ReadIntegerText(session))) == 0) {
      Append(BesideExe(L"process-ends.txt"), "end " + pid + " " + owner + "\n");
      ++result.ended;
      continue;
    }
    kept += line + "\n";
  }
  if (result.ended > 0) WriteTable(kept);
  return result;
}

std::vector<std::string> AccountsRunningOutside(const std::vector<UserSession>& sessions) {
  std::istringstream lines(ReadTable());
  std::set<std::string> found;
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string pid, owner, session;
    if (!(fields >> pid >> owner >> session)) continue;
    bool own = false;
    for (const UserSession& listed : sessions) own = own || (listed.id == session && listed.account == owner);
    if (!own && found.insert(owner).second) names.push_back(owner);
  }
  return names;
}

}  // namespace daylimit::win32
