// The little of a request the page reads itself: form fields and the query
// (application/x-www-form-urlencoded), the device's cookie, the language.
// The HTTP parsing is the server library's; these only take its values apart.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace daylimit {

// %XX and '+' decoded; a '%' without two hex digits stays as it is.
std::string PercentDecoded(const std::string& text);
// Text for a query's value: everything but letters, digits and "-._~" as %XX.
std::string PercentEncoded(const std::string& text);
// "a=1&b=x+y" as its fields, decoded, in their order.
std::vector<std::pair<std::string, std::string>> FormFields(const std::string& encoded);
// The first field of that name; none when there is no such field.
std::optional<std::string> FieldOf(const std::vector<std::pair<std::string, std::string>>& fields,
                                   const std::string& name);

// The value of the named cookie in a Cookie header ("a=1; b=2").
std::optional<std::string> CookieOf(const std::string& header, const std::string& name);

// Chinese when the browser names a Chinese language before any English
// one: "zh-CN,zh;q=0.9,en;q=0.8" yes, "en-US,zh;q=0.5" no, "fr,zh;q=0.5" yes.
bool PrefersChinese(const std::string& accept_language);

// The text in ASCII lower case.
std::string LowerCase(std::string text);

}  // namespace daylimit
