// The locale's date format (an strftime format) as a short date pattern.
#pragma once

#include <ctime>
#include <string>

namespace daylimit {

// Turns an strftime date format into the short date pattern of the same
// text: %Y %y %m %d %e %b %B %a %A %D %F become pattern tokens, other text
// is quoted; any other conversion is rendered for `now` and quoted.
std::string DatePatternFromStrftime(const std::string& format, const std::tm& now);

// True for the locale names that mean no regional settings: "", "C",
// "POSIX" and "C.<codeset>".
bool IsPlainLocaleName(const std::string& name);

}  // namespace daylimit
