// The guard's host on Windows: its log is the event log (its own source,
// daylimit-guard) and, in the foreground, standard error as well; its state
// folder belongs to SYSTEM and the administrators; a stop is an event that
// the service's control handler or the console's sets; its day is in the
// zone stored for it; conf.dat is read, and its status and notice written,
// on threads of their own. A change in its state folder (a parent's grant),
// or of the users' sessions, ends a wait early; its status goes to the data
// folder for Users to read, and its warnings to every session, or to an
// account's own.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "guard/engine/guard_host.h"
#include "guard/engine/first_line_reader.h"
#include "guard/cli/guard_options.h"
#include "guard/win32/published_file_win32.h"
#include "guard/time/zone_rules.h"
#include "platform/win32/wide_text.h"

namespace daylimit::win32 {

class SessionQuestions;

// The log-ons the service's control handler is told of, for the guard's
// thread to answer: the handler only notes the session and wakes the guard,
// and returns at once, as the service manager asks of it.
class LogOnNotices {
 public:
  LogOnNotices() { ::InitializeCriticalSection(&lock_); }
  ~LogOnNotices() { ::DeleteCriticalSection(&lock_); }
  LogOnNotices(const LogOnNotices&) = delete;
  LogOnNotices& operator=(const LogOnNotices&) = delete;

  void Add(DWORD session);
  std::vector<DWORD> Take();

 private:
  CRITICAL_SECTION lock_;
  std::vector<DWORD> sessions_;
};

class GuardHostWin32 : public GuardHost {
 public:
  // last_published, when given, is told of each file published: the
  // service's control handler reads the status from there. sessions_changed,
  // when given, is an auto-reset event set at each change of the sessions
  // (the service's control handler sets it).
  GuardHostWin32(const std::string& state_folder, HANDLE stop, bool to_console,
                 LastPublished* last_published = nullptr, HANDLE sessions_changed = nullptr);
  ~GuardHostWin32() override;
  GuardHostWin32(const GuardHostWin32&) = delete;
  GuardHostWin32& operator=(const GuardHostWin32&) = delete;

  void Info(const std::string& line) override { Write(EVENTLOG_INFORMATION_TYPE, line); }
  void Failure(const std::string& line) override { Write(EVENTLOG_ERROR_TYPE, line); }
  // Checks the folder at every call (each save); gives it its access list
  // at the first, and whenever it had to make it.
  void MakeStateFolder() override;
  bool WaitForStop(std::uint32_t milliseconds) override;
  // The guard's zone is read at the first call, and kept.
  GuardTime LocalTime() override;
  std::string BootId() override;
  // Clears whatever shutdown is pending first where that holds the request
  // back (power_off_request_win32.h does the asking); throws PowerOffHeld
  // for a shutdown a user holds open or schedules again, after the forced
  // request has logged the standard users' sessions off.
  void RequestPowerOff(const PowerOffRequest& request) override;
  void CancelPowerOff() override;
  // Waits for the write at most kPublishWaitMilliseconds, and not at all
  // while an earlier one of the same file has not answered.
  void Publish(const std::string& name, const std::string& bytes) override;
  static constexpr std::uint32_t kPublishWaitMilliseconds = 1000;
  // To each active session with a user, with the question while there are
  // questions; to every session where none has a user.
  void Notify(const GuardNotice& notice, const std::string& text) override;
  // The account's SID, however its name is spelt (account_lookup_win32.h);
  // a name the system does not know in upper case by the invariant table.
  std::string AccountKey(const std::string& name) const override;
  // LookupAccountNameW; the enabled local users by NetUserEnum.
  std::optional<std::string> FindAccount(const std::string& name) override;
  std::vector<std::string> AccountNames() override;
  // When they cannot be read, the console's session with its user, logged
  // once. A session switched away at its account's end is told the end
  // when it is active again. For each account whose processes run outside
  // its sessions (a scheduled task), one more entry that stands for them.
  std::vector<UserSession> Sessions() override;
  // An account's sessions are those whose user is the account by its SID
  // (or by its name in any case, for a name the system does not know). Asks
  // every session's log-off before it throws for the first one refused.
  // Once the end was told, only the sessions told it a grace ago are logged
  // off: one away then is told when it is active again, and ended a grace
  // after that. The account's processes outside its sessions (its scheduled
  // tasks) end at each call.
  void EndSessions(const std::string& account) override;
  void EndCalledOff(const std::string& account) override;
  void NotifyAccount(const std::string& account, const GuardNotice& notice, const std::string& text) override;
  std::optional<std::string> ReadFirstLineWithin(const std::string& name, std::uint32_t wait_milliseconds) override;
  std::optional<std::string> ReadWholeWithin(const std::string& name, std::uint32_t wait_milliseconds) override;
  // The warnings before an end, and an account's end, ask in each session
  // whether he wants more time (session_questions_win32.h), while questions
  // is set; none: they only tell, as the other notices do.
  void AskWith(SessionQuestions* questions) { questions_ = questions; }
  // A change of the parent's rules file ends a wait too, as a grant does.
  void WatchRules(const std::string& rules_path);
  // Each log-on noted there is told, at the next wait, how many minutes are
  // left when fewer than 15 are, from the status last published under
  // status_name (kept in last_published).
  void AnswerLogOns(LogOnNotices& log_ons, const std::string& status_name);

