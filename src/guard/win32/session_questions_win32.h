// The warning's question in a session: "再要 15 分钟吗？" under the warning's
// text, answered Yes or No. Each box waits for its answer on a thread of its
// own, so that no answer, nor a box a child leaves open, ever holds the
// guard's loop. A Yes asks for the user of the session that answered, as
// the system names him when he answers, and the request's answer is shown
// in the same session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "guard/engine/failure_log.h"

namespace daylimit::win32 {

inline constexpr const char* kAskQuestion = "再要 15 分钟吗？";
inline constexpr const char* kAskAmount = "15m";
// How long the request's answer stays in the session.
inline constexpr std::uint32_t kAskAnswerSeconds = 30;

class SessionQuestions {
 public:
  // Asks for kAskAmount for the account; the words to show him. Called on
  // a box's thread, one at a time.
  using Yes = std::function<std::string(const std::string& account)>;

  SessionQuestions(Yes yes, GuardLog& log);
  // A box still open is left to close by itself, and its Yes asks nothing;
  // waits for an ask under way.
  ~SessionQuestions();
  SessionQuestions(const SessionQuestions&) = delete;
  SessionQuestions& operator=(const SessionQuestions&) = delete;

  // The warning with the question in the session, on a thread of its own.
  // False, with nothing shown, while the session's last question is still
  // open or when no thread could be started: the caller shows the warning
  // without it.
  bool Ask(std::uint32_t session, const std::string& title, const std::string& text, std::uint32_t seconds);
  // No box open, and no answer of one still under way.
  bool Idle() const;

 private:
  struct State;
  struct Box;
  static unsigned long __stdcall BoxMain(void* box);
  static void Answer(const Box& box);

  std::shared_ptr<State> state_;
};

}  // namespace daylimit::win32
