#include "guard/win32/guard_host_win32.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "guard/engine/end_actions.h"
#include "guard/files/grant.h"
#include "guard/files/guard_texts.h"
#include "guard/engine/notice_choice.h"
#include "guard/files/guard_status.h"
#include "guard/engine/warning_schedule.h"
#include "guard/time/calendar.h"
#include "guard/win32/account_lookup_win32.h"
#include "guard/win32/account_processes_win32.h"
#include "guard/win32/boot_id_win32.h"
#include "guard/win32/power_off_request_win32.h"
#include "guard/win32/session_questions_win32.h"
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

std::uint32_t SessionNumber(const UserSession& session) {
  return static_cast<std::uint32_t>(ReadIntegerText(session.id));
}

// A session told its end this long ago is due its log-off; the guard's
// step and this clock may differ by a tick.
constexpr ULONGLONG kGraceMilliseconds = SessionsEnd::kGraceMilliseconds - 1000;

}  // namespace

std::vector<UserSession> GuardHostWin32::SessionsOf(const std::string& account) {
  std::vector<UserSession> sessions = ReadSessions();
  sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                [&](const UserSession& session) { return !SameAccount(session.account, account); }),
                 sessions.end());
  return sessions;
}

// Safe Mode may run without the terminal services, and any query may fail:
// a list that cannot be had must not let the limited account off. The
// console's session and its user are known without them, and count.
std::vector<UserSession> GuardHostWin32::ReadSessions() {
  try {
    std::vector<UserSession> sessions = SessionsWithAUser();
    if (sessions_unread_) Info("the users' sessions can be read again");
    sessions_unread_ = false;
    return sessions;
  } catch (const Error& error) {
    const std::optional<UserSession> console = ConsoleUserSession();  // throws when it cannot tell
    if (!sessions_unread_) {
      Failure("the users' sessions cannot be read: " + std::string(error.what()) +
              (console ? "; the console's user " + console->account + " counts as in use while there"
                       : "; the console has no user"));
    }
    sessions_unread_ = true;
    if (!console) return {};
    return {*console};
  }
}

std::string GuardHostWin32::AccountKey(const std::string& name) const { return AccountKeyWin32(name); }

std::optional<std::string> GuardHostWin32::FindAccount(const std::string& name) {
  return ThisComputersAccounts().find(name);
}

std::vector<std::string> GuardHostWin32::AccountNames() { return ThisComputersAccounts().names(); }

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

void LogOnNotices::Add(DWORD session) {
  ::EnterCriticalSection(&lock_);
  sessions_.push_back(session);
  ::LeaveCriticalSection(&lock_);
}

std::vector<DWORD> LogOnNotices::Take() {
  ::EnterCriticalSection(&lock_);
  std::vector<DWORD> sessions;
  sessions.swap(sessions_);
  ::LeaveCriticalSection(&lock_);
  return sessions;
}

void GuardHostWin32::AnswerLogOns(LogOnNotices& log_ons, const std::string& status_name) {
  log_ons_ = &log_ons;
  log_on_status_ = status_name;
}

