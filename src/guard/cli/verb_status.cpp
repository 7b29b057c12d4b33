// daylimit-guard status: today's use in words a parent reads at a glance.
// Any user may run it: it only reads what the guard publishes. A parent's
// rules file the guard refused is said on a line of its own, so that a typo
// does not go unseen while the last good rules stay in force.
//
// Where the rules limit accounts, the parent sees them all in one table, a
// limited child his own account's words, and --account one account's. A
// name in the rules that matches no account is said, not shown running.
//
// Under it, for the parent, a line for each request for more time still
// open today, with the verb that answers it.
#include "guard/files/guard_texts.h"
#include "guard/cli/guard_verbs.h"
#include "guard/cli/kept_requests.h"
#include "guard/cli/status_table.h"
#include "guard/cli/verb_accounts.h"
#include "guard/requests/request_lines.h"
#include "guard/time/calendar.h"

namespace daylimit {

namespace {

// all: every limit's (the parent's table), else the context's own.
void WriteOpenRequests(VerbContext& context, bool all) {
  if (!context.caller.parent) return;
  std::vector<TimeRequest> requests = KeptRequests(context, "status");
  if (!all) requests = RequestsFor(context, requests, context.account);
  const std::int64_t today = DayNumber(context.now.date);
  for (const TimeRequest& request : requests) {
    // One of a day before today is closed at the guard's midnight, even
    // where no guard ran to write it so.
    if (request.state != RequestState::kOpen || DayNumber(request.day) != today) continue;
    context.out += OpenRequestWords(request, context.chinese, TodaysMidnight(context)) + "\n";
  }
}

}  // namespace

int StatusVerb(VerbContext& context, const std::vector<std::string>& arguments) {
  if (!arguments.empty()) throw UsageError("takes no arguments, not " + arguments.front());
  if (context.account.empty()) {
    const std::string& own = context.caller.account;
    if (!context.caller.parent) {
      if (!own.empty() && IsLimitedAccount(context, own)) TurnToAccount(context, own);
    } else if (const auto accounts = LimitedAccounts(context); accounts && !accounts->empty()) {
      const int code = WriteStatusTable(context, *accounts);
      WriteOpenRequests(context, true);
      return code;
    }
  }
  const std::string whose = WhoseWords(context.account, context.chinese);
  if (!context.account.empty()) {
    if (const std::string unknown = UnknownAccount(context, context.account); !unknown.empty()) {
      context.out += unknown + "\n";
      return kVerbFailed;
    }
  }
  const FoundStatus found = FindGuardStatus(context);
  if (!found.status) {
    context.out += whose + found.absent + "\n";
    WriteOpenRequests(context, context.account.empty());
    return found.code;
  }
  GuardStatus status = *found.status;
  if (status.account.empty()) status.account = context.account;
  context.out += whose + StatusWords(status, context.chinese) + "\n";
  if (!status.rules_problem.empty()) {
    context.out += RulesProblemWords(context.paths.rules, status.rules_problem, context.chinese) + "\n";
  }
  WriteOpenRequests(context, context.account.empty());
  return 0;
}

}  // namespace daylimit
