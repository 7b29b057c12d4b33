#include "guard/posix/run_tool_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "usage/errors.h"
#include "usage/integer_text.h"

namespace daylimit {

namespace {

constexpr int kAnswerMilliseconds = 10 * 1000;

std::int64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// What the tool wrote, on one line, for the log.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  const auto end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

ToolAnswer RunTool(const std::string& tool_path, std::vector<std::string> arguments) {
  std::string tool = tool_path;
  std::vector<char*> argv = {tool.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw Error(std::string("cannot start ") + tool + ": " + std::strerror(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(output[0]);
    ::close(output[1]);
    throw Error(std::string("cannot start ") + tool + ": " + std::strerror(error));
  }
  if (child == 0) {
    // Only async-signal-safe calls until exec: the guard has threads. The
    // daemon blocks its stop signals; the tool must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    ::execv(argv[0], argv.data());
    static const char kCannotStart[] = "cannot start the tool";
    (void)!::write(STDERR_FILENO, kCannotStart, sizeof kCannotStart - 1);
    ::_exit(127);
  }
  ::close(output[1]);

  std::string said;
  const std::int64_t deadline = MonotonicMilliseconds() + kAnswerMilliseconds;
  bool answered = false;
  for (;;) {
    const std::int64_t left = deadline - MonotonicMilliseconds();
    if (left <= 0) break;
    pollfd wait{output[0], POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      answered = true;  // the tool closed its output: it has ended
      break;
    }
    if (said.size() < 2000) said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  if (!answered) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!answered) throw Error(tool + " did not answer within " + IntegerText(kAnswerMilliseconds / 1000) + " s");
  const std::string text = OneLine(said);
  if (!WIFEXITED(status)) {
    throw Error(tool + " failed (signal " + IntegerText(WTERMSIG(status)) + ")" + (text.empty() ? "" : ": " + text));
  }
  return {WEXITSTATUS(status), text};
}

void RunToolToSuccess(const std::string& tool, std::vector<std::string> arguments) {
  const ToolAnswer answer = RunTool(tool, std::move(arguments));
  if (answer.exit_code == 0) return;
  throw Error(tool + " failed (exit code " + IntegerText(answer.exit_code) + ")" +
              (answer.said.empty() ? "" : ": " + answer.said));
}

}  // namespace daylimit
