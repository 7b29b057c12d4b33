#include "guard/engine/session_use.h"

namespace daylimit {

bool operator==(const UserSession& a, const UserSession& b) {
  return a.id == b.id && a.account == b.account && a.on_seat == b.on_seat && a.active == b.active &&
         a.locked == b.locked && a.outside == b.outside;
}

bool CountsAsUse(const UserSession& session) {
  if (session.locked || session.outside) return false;
  return !session.on_seat || session.active;
}

std::set<std::string> AccountsInUse(const std::vector<UserSession>& sessions) {
  std::set<std::string> accounts;
  for (const UserSession& session : sessions)
    if (CountsAsUse(session)) accounts.insert(session.account);
  return accounts;
}

void UseCounter::Look(std::uint32_t now, const std::vector<UserSession>& sessions) {
  if (looked_) {
    const std::uint32_t passed = now - last_;
    for (const std::string& account : in_use_) untaken_[account] += passed;
  }
  looked_ = true;
  last_ = now;
  in_use_ = AccountsInUse(sessions);
  present_.clear();
  for (const UserSession& session : sessions) present_.insert(session.account);
}

std::int64_t UseCounter::Take(const std::string& account) {
  const auto found = untaken_.find(account);
  if (found == untaken_.end()) return 0;
  const std::int64_t used = found->second;
  untaken_.erase(found);
  return used;
}

}  // namespace daylimit