 private:
  // A notice for one session: the end, with its grace, or a log-in
  // refused, without.
  struct Notice {
    std::string text;
    std::uint32_t seconds = 60;
    bool grace = true;
    bool ask = false;  // with the question, where there are questions
  };
  // An account's end under way: when each of its sessions was told (tick
  // count, less the grace for a refused one), and what is owed to each that
  // was away.
  struct AccountEnd {
    std::map<std::string, ULONGLONG> told;
    std::map<std::string, Notice> owed;
  };
  void Write(WORD type, const std::string& line);
  void LogOffStandardUsers();
  void TellLogOns();
  std::vector<UserSession> ReadSessions();
  std::vector<UserSession> SessionsOf(const std::string& account);
  // Throws Error as SendSessionMessage does.
  void Tell(AccountEnd& end, const UserSession& session, const Notice& notice);
  // The notice in the one session, with the question when it asks and the
  // session has none open. Throws Error as SendSessionMessage does.
  void Show(const Notice& notice, std::uint32_t session);
  // True when grant.txt, or the rules, are not as they were at the last look.
  bool GrantChanged();
  // The same of the sessions' table, where there is one.
  bool SessionTableChanged();
  static bool FileChanged(const WideText& path, WIN32_FILE_ATTRIBUTE_DATA& seen);

  const WideText state_folder_;
  const HANDLE stop_;
  const bool to_console_;
  HANDLE event_source_;
  HANDLE changes_ = INVALID_HANDLE_VALUE;  // the state folder's change notification
  std::string grants_seen_;  // the grants at the last look
  bool grant_read_again_ = false;  // a step a second after a change, for a read it met held
  WideText rules_path_;
  WideText rules_folder_;
  HANDLE rules_changes_ = INVALID_HANDLE_VALUE;  // the rules' folder's
  WIN32_FILE_ATTRIBUTE_DATA rules_seen_{};
  const HANDLE sessions_changed_;
  const WideText session_table_;
  HANDLE table_changes_ = INVALID_HANDLE_VALUE;  // the table's folder's
  WIN32_FILE_ATTRIBUTE_DATA table_seen_{};
  bool access_reset_ = false;
  bool sessions_unread_ = false;  // the last read failed, and was logged
  std::map<std::string, AccountEnd> ends_;  // by the account's key
  FailureLog processes_failure_{*this, "the programs outside the users' sessions"};
  LastPublished* const last_published_;
  LogOnNotices* log_ons_ = nullptr;
  SessionQuestions* questions_ = nullptr;
  std::string log_on_status_;
  std::map<std::string, std::unique_ptr<PublishedFileWriter>> writers_;
  std::optional<ZoneRulesByYear> zone_;
  FirstLineReader conf_reader_;
  // One reader a file (the rules, an account's last status at a start), so
  // that a read one file holds up leaves the others' free.
  std::map<std::string, std::unique_ptr<FirstLineReader>> whole_readers_;
};

// conf.dat and the state folder in the data folder the installer makes:
// %ProgramData%\daylimit\conf.dat and %ProgramData%\daylimit\guard; the
// status for Users in the data folder itself.
GuardOptions DefaultGuardOptions();
inline constexpr PublicFileNames kPublicNames{"guard-status.txt", "guard-notice.txt"};

// The guard with record.txt in the state folder, until stop is set. Returns
// the process's exit code: 0 after a stop, non-zero when the guard cannot go
// on (logged). What it publishes is kept in last_published as well.
// sessions_changed as the host's; the log-ons noted in log_ons are answered
// on the guard's thread; the screen-off time in screen_off counts for no one
// (screen_off_win32.h).
class ScreenOffTime;
int RunGuardUntil(const GuardOptions& options, HANDLE stop, bool to_console, LastPublished* last_published = nullptr,
                  HANDLE sessions_changed = nullptr, LogOnNotices* log_ons = nullptr,
                  const ScreenOffTime* screen_off = nullptr);

}  // namespace daylimit::win32
