// The tests' build's sessions: Wine has none, so the test writes them in
// sessions.txt beside the exe, a line "<id> <account> <active> <locked>"
// each (0 or 1; the account UTF-8, without blanks), read again at every
// look. A log-off is written down as "logoff <id> <account>" in
// session-logoffs.txt and takes the session's line out of the table, as the
// system would end it; when logoff-refusal.txt is there, each log-off fails
// with the system error code it holds instead. The administrators are the
// accounts named in administrators.txt, one a line. While
// sessions-refusal.txt is there, the table cannot be read: the list fails
// with the system error code it holds, and the console's user is the one of
// console-user.txt, "<id> <account>" (none while that is missing). The
// accounts of accounts.txt, one a line, are the computer's beside the
// system's. Nothing here reaches the system's sessions, and the product's
// exe is linked without this file.
#include <windows.h>

#include <set>
#include <sstream>

#include "guard/win32/account_lookup_win32.h"
#include "guard/win32/account_name_win32.h"
#include "guard/win32/recording_files_win32.h"
#include "guard/win32/system_error_text_win32.h"
#include "guard/win32/user_sessions_win32.h"
#include "usage/errors.h"
#include "usage/integer_text.h"

namespace daylimit::win32 {

namespace {

// The whole file; empty when it is missing.
std::string ReadAll(const WideText& name) {
  const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {};
    throw IoError(static_cast<int>(error));
  }
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

bool Flag(const std::string& text, const std::string& line) {
  if (text != "0" && text != "1") throw Error("sessions.txt: not 0 or 1 in \"" + line + "\"");
  return text == "1";
}

// The table's sessions, each with its line as the file has it.
std::vector<std::pair<UserSession, std::string>> ReadTable() {
  std::vector<std::pair<UserSession, std::string>> table;
  std::istringstream lines(ReadAll(SessionTableFile()));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string id, active, locked, extra;
    UserSession session;
    if (!(fields >> id)) continue;  // a blank line
    if (!(fields >> session.account >> active >> locked) || (fields >> extra)) {
      throw Error("sessions.txt: not \"<id> <account> <active> <locked>\": \"" + line + "\"");
    }
    session.id = IntegerText(ReadIntegerText(id));
    session.on_seat = true;
    session.active = Flag(active, line);
    session.locked = Flag(locked, line);
    table.emplace_back(session, line);
  }
  return table;
}

// The table without the session, written whole and renamed over the old.
void TakeOut(const std::string& id) {
  std::string kept;
  for (const auto& [session, line] : ReadTable()) {
    if (session.id != id) kept += line + "\n";
  }
  WideText temporary = SessionTableFile();
  temporary += L".new";
  const HANDLE file =
      ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw IoError(static_cast<int>(::GetLastError()));
  DWORD wrote = 0;
  const bool written = ::WriteFile(file, kept.data(), static_cast<DWORD>(kept.size()), &wrote, nullptr);
  ::CloseHandle(file);
  if (!written || !::MoveFileExW(temporary.c_str(), SessionTableFile().c_str(), MOVEFILE_REPLACE_EXISTING)) {
    throw IoError(static_cast<int>(::GetLastError()));
  }
}

}  // namespace

std::vector<UserSession> SessionsWithAUser() {
  const std::string refusal = ReadAll(BesideExe(L"sessions-refusal.txt"));
  if (!refusal.empty()) {
    throw Error(SystemErrorText(static_cast<std::uint32_t>(ReadIntegerText(refusal.substr(0, refusal.find_first_of("\r\n"))))));
  }
  std::vector<UserSession> sessions;
  for (const auto& [session, line] : ReadTable()) sessions.push_back(session);
  return sessions;
}

std::string UserOfSession(std::uint32_t session) {
  const std::string id = IntegerText(static_cast<std::int32_t>(session));
  for (const auto& [listed, line] : ReadTable())
    if (listed.id == id) return listed.account;
  return {};
}

std::uint32_t LogOffSession(std::uint32_t session, const std::string& account) {
  const std::string id = IntegerText(static_cast<std::int32_t>(session));
  Append(BesideExe(L"session-logoffs.txt"), "logoff " + id + " " + account + "\n");
  const std::string refusal = ReadAll(BesideExe(L"logoff-refusal.txt"));
  if (!refusal.empty()) return static_cast<std::uint32_t>(ReadIntegerText(refusal.substr(0, refusal.find_first_of("\r\n"))));
  TakeOut(id);
  return NO_ERROR;
}

std::optional<UserSession> ConsoleUserSession() {
  std::istringstream fields(ReadAll(BesideExe(L"console-user.txt")));
  UserSession session;
  std::string id;
  if (!(fields >> id >> session.account)) return std::nullopt;
  session.id = IntegerText(ReadIntegerText(id));
  session.on_seat = true;
  session.active = true;
  return session;
}

bool AdministratorSession(std::uint32_t session) {
  const std::string id = IntegerText(static_cast<std::int32_t>(session));
  std::istringstream names(ReadAll(BesideExe(L"administrators.txt")));
  std::set<std::string> administrators;
  for (std::string name; names >> name;) administrators.insert(name);
  for (const auto& [listed, line] : ReadTable())
    if (listed.id == id) return administrators.count(listed.account) > 0;
  return false;
}

WideText SessionTableFile() { return BesideExe(L"sessions.txt"); }

AccountDirectory ThisComputersAccounts() {
  const auto listed = [] {
    std::istringstream lines(ReadAll(BesideExe(L"accounts.txt")));
    std::vector<std::string> names;
    for (std::string name; lines >> name;) names.push_back(name);
    return names;
  };
  const AccountDirectory system = Win32AccountDirectory();
  return {[system, listed](const std::string& name) -> std::optional<std::string> {
            for (const std::string& account : listed()) {
              if (AccountNameKey(account) == AccountNameKey(name)) return "listed " + AccountNameKey(account);
            }
            return system.find(name);
          },
          [system, listed] {
            std::vector<std::string> names = system.names();
            for (const std::string& account : listed()) names.push_back(account);
            return names;
          }};
}

}  // namespace daylimit::win32
