#include "guard/engine/account_names.h"

#include <algorithm>
#include <climits>

namespace daylimit {

namespace {

// ASCII letters folded: names differ in case by a parent's typing, and
// Windows' own comparison is done by the host's look-up.
std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// The letters to change, insert or remove to make one text the other.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestAccountName(const std::string& name, const std::vector<std::string>& names) {
  const std::string wanted = Folded(name);
  const std::size_t at = wanted.find('@');
  const std::string mailbox = at == std::string::npos ? std::string() : wanted.substr(0, at);
  std::string best;
  std::size_t best_score = SIZE_MAX;
  for (const std::string& candidate : names) {
    const std::string folded = Folded(candidate);
    std::size_t score = SIZE_MAX;
    if (folded == wanted) {
      score = 0;
    } else if (const std::size_t distance = Distance(folded, wanted);
               distance <= (wanted.size() >= 5 ? 2u : 1u) && distance < wanted.size()) {
      score = distance;
    } else if (folded.size() >= 3 && mailbox.rfind(folded, 0) == 0) {
      score = 3 + mailbox.size() - folded.size();  // the longest such name
    }
    if (score < best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return best;
}

std::string NoAccountText(const std::string& name, const std::string& nearest, bool chinese) {
  if (chinese) {
    return "这台电脑没有账户“" + name + "”" + (nearest.empty() ? std::string() : "；是不是“" + nearest + "”？");
  }
  return "no account '" + name + "' on this computer" +
         (nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?");
}

std::string LimitsNobodyText(const std::string& rules_path, const std::string& name, const std::string& unknown,
                             bool chinese) {
  return rules_path + (chinese ? "：[account " + name + "] 限制不了任何人：" : ": [account " + name + "] limits nobody: ") +
         unknown;
}

std::string UnknownAccountText(const AccountDirectory& directory, const std::string& name, bool chinese) {
  if (!directory.find || directory.find(name)) return "";
  return NoAccountText(name, directory.names ? NearestAccountName(name, directory.names()) : std::string(), chinese);
}

}  // namespace daylimit
