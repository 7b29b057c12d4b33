#include "web/page/request_text.h"

#include <algorithm>

namespace daylimit {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "q=0.8" as thousandths; a weight that is not one counts as 1.
int Weight(const std::string& parameters) {
  const std::size_t q = LowerCase(parameters).find("q=");
  if (q == std::string::npos) return 1000;
  const std::string value = Trimmed(parameters.substr(q + 2));
  if (value.empty()) return 1000;
  if (value[0] == '0') {
    int weight = 0;
    int scale = 100;
    for (std::size_t i = 2; i < value.size() && i < 5 && value[1] == '.'; ++i) {
      if (value[i] < '0' || value[i] > '9') break;
      weight += (value[i] - '0') * scale;
      scale /= 10;
    }
    return weight;
  }
  return 1000;
}

}  // namespace

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::string PercentEncoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}

std::vector<std::pair<std::string, std::string>> FormFields(const std::string& encoded) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t at = 0;
  while (at <= encoded.size()) {
    std::size_t end = encoded.find('&', at);
    if (end == std::string::npos) end = encoded.size();
    const std::string pair = encoded.substr(at, end - at);
    if (!pair.empty()) {
      const std::size_t equals = pair.find('=');
      if (equals == std::string::npos) {
        fields.emplace_back(PercentDecoded(pair), std::string());
      } else {
        fields.emplace_back(PercentDecoded(pair.substr(0, equals)), PercentDecoded(pair.substr(equals + 1)));
      }
    }
    at = end + 1;
  }
  return fields;
}

std::optional<std::string> FieldOf(const std::vector<std::pair<std::string, std::string>>& fields,
                                   const std::string& name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> CookieOf(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at <= header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    const std::string pair = Trimmed(header.substr(at, end - at));
    const std::size_t equals = pair.find('=');
    if (equals != std::string::npos && Trimmed(pair.substr(0, equals)) == name) {
      std::string value = Trimmed(pair.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
    at = end + 1;
  }
  return std::nullopt;
}

bool PrefersChinese(const std::string& accept_language) {
  // The languages by weight, the order sent among equals.
  struct Language {
    std::string tag;
    int weight;
  };
  std::vector<Language> languages;
  std::size_t at = 0;
  while (at <= accept_language.size()) {
    std::size_t end = accept_language.find(',', at);
    if (end == std::string::npos) end = accept_language.size();
    const std::string item = accept_language.substr(at, end - at);
    const std::size_t semicolon = item.find(';');
    const std::string tag = LowerCase(Trimmed(item.substr(0, semicolon)));
    const int weight = semicolon == std::string::npos ? 1000 : Weight(item.substr(semicolon + 1));
    if (!tag.empty() && weight > 0) languages.push_back({tag, weight});
    at = end + 1;
  }
  std::stable_sort(languages.begin(), languages.end(),
                   [](const Language& a, const Language& b) { return a.weight > b.weight; });
  const auto is = [](const std::string& tag, const char* language) {
    const std::string head = language;
    return tag == head || tag.rfind(head + "-", 0) == 0;
  };
  for (const Language& language : languages) {
    if (is(language.tag, "zh")) return true;
    if (is(language.tag, "en")) return false;
  }
  return false;
}

}  // namespace daylimit
