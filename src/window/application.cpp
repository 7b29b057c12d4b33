/*
 * Derives the program's title and turns exceptions that escape handlers into error boxes. Run
 * passes what it catches to Report, which can be entered again while Show blocks; showing_ and
 * waiting_ link the nested calls to the outer one.
 */
#include "window/application.h"

#include <cctype>
#include <utility>

namespace daylimit {

std::string ApplicationTitle(const std::string& program_path) {
  const auto slash = program_path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? program_path : program_path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // Bytes from 0x80 up stay untouched, which keeps multi-byte UTF-8 characters whole.
    if (byte < 0x80) name[i] = static_cast<char>(std::tolower(byte));
  }
  return name;
}

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void ErrorReporter::Report(const std::exception& error) {
  std::string text = ErrorBoxText(error.what());
  if (showing_) {
    if (text != *showing_) waiting_ = std::move(text);
    return;
  }
  // waiting_ is emptied before the next Show, so it can collect again. If B and then C arrive
  // while A is open, C replaces B and follows A.
  for (std::optional<std::string> next = std::move(text); next; next = std::exchange(waiting_, {})) {
    showing_ = *next;
    box_.Show(*next, title_);
    showing_.reset();
  }
}

void ErrorReporter::Run(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    Report(error);
  }
}

}  // namespace daylimit
