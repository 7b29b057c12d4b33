#include "guard/posix/processes_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "usage/errors.h"

namespace daylimit {

namespace {

struct ProcessFacts {
  uid_t uids[3] = {0, 0, 0};  // real, effective, saved
  bool live = false;          // neither a zombie nor dead
};

// A /proc file of the process, whole up to what the guard reads of it.
std::optional<std::string> ReadProcFile(int proc, const std::string& name) {
  const int fd = ::openat(proc, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(8192, '\0');
  std::size_t size = 0;
  ssize_t got = 0;
  while (size < text.size() && (got = ::read(fd, &text[size], text.size() - size)) > 0) size += got;
  ::close(fd);
  if (got < 0) return std::nullopt;
  text.resize(size);
  return text;
}

// The value after "\nKey:\t" in /proc/PID/status, up to the line's end. The
// name on the first line is printed with its line ends escaped, so a
// process cannot fake a later key.
std::string StatusValue(const std::string& status, const char* key) {
  const std::string wanted = std::string("\n") + key + ":\t";
  const std::size_t at = status.find(wanted);
  if (at == std::string::npos) return "";
  const std::size_t from = at + wanted.size();
  return status.substr(from, status.find('\n', from) - from);
}

std::optional<ProcessFacts> FactsOf(int proc, const std::string& pid) {
  const std::optional<std::string> status = ReadProcFile(proc, pid + "/status");
  if (!status) return std::nullopt;  // gone meanwhile
  ProcessFacts facts;
  const std::string state = StatusValue(*status, "State");
  facts.live = !state.empty() && state[0] != 'Z' && state[0] != 'X';
  const std::string uids = StatusValue(*status, "Uid");
  const char* at = uids.c_str();
  for (uid_t& uid : facts.uids) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(at, &end, 10);
    if (end == at) return std::nullopt;
    uid = static_cast<uid_t>(value);
    at = end;
  }
  return facts;
}

// The last part of the process's cgroup ("session-5.scope", "atd.service"):
// the unified hierarchy's, else systemd's own on a system without one.
std::string CgroupLeaf(int proc, const std::string& pid) {
  const std::optional<std::string> lines = ReadProcFile(proc, pid + "/cgroup");
  if (!lines) return "";
  std::string path;
  for (std::size_t at = 0; at < lines->size();) {
    const std::size_t end = std::min(lines->find('\n', at), lines->size());
    const std::string line = lines->substr(at, end - at);
    if (line.rfind("0::", 0) == 0) {
      path = line.substr(3);
      break;
    }
    const std::size_t named = line.find(":name=systemd:");
    if (named != std::string::npos) path = line.substr(named + 14);
    at = end + 1;
  }
  return path.substr(path.find_last_of('/') + 1);
}

bool IsPid(const char* name) {
  if (!*name) return false;
  for (const char* at = name; *at; ++at)
    if (*at < '0' || *at > '9') return false;
  return true;
}

// Calls look(pid) for every process /proc lists.
template <typename Look>
void EachProcess(int proc, Look look) {
  const int listing = ::dup(proc);
  DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) ::close(listing);
    throw Error(std::string("cannot list the processes in /proc: ") + std::strerror(errno));
  }
  while (const dirent* entry = ::readdir(entries))
    if (IsPid(entry->d_name)) look(std::string(entry->d_name));
  ::closedir(entries);
}

class Proc {
 public:
  Proc() : fd_(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) throw Error(std::string("cannot open /proc: ") + std::strerror(errno));
  }
  ~Proc() { ::close(fd_); }
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;
  int fd() const { return fd_; }

 private:
  const int fd_;
};

bool HasUid(const ProcessFacts& facts, uid_t uid) {
  return facts.uids[0] == uid || facts.uids[1] == uid || facts.uids[2] == uid;
}

}  // namespace

std::set<uid_t> UidsRunningOutsideTheirSessions(const std::map<uid_t, std::set<std::string>>& own_scopes) {
  const Proc proc;
  std::set<uid_t> outside;
  EachProcess(proc.fd(), [&](const std::string& pid) {
    const std::optional<ProcessFacts> facts = FactsOf(proc.fd(), pid);
    if (!facts || !facts->live) return;
    std::optional<std::string> leaf;  // read once, only for a process of a user
    for (const uid_t uid : facts->uids) {
      if (uid == 0 || outside.count(uid)) continue;
      if (!leaf) leaf = CgroupLeaf(proc.fd(), pid);
      const auto scopes = own_scopes.find(uid);
      if (scopes == own_scopes.end() || scopes->second.count(*leaf) == 0) outside.insert(uid);
    }
  });
  return outside;
}

int KillEveryProcessOf(uid_t uid) {
  if (uid == 0) throw Error("root's processes are never ended");
  const Proc proc;
  const pid_t own = ::getpid();
  std::set<pid_t> signalled;
  std::string failure;
  // Bounded: a fork loop is outrun within a few looks, and what is left is
  // found again at the next end, 30 s later.
  for (int look = 0; look < 50; ++look) {
    bool found_new = false;
    EachProcess(proc.fd(), [&](const std::string& name) {
      const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
      if (pid == own || signalled.count(pid)) return;
      const std::optional<ProcessFacts> before = FactsOf(proc.fd(), name);
      if (!before || !before->live || !HasUid(*before, uid)) return;
      // The pidfd holds this very process; its uid is read again after it
      // is held, so the signal goes to the process whose uid was read.
      const int held = ::pidfd_open(pid, 0);
      if (held < 0) return;  // gone meanwhile
      const std::optional<ProcessFacts> facts = FactsOf(proc.fd(), name);
      if (facts && facts->live && HasUid(*facts, uid)) {
        found_new = true;
        signalled.insert(pid);
        if (::pidfd_send_signal(held, SIGKILL, nullptr, 0) != 0 && errno != ESRCH && failure.empty()) {
          failure = "cannot end process " + name + " of uid " + std::to_string(uid) + ": " + std::strerror(errno);
        }
      }
      ::close(held);
    });
    if (!found_new) break;
  }
  if (!failure.empty()) throw Error(failure);
  return static_cast<int>(signalled.size());
}

}  // namespace daylimit
