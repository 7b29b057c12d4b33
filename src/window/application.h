// The application's side of failures: its title and its default error box.
// A platform provides the modal box; this part decides what it says and
// keeps the boxes from piling up while timers keep failing under an open one.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace daylimit {

// The program file's name without its folder, cut at its first ".", every
// byte after the first in lower case and the first kept as it is:
// "C:\\x\\DAYLIMIT.EXE" gives "Daylimit", "/usr/bin/daylimit" gives "daylimit".
std::string ApplicationTitle(const std::string& program_path);

// The error's message with "." added when it is not empty and its last byte
// is greater than "." (unsigned).
std::string ErrorBoxText(const std::string& message);

class ErrorBox {
 public:
  virtual ~ErrorBox() = default;
  // Shows a modal box with an OK button and the stop icon and returns when it
  // is closed. Timer events go on arriving while it is open.
  virtual void Show(const std::string& text, const std::string& caption) = 0;
};

class ErrorReporter {
 public:
  ErrorReporter(std::string title, ErrorBox& box) : title_(std::move(title)), box_(box) {}

  // At most one box is open at a time. A failure that comes while one is
  // open is not lost when it says something else: the latest such message
  // waits and is shown when the box closes. One that repeats the open box's
  // message is dropped, since the box already says it.
  void Report(const std::exception& error);

  // Runs an event handler; an exception escaping it is reported and the
  // handler is abandoned where it failed.
  void Run(const std::function<void()>& handler);

  const std::string& title() const { return title_; }

 private:
  std::string title_;
  ErrorBox& box_;
  std::optional<std::string> showing_;
  std::optional<std::string> waiting_;
};

}  // namespace daylimit
