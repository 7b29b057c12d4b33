#include "guard/win32/session_questions_win32.h"

#include <windows.h>

#include <set>
#include <utility>

#include "guard/win32/power_off_request_win32.h"
#include "guard/win32/user_sessions_win32.h"
#include "usage/integer_text.h"

namespace daylimit::win32 {

namespace {

// NOTE: MinGW's win32 thread model has no std::mutex.
class Locked {
 public:
  explicit Locked(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
  ~Locked() { ::ReleaseSRWLockExclusive(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  SRWLOCK& lock_;
};

}  // namespace

// Shared with every box's thread, which may outlive the questions: after
// the stop a late Yes finds stopped and asks nothing.
struct SessionQuestions::State {
  SRWLOCK lock = SRWLOCK_INIT;
  bool stopped = false;
  std::set<std::uint32_t> open;  // the sessions whose box waits for its answer
  int running = 0;               // the boxes' threads not ended yet
  Yes yes;
  GuardLog* log = nullptr;
};

struct SessionQuestions::Box {
  std::shared_ptr<State> state;
  std::uint32_t session = 0;
  std::string title;
  std::string text;
  std::uint32_t seconds = 0;
};

SessionQuestions::SessionQuestions(Yes yes, GuardLog& log) : state_(std::make_shared<State>()) {
  state_->yes = std::move(yes);
  state_->log = &log;
}

SessionQuestions::~SessionQuestions() {
  const Locked locked(state_->lock);
  state_->stopped = true;
}

bool SessionQuestions::Ask(std::uint32_t session, const std::string& title, const std::string& text,
                           std::uint32_t seconds) {
  {
    const Locked locked(state_->lock);
    if (!state_->open.insert(session).second) return false;
    ++state_->running;
  }
  auto* box = new Box{state_, session, title, text, seconds};
  const HANDLE thread = ::CreateThread(nullptr, 0, BoxMain, box, 0, nullptr);
  if (!thread) {
    delete box;
    const Locked locked(state_->lock);
    state_->open.erase(session);
    --state_->running;
    return false;
  }
  ::CloseHandle(thread);
  return true;
}

bool SessionQuestions::Idle() const {
  const Locked locked(state_->lock);
  return state_->running == 0;
}

unsigned long __stdcall SessionQuestions::BoxMain(void* started) {
  const std::unique_ptr<Box> box(static_cast<Box*>(started));
  Answer(*box);
  const Locked locked(box->state->lock);
  --box->state->running;
  return 0;
}

void SessionQuestions::Answer(const Box& box) {
  const std::string where = "session " + IntegerText(static_cast<std::int32_t>(box.session));
  bool yes = false;
  std::string failure;
  try {
    yes = AskInSession(box.title, box.text, kAskQuestion, box.seconds, box.session);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  std::string words;
  {
    State& state = *box.state;
    const Locked locked(state.lock);
    state.open.erase(box.session);
    if (state.stopped) return;
    if (!failure.empty()) state.log->Failure(where + ": the question could not be asked: " + failure);
    if (!yes) return;
    try {
      // Whoever is logged on in it now answered, whoever it was asked for.
      const std::string account = UserOfSession(box.session);
      if (account.empty()) {
        state.log->Info(where + " answered Yes, and has no user now: nothing asked");
        return;
      }
      words = state.yes(account);
      state.log->Info(where + " of " + account + " asked for " + kAskAmount + " more: " + words);
    } catch (const std::exception& error) {
      state.log->Failure(where + ": the request for more time failed: " + error.what());
      words = std::string("没有请求成功：") + error.what();
    }
  }
  try {
    SendSessionMessage(box.title, words, kAskAnswerSeconds, box.session);
  } catch (const std::exception&) {
    // The session went; the request stands all the same.
  }
}

}  // namespace daylimit::win32
