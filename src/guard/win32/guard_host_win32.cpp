#include "guard/win32/guard_host_win32.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>

#include "guard/files/grant.h"
#include "guard/cli/guard_texts.h"
#include "guard/engine/warning_schedule.h"
#include "guard/time/calendar.h"
#include "guard/win32/account_lookup_win32.h"
#include "guard/win32/boot_id_win32.h"
#include "guard/win32/power_off_request_win32.h"
#include "guard/win32/state_folder_win32.h"
#include "guard/win32/system_error_text_win32.h"
#include "guard/win32/user_sessions_win32.h"
#include "guard/win32/zone_win32.h"
#include "usage/errors.h"
#include "usage/integer_text.h"

namespace daylimit::win32 {

namespace {

constexpr wchar_t kEventSource[] = L"daylimit-guard";
// The message of event 1 is its one string (guard_messages.mc).
constexpr DWORD kTextEvent = 1;

WideText FolderOf(const WideText& path) {
  const std::wstring_view whole(path.c_str(), path.size());
  const std::size_t slash = whole.find_last_of(L"\\/");
  return WideText(slash == std::wstring_view::npos ? std::wstring_view(L".") : whole.substr(0, slash));
}

// One account by its SID however its name is spelt; a name the system
// does not know, in any case, non-ASCII letters too.
bool SameAccount(const std::string& a, const std::string& b) { return AccountKeyWin32(a) == AccountKeyWin32(b); }

std::vector<UserSession> SessionsOf(const std::string& account) {
  std::vector<UserSession> sessions = SessionsWithAUser();
  sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                [&](const UserSession& session) { return !SameAccount(session.account, account); }),
                 sessions.end());
  return sessions;
}

}  // namespace

std::string GuardHostWin32::AccountKey(const std::string& name) const { return AccountKeyWin32(name); }

std::optional<std::string> GuardHostWin32::FindAccount(const std::string& name) { return AccountSidOf(name); }

std::vector<std::string> GuardHostWin32::AccountNames() { return LocalAccountNames(); }

GuardHostWin32::GuardHostWin32(const std::string& state_folder, HANDLE stop, bool to_console,
                               LastPublished* last_published, HANDLE sessions_changed)
    : state_folder_(WideFromAnsi(state_folder)),
      stop_(stop),
      to_console_(to_console),
      event_source_(::RegisterEventSourceW(nullptr, kEventSource)),
      sessions_changed_(sessions_changed),
      session_table_(SessionTableFile()),
      last_published_(last_published) {
  if (!session_table_.empty()) FileChanged(session_table_, table_seen_);
}

