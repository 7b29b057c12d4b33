#include "guard/cli/verb_accounts.h"

#include <algorithm>

#include "guard/engine/account_names.h"
#include "guard/files/account_paths.h"
#include "guard/files/rules_file.h"
#include "guard/files/sealed_file.h"
#include "usage/errors.h"

namespace daylimit {

namespace {

std::vector<std::string> NamesOf(const RulesFile& rules) {
  std::vector<std::string> names;
  for (const AccountRules& account : rules.accounts) names.push_back(account.name);
  return names;
}

// The file's account names; none for a file that cannot be read or is
// refused. A missing file is no rules: no accounts.
std::optional<std::vector<std::string>> NamesIn(VerbContext& context, const std::string& path) {
  std::string bytes;
  try {
    bytes = ReadSmallFile(context.system, path);
  } catch (const IoError& error) {
    if (error.missing()) {
      return std::vector<std::string>{};
    }
    return std::nullopt;
  }
  const RulesParse parse = ParseRulesFile(bytes);
  if (!parse.rules) return std::nullopt;
  return NamesOf(*parse.rules);
}

// The account as the rules spell it, where the system takes the two names
// for one (Windows, in any case): the guard names its files by that
// spelling. Where no names can be read, the account if it has a status.
std::optional<std::string> Among(VerbContext& context, const std::optional<std::vector<std::string>>& names,
                                 const std::string& account) {
  if (names) {
    const auto found = std::find_if(names->begin(), names->end(), [&](const std::string& name) {
      return context.caller.account_key(name) == context.caller.account_key(account);
    });
    if (found == names->end()) return std::nullopt;
    return *found;
  }
  if (!context.system.FileExists(AccountPaths(context.paths, account).status)) return std::nullopt;
  return account;
}

std::string NamesText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::optional<std::vector<std::string>> LimitedAccounts(VerbContext& context) {
  // The guard keeps its rules in force however the parent's file stands; an
  // empty one is no rules. Missing, the guard has not run with rules yet.
  try {
    const RulesParse kept = ParseRulesFile(ReadSmallFile(context.system, context.paths.rules_in_force));
    if (kept.rules) return NamesOf(*kept.rules);
  } catch (const IoError&) {
  }
  const std::optional<std::vector<std::string>> parents = NamesIn(context, context.paths.rules);
  // A standard user who finds no rules file may be one the guard kept rules
  // for: unknown, not none.
  if (parents && parents->empty() && !context.caller.parent) return std::nullopt;
  return parents;
}

std::string UnknownAccount(VerbContext& context, const std::string& account) {
  try {
    const std::string unknown = UnknownAccountText(context.caller.accounts, account, context.chinese);
    return unknown.empty() ? unknown : LimitsNobodyText(context.paths.rules, account, unknown, context.chinese);
  } catch (const Error&) {
    return "";
  }
}

bool IsLimitedAccount(VerbContext& context, const std::string& account) {
  return Among(context, LimitedAccounts(context), account).has_value();
}

void TurnToAccount(VerbContext& context, const std::string& account) {
  if (!context.account.empty()) return;
  const std::optional<std::vector<std::string>> names = LimitedAccounts(context);
  const std::optional<std::string> named = Among(context, names, account);
  if (!named) {
    if (!names) throw UsageError("unknown account '" + account + "': the guard publishes no status for it");
    if (names->empty()) throw UsageError("unknown account '" + account + "': the rules limit no account");
    throw UsageError("unknown account '" + account + "': the rules limit " + NamesText(*names));
  }
  context.paths = AccountPaths(context.paths, *named);
  context.account = *named;
}

}  // namespace daylimit
