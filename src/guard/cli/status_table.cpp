#include "guard/cli/status_table.h"

#include <algorithm>
#include <array>

#include "guard/files/account_paths.h"
#include "guard/files/guard_texts.h"
#include "guard/cli/verb_accounts.h"

namespace daylimit {

namespace {

using Row = std::array<std::string, 5>;  // who, used today, limit, left, state

// Extra time shows only beside a limit, as in "2 h + 30 min"; without a limit the cell is "-"
// whatever extra holds.
std::string LimitCell(const GuardStatus& status, bool chinese) {
  if (!status.limit) return "-";
  std::string limit = DurationWords(MinutesDown(*status.limit), chinese);
  if (status.extra != 0) {
    limit += std::string(status.extra > 0 ? " + " : " - ") +
             DurationWords(MinutesDown(status.extra < 0 ? -status.extra : status.extra), chinese);
  }
  return limit;
}

// Outside the hours is tested first, as in StatusWords. A missing left does not count as ended
// here, so a status without any limit reads as running.
std::string StateCell(const GuardStatus& status, bool account, bool chinese) {
  const std::string again = status.again.empty() ? ""
                            : chinese            ? "（" + status.again + " 起可再用）"
                                                 : " (again from " + status.again + ")";
  if (status.end == kEndOutside) return (chinese ? "不在允许使用的时段内" : "outside the allowed hours") + again;
  // Past its end: an account's stays so the rest of the day, the
  // computer's is being shut down.
  if (status.ending || (status.left && *status.left <= 0)) {
    if (account) return (chinese ? "已结束" : "ended") + again;
    return chinese ? "正在关机" : "shutting down";
  }
  return chinese ? "运行中" : "running";
}

std::string AbsentCell(StatusAbsence absence, bool chinese) {
  switch (absence) {
    case StatusAbsence::kStopped:
      return chinese ? "守护程序已停止" : "guard stopped";
    case StatusAbsence::kStale:
      return chinese ? "没有响应" : "not answering";
    case StatusAbsence::kUnreadable:
      return chinese ? "读不了" : "unreadable";
    // Takes kUnpublished, and kNone as well, though RowOf asks only when there is no status.
    default:
      return chinese ? "没有状态" : "no status";
  }
}

Row RowOf(const std::string& who, const FoundStatus& found, bool account, bool chinese) {
  if (!found.status) return {who, "-", "-", "-", AbsentCell(found.absence, chinese)};
  const StatusCells cells = StatusCellsOf(*found.status, chinese);
  return {who, cells.used, cells.limit, cells.left, StateCell(*found.status, account, chinese)};
}

}  // namespace

StatusCells StatusCellsOf(const GuardStatus& status, bool chinese) {
  return {DurationWords(MinutesDown(status.total), chinese), LimitCell(status, chinese),
          status.left ? DurationWords(*status.left <= 0 ? 0 : MinutesUp(*status.left), chinese) : std::string("-")};
}

int WriteStatusTable(VerbContext& context, const std::vector<std::string>& accounts) {
  const bool chinese = context.chinese;
  std::vector<Row> rows = {chinese ? Row{"用户", "今天已用", "上限", "剩余", "状态"}
                                   : Row{"who", "used today", "limit", "left", "state"}};
  std::vector<std::string> problems;

  const FoundStatus computer = FindGuardStatus(context, context.paths.status);
  rows.push_back(RowOf(chinese ? "电脑" : "computer", computer, false, chinese));
  if (!computer.status) problems.push_back(computer.absent);
  if (computer.status && !computer.status->rules_problem.empty()) {
    problems.push_back(RulesProblemWords(context.paths.rules, computer.status->rules_problem, chinese));
  }
  int code = computer.code;
  for (const std::string& account : accounts) {
    const FoundStatus found = FindGuardStatus(context, AccountPaths(context.paths, account).status);
    rows.push_back(RowOf(account, found, true, chinese));
    // A name that matches no account counts nobody's time: never "running".
    if (const std::string unknown = UnknownAccount(context, account); !unknown.empty()) {
      rows.back() = {account, "-", "-", "-", chinese ? "没有这个账户" : "no such account"};
      problems.push_back(unknown);
      if (code == 0) code = kVerbFailed;
      continue;
    }
    if (found.absence == StatusAbsence::kUnreadable) {
      problems.push_back(WhoseWords(account, chinese) + found.absent);
      if (code == 0) code = kVerbFailed;
    }
  }

  std::array<std::size_t, 5> widths{};
  for (const Row& row : rows) {
    for (std::size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], DisplayWidth(row[column]) + 2);
    }
  }
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t column = 0; column + 1 < row.size(); ++column) line += Padded(row[column], widths[column]);
    context.out += line + row.back() + "\n";
  }
  for (const std::string& problem : problems) context.out += problem + "\n";
  return code;
}

}  // namespace daylimit