// Never fails the wait: the status may not be published yet, the session
// gone.
void GuardHostWin32::TellLogOns() {
  if (!log_ons_ || !last_published_) return;
  for (const DWORD session : log_ons_->Take()) {
    try {
      const std::optional<GuardStatus> status = ParseGuardStatus(last_published_->Of(log_on_status_));
      if (const std::optional<NoticeToShow> notice = NoticeAtLogOn(status, UtcSecondsNow())) {
        // A warning like the loop's, and so it asks as they do.
        Show(Notice{notice->text, notice->last ? 60u : 120u, false, true}, session);
      }
    } catch (const std::exception&) {
    }
  }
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
  // The log-ons the last wake was for, after the step that counted them.
  TellLogOns();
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
// warned one refused so aborts it and asks again.
// A shutdown a user started himself with a document unsaved stays under way
// on the "apps are preventing shutdown" screen until the console's user
// cancels it (ERROR_SHUTDOWN_IN_PROGRESS), and no abort reaches it; a user's
// loop of far-off shutdowns may win the gap between the abort and the
// request again. Either is not the guard's shutdown: a refusal, thrown as
// PowerOffHeld so that the guard asks again within seconds. The forced
// request so held logs the standard users' sessions off, their programs
// with them (the one that holds the shutdown among them), and asks again;
// an administrator's session stays for the power-off itself to close.
void GuardHostWin32::RequestPowerOff(const PowerOffRequest& request) {
  // An abort that finds nothing pending, or fails, decides nothing: the
  // request's own answer says whether the computer will go off.
  std::uint32_t aborted = request.forced ? AbortPendingShutdown() : NO_ERROR;
  std::uint32_t answer = InitiatePowerOff(request);
  if (answer == kShutdownIsScheduled) {
    aborted = AbortPendingShutdown();
    answer = InitiatePowerOff(request);
  }
  const bool held = answer == ERROR_SHUTDOWN_IN_PROGRESS || answer == kShutdownIsScheduled;
  if (held && request.forced) {
    LogOffStandardUsers();
    answer = InitiatePowerOff(request);
  }
  if (answer == NO_ERROR) return;
  std::string text = SystemErrorText(answer);
  if (answer == ERROR_SHUTDOWN_IN_PROGRESS || answer == kShutdownIsScheduled) {
    throw PowerOffHeld(text + (answer == ERROR_SHUTDOWN_IN_PROGRESS ? ": a shutdown a user started is held open"
                                                                     : ": a user scheduled another at each abort"));
  }
  if (aborted != NO_ERROR && aborted != ERROR_NO_SHUTDOWN_IN_PROGRESS) {
    text += "; the pending shutdown could not be aborted: " + SystemErrorText(aborted);
  }
  throw Error(text);
}

// Forced: WTSLogoffSession asks no program whether it may close.
void GuardHostWin32::LogOffStandardUsers() {
  std::vector<UserSession> sessions;
  try {
    sessions = SessionsWithAUser();
  } catch (const Error& error) {
    Failure("the standard users' sessions could not be listed: " + std::string(error.what()));
    return;
  }
  for (const UserSession& session : sessions) {
    const std::uint32_t id = SessionNumber(session);
    if (AdministratorSession(id)) continue;
    const std::uint32_t answer = LogOffSession(id, session.account);
    if (answer == NO_ERROR) {
      Info("another shutdown holds the power-off: session " + session.id + " of " + session.account +
           " is logged off");
    } else {
      Failure("session " + session.id + " of " + session.account + " could not be logged off: " +
              SystemErrorText(answer));
    }
  }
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
  const Notice told{text, notice.last ? 60u : 120u, false, true};
  // Each session with a user is asked for its own; where none has one that
  // can be named, every session is told as before.
  if (questions_) {
    std::string failure;
    bool shown = false;
    for (const UserSession& session : ReadSessions()) {
      if (!session.active || session.outside) continue;
      try {
        Show(told, SessionNumber(session));
        shown = true;
      } catch (const Error& error) {
        if (failure.empty()) failure = "session " + session.id + ": " + error.what();
      }
    }
    if (shown) return;
    if (!failure.empty()) throw Error(failure);
  }
  SendSessionMessage(kNoticeTitle, text, told.seconds);
}

void GuardHostWin32::Show(const Notice& notice, std::uint32_t session) {
  if (notice.ask && questions_ && questions_->Ask(session, kNoticeTitle, notice.text, notice.seconds)) return;
  SendSessionMessage(kNoticeTitle, notice.text, notice.seconds, session);
}

// A session away when its account was told its end (or a log-in refused)
// is told once it is active again, at the first look after the switch
// (which wakes the guard).
std::vector<UserSession> GuardHostWin32::Sessions() {
  std::vector<UserSession> sessions = ReadSessions();
  for (auto& [key, end] : ends_) {
    for (const UserSession& session : sessions) {
      const auto owed = end.owed.find(session.id);
      if (!session.active || owed == end.owed.end()) continue;
      try {
        Tell(end, session, owed->second);
      } catch (const Error& error) {
        Failure("session " + session.id + " of " + session.account + ": the warning could not be sent: " +
                error.what());
      }
      if (owed->second.grace) {
        Info("session " + session.id + " of " + session.account + " is active again: told its end, logged off in " +
             IntegerText(static_cast<std::int32_t>(SessionsEnd::kGraceMilliseconds / 1000)) + " s");
      }
      end.owed.erase(owed);
    }
  }
  // What of an account runs outside its sessions keeps it there, to be
  // ended at its end: never its use.
  try {
    std::vector<UserSession> outside;
    for (const std::string& account : AccountsRunningOutside(sessions)) {
      UserSession processes;
      processes.id = "processes-" + account;
      processes.account = account;
      processes.outside = true;
      outside.push_back(std::move(processes));
    }
    processes_failure_.Succeeded();
    sessions.insert(sessions.end(), outside.begin(), outside.end());
  } catch (const Error& error) {
    processes_failure_.Failed(error.what());
  }
  return sessions;
}

// The session's grace starts now; a refused log-in has none.
void GuardHostWin32::Tell(AccountEnd& end, const UserSession& session, const Notice& notice) {
  end.told[session.id] = ::GetTickCount64() - (notice.grace ? 0 : kGraceMilliseconds);
  Show(notice, SessionNumber(session));
}

// Only the sessions told their end a grace ago are logged off; one still
// owed it, or told since, is left for a later call.
void GuardHostWin32::EndSessions(const std::string& account) {
  const auto end = ends_.find(AccountKey(account));
  std::string refused;
  const std::vector<UserSession> sessions = SessionsOf(account);
  for (const UserSession& session : sessions) {
    if (end != ends_.end()) {
      if (end->second.owed.count(session.id)) continue;
      const auto told = end->second.told.find(session.id);
      if (told != end->second.told.end() && ::GetTickCount64() - told->second < kGraceMilliseconds) continue;
    }
    const std::uint32_t answer = LogOffSession(SessionNumber(session), session.account);
    if (answer != NO_ERROR && refused.empty()) refused = "session " + session.id + ": " + SystemErrorText(answer);
  }
  // Its scheduled tasks and whatever else runs as it elsewhere: the
  // processes in its own sessions go with their log-off, or stay for an
  // away session's grace.
  std::set<std::uint32_t> own;
  for (const UserSession& session : sessions) own.insert(SessionNumber(session));
  try {
    const ProcessesEnded outside = EndProcessesOutside(account, own);
    if (outside.ended > 0) {
      Info("account " + account + ": " + IntegerText(static_cast<std::int32_t>(outside.ended)) +
           " of its programs outside its sessions ended");
    }
    if (!outside.failure.empty() && refused.empty()) refused = outside.failure;
  } catch (const Error& error) {
    if (refused.empty()) refused = std::string("its programs outside its sessions: ") + error.what();
  }
  if (!refused.empty()) throw Error(refused);
}

void GuardHostWin32::EndCalledOff(const std::string& account) { ends_.erase(AccountKey(account)); }

// To each of the account's sessions as Notify tells every session; only an
// active one can show it. The end, and a log-in refused, are kept for a
// session away until it is active again.
void GuardHostWin32::NotifyAccount(const std::string& account, const GuardNotice& notice, const std::string& text) {
  // The end, and a log-in refused, stay until the log-off comes.
  const std::uint32_t seconds = notice.last || !notice.kind.empty() ? 60 : 120;
  AccountEnd* end = nullptr;
  if (notice.kind == kNoticeEnd) {
    end = &(ends_[AccountKey(account)] = AccountEnd{});
  } else if (notice.kind == kNoticeRefused) {
    end = &ends_[AccountKey(account)];
  }
  // A warning before the end, and the end, ask too: a request still open
  // at the end is the parent's to answer through the grace.
  const Notice told{text, seconds, notice.kind == kNoticeEnd, notice.kind.empty() || notice.kind == kNoticeEnd};
  std::string failure;
  for (const UserSession& session : SessionsOf(account)) {
    if (!session.active) {
      if (end && !end->told.count(session.id) && !end->owed.count(session.id)) {
        end->owed[session.id] = told;
        Info("session " + session.id + " of " + account + " is away: told " + (told.grace ? "its end" : "why") +
             " when it is active again");
      }
      continue;
    }
    try {
      if (end) {
        Tell(*end, session, told);
      } else {
        Show(told, SessionNumber(session));
      }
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