GuardHostWin32::~GuardHostWin32() {
  if (event_source_) ::DeregisterEventSource(event_source_);
  if (changes_ != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(changes_);
  if (rules_changes_ != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(rules_changes_);
  if (table_changes_ != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(table_changes_);
}

void GuardHostWin32::WatchRules(const std::string& rules_path) {
  const std::size_t slash = rules_path.find_last_of("\\/");
  rules_path_ = WideFromAnsi(rules_path);
  rules_folder_ = WideFromAnsi(slash == std::string::npos ? std::string(".") : rules_path.substr(0, slash));
  FileChanged(rules_path_, rules_seen_);
}

void GuardHostWin32::Write(WORD type, const std::string& line) {
  if (event_source_) {
    const WideText text = WideFromUtf8(line);
    const wchar_t* strings[] = {text.c_str()};
    ::ReportEventW(event_source_, type, 0, kTextEvent, nullptr, 1, 0, strings, nullptr);
  }
  // NOTE: Wine's event log records nothing; the foreground copy on standard
  // error is what a parent watching it, and the tests, read.
  if (to_console_) std::fprintf(stderr, "daylimit-guard: %s\n", line.c_str());
}

void GuardHostWin32::MakeStateFolder() {
  if (RefuseOrMakeStateFolder(state_folder_, *this) || !access_reset_) {
    ResetStateFolderAccess(state_folder_, *this);
    access_reset_ = true;
  }
}

// The folder's notification tells of any change in it, the guard's own
// saves too: only a change of grant.txt ends the wait. The verb writes
// grant.txt in steps (the file, a temporary one, the rename), so after any
// change the file is looked at again a second later.
// NOTE: under Wine a grant was now and then taken only at the next minute,
// the rename that follows the temporary file at once left unsignalled;
// the second look catches such a change within the two seconds promised.
bool GuardHostWin32::WaitForStop(std::uint32_t milliseconds) {
  constexpr ULONGLONG kLookAgainMilliseconds = 1000;
  if (changes_ == INVALID_HANDLE_VALUE) {
    changes_ = ::FindFirstChangeNotificationW(state_folder_.c_str(), FALSE,
                                              FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
  }
  if (rules_changes_ == INVALID_HANDLE_VALUE && !rules_folder_.empty()) {
    rules_changes_ = ::FindFirstChangeNotificationW(rules_folder_.c_str(), FALSE,
                                                    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
  }
  if (table_changes_ == INVALID_HANDLE_VALUE && !session_table_.empty()) {
    table_changes_ = ::FindFirstChangeNotificationW(FolderOf(session_table_).c_str(), FALSE,
                                                    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
  }
  // A change of the sessions is counted from at once; no second look needed.
  if (SessionTableChanged()) return false;
  // A grant written while the last tick ran is read at once. A step that a
  // change woke is followed by another a second later: its read may have met
  // grant.txt still held by the verb writing it (error 32), and the file
  // changes no more after that.
  if (GrantChanged()) {
    grant_read_again_ = true;
    return false;
  }
  if (grant_read_again_) milliseconds = std::min<std::uint32_t>(milliseconds, kLookAgainMilliseconds);
  grant_read_again_ = false;
  const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
  ULONGLONG look_again = 0;  // none
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return false;
    const ULONGLONG until = look_again != 0 && look_again < deadline ? look_again : deadline;
    const DWORD left = now >= until ? 0 : static_cast<DWORD>(until - now);
    HANDLE handles[5] = {stop_};
    DWORD count = 1;
    if (sessions_changed_) handles[count++] = sessions_changed_;
    const DWORD first_watched = count;
    HANDLE* watched[3] = {};
    for (HANDLE* notification : {&changes_, &rules_changes_, &table_changes_}) {
      if (*notification == INVALID_HANDLE_VALUE) continue;
      watched[count - first_watched] = notification;
      handles[count++] = *notification;
    }
    const DWORD got = ::WaitForMultipleObjects(count, handles, FALSE, left);
    if (got == WAIT_OBJECT_0) return true;
    if (sessions_changed_ && got == WAIT_OBJECT_0 + 1) return false;
    if (got >= WAIT_OBJECT_0 + first_watched && got < WAIT_OBJECT_0 + count) {
      HANDLE& notification = *watched[got - WAIT_OBJECT_0 - first_watched];
      if (!::FindNextChangeNotification(notification)) {
        ::FindCloseChangeNotification(notification);
        notification = INVALID_HANDLE_VALUE;
      }
      look_again = ::GetTickCount64() + kLookAgainMilliseconds;
    } else if (got == WAIT_TIMEOUT) {
      look_again = 0;
    } else {
      return false;  // a failed wait: the loop's next tick comes a step early
    }
    if (SessionTableChanged()) return false;
    if (GrantChanged()) {
      grant_read_again_ = true;
      return false;
    }
  }
}

// Its size and when it was last written: a read of it changes neither.
bool GuardHostWin32::GrantChanged() {
  // grant.txt and each account's grant-NAME.txt: their names, sizes and
  // times of writing, as one text to compare with the last look's.
  WideText pattern = state_folder_;
  pattern += L"\\grant*.txt";
  std::string grants;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      grants += Utf8FromWide(found.cFileName) + "|" + std::to_string(found.nFileSizeLow) + "|" +
                std::to_string(found.ftLastWriteTime.dwLowDateTime) + "|" +
                std::to_string(found.ftLastWriteTime.dwHighDateTime) + "\n";
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  const bool grant_changed = grants != grants_seen_;
  grants_seen_ = grants;
  const bool rules_changed = !rules_path_.empty() && FileChanged(rules_path_, rules_seen_);
  return grant_changed || rules_changed;
}

bool GuardHostWin32::SessionTableChanged() {
  return !session_table_.empty() && FileChanged(session_table_, table_seen_);
}

bool GuardHostWin32::FileChanged(const WideText& path, WIN32_FILE_ATTRIBUTE_DATA& seen) {
  WIN32_FILE_ATTRIBUTE_DATA now{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &now)) now = {};
  const bool changed = now.dwFileAttributes != seen.dwFileAttributes || now.nFileSizeLow != seen.nFileSizeLow ||
                       now.nFileSizeHigh != seen.nFileSizeHigh ||
                       ::CompareFileTime(&now.ftLastWriteTime, &seen.ftLastWriteTime) != 0;
  seen = now;
  return changed;
}

GuardTime GuardHostWin32::LocalTime() {
  if (!zone_) zone_ = GuardZoneRules(*this);
  GuardTime time = GuardTimeAt(*zone_, UtcSecondsNow());
  // Goes on while the computer sleeps, and no one sets it.
  time.elapsed_milliseconds = static_cast<std::int64_t>(::GetTickCount64());
  time.day_switch = SwitchOfDay(time.utc_seconds, time.seconds_into_day, [this](std::int64_t utc) {
    const GuardTime then = GuardTimeAt(*zone_, utc);
    return DayNumber(then.date) * 86400 + then.seconds_into_day - utc;
  });
  return time;
}

std::string GuardHostWin32::BootId() { return BootIdNow(); }

// While any shutdown is pending, however far off (a user's own, scheduled
// first: a standard user holds the privilege), the system refuses every
// other request, the forced one too (ERROR_SHUTDOWN_IS_SCHEDULED). So the
// forced request first aborts whatever is pending, as SYSTEM may, and a
// warned one refused so aborts it and asks again. A shutdown already under
// way (ERROR_SHUTDOWN_IN_PROGRESS) is what was asked for.
void GuardHostWin32::RequestPowerOff(const PowerOffRequest& request) {
  // An abort that finds nothing pending, or fails, decides nothing: the
  // request's own answer says whether the computer will go off.
  std::uint32_t aborted = request.forced ? AbortPendingShutdown() : NO_ERROR;
  std::uint32_t answer = InitiatePowerOff(request);
  if (answer == kShutdownIsScheduled) {
    aborted = AbortPendingShutdown();
    answer = InitiatePowerOff(request);
  }
  if (answer == NO_ERROR || answer == ERROR_SHUTDOWN_IN_PROGRESS) return;
  std::string text = SystemErrorText(answer);
  if (aborted != NO_ERROR && aborted != ERROR_NO_SHUTDOWN_IN_PROGRESS) {
    text += "; the pending shutdown could not be aborted: " + SystemErrorText(aborted);
  }
  throw Error(text);
}

void GuardHostWin32::CancelPowerOff() { win32::CancelPowerOff(); }

void GuardHostWin32::Publish(const std::string& name, const std::string& bytes) {
  if (last_published_) last_published_->Keep(name, bytes);
  std::unique_ptr<PublishedFileWriter>& writer = writers_[name];
  if (!writer) writer = std::make_unique<PublishedFileWriter>(name);
  writer->WriteWithin(bytes, kPublishWaitMilliseconds);
}

void GuardHostWin32::Notify(const GuardNotice& notice, const std::string& text) {
  // Gone by itself after two minutes; the last stays until the end comes.
  SendSessionMessage(kNoticeTitle, text, notice.last ? 60 : 120);
}

std::vector<UserSession> GuardHostWin32::Sessions() { return SessionsWithAUser(); }

void GuardHostWin32::EndSessions(const std::string& account) {
  std::string refused;
  for (const UserSession& session : SessionsOf(account)) {
    const std::uint32_t answer = LogOffSession(static_cast<std::uint32_t>(ReadIntegerText(session.id)), session.account);
    if (answer != NO_ERROR && refused.empty()) refused = "session " + session.id + ": " + SystemErrorText(answer);
  }
  if (!refused.empty()) throw Error(refused);
}

// To each of the account's sessions as Notify tells every session; only an
// active one can show it.
void GuardHostWin32::NotifyAccount(const std::string& account, const GuardNotice& notice, const std::string& text) {
  // The end, and a log-in refused, stay until the log-off comes.
  const std::uint32_t seconds = notice.last || !notice.kind.empty() ? 60 : 120;
  std::string failure;
  for (const UserSession& session : SessionsOf(account)) {
    if (!session.active) continue;
    try {
      SendSessionMessage(kNoticeTitle, text, seconds, static_cast<std::uint32_t>(ReadIntegerText(session.id)));
    } catch (const Error& error) {
      if (failure.empty()) failure = "session " + session.id + ": " + error.what();
    }
  }
  if (!failure.empty()) throw Error(failure);
}

std::optional<std::string> GuardHostWin32::ReadFirstLineWithin(const std::string& name,
                                                               std::uint32_t wait_milliseconds) {
  return conf_reader_.ReadWithin(name, wait_milliseconds);
}

std::optional<std::string> GuardHostWin32::ReadWholeWithin(const std::string& name, std::uint32_t wait_milliseconds) {
  std::unique_ptr<FirstLineReader>& reader = whole_readers_[name];
  if (!reader) reader = std::make_unique<FirstLineReader>(true);
  return reader->ReadWithin(name, wait_milliseconds);
}

GuardOptions DefaultGuardOptions() {
  wchar_t common[MAX_PATH] = {};
  if (::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common) != S_OK) {
    ::GetEnvironmentVariableW(L"ProgramData", common, MAX_PATH);
  }
  const std::string data = AnsiFromWide(common) + "\\daylimit";
  GuardOptions options;
  options.conf_path = data + "\\conf.dat";
  options.state_folder = data + "\\guard";
  options.public_folder = data;
  return options;
}

}  // namespace daylimit::win32
