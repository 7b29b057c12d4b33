// Every word the page says of its own, in English and in Chinese, as the
// verbs speak (the figures' words are the guard's, from guard_texts).
#pragma once

namespace daylimit {

struct PageWords {
  const char* lang;  // the html element's
  const char* title;
  const char* computer;
  const char* account;  // before an account's name
  const char* used;
  const char* limit;
  const char* no_limit;
  const char* extra;
  const char* left;
  const char* not_running;
  const char* end_today;
  const char* history;
  const char* rules;
  const char* devices;
  const char* home;
  const char* csv;
  const char* chart;
  const char* date;
  const char* total;
  const char* no_history;
  const char* rules_week;
  const char* rules_none;
  const char* rules_editor;
  const char* rules_check_and_save;
  const char* rules_refused;
  const char* line;
  const char* devices_none;
  const char* this_device;
  const char* paired_on;
  const char* no_name;
  const char* revoke;
  const char* revoked_here;
  const char* no_such_device;
  const char* pair_title;
  const char* pair_intro;
  const char* pair_code;
  const char* pair_name;
  const char* pair_name_hint;
  const char* pair_button;
  const char* pair_wrong;
  const char* pair_expired;
  const char* pair_closed;
  const char* not_paired_title;
  const char* not_paired;
  const char* how_to_pair;
  const char* forbidden_title;
  const char* forbidden;
  const char* bad_request_title;
  const char* bad_request;
  const char* not_found_title;
  const char* not_found;
  const char* method_title;
  const char* method;
  const char* too_big_title;
  const char* too_big;
  const char* wrong_host_title;
  const char* wrong_host;
  const char* unreachable_title;
  const char* unreachable;
  // The children's requests for more time.
  const char* asks_for;  // "anna asks for 30 min"
  const char* answer_yes;
  const char* answer_no;
  const char* amount;
  const char* answered;
  const char* requests;
  const char* requests_none;
  const char* who;
  const char* when;
  const char* their_words;
  const char* answer;
  const char* state_open;
  const char* state_yes;  // "yes: 30 min"
  const char* state_no;
  const char* state_closed;
};

const PageWords& WordsOfPage(bool chinese);

}  // namespace daylimit
