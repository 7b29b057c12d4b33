/*
 * Translates an strftime format in one pass: plain text gathers in a buffer, and each token first
 * flushes that buffer, quoted, so the order is kept. Thus %d.%m.%Y becomes dd"."mm"."yyyy. A
 * separate test recognises locale names without regional settings.
 */
#include "platform/posix/date_pattern_posix.h"

namespace daylimit {

namespace {

// Literal text, quoted so that no byte of it is read as a token.
void AppendQuoted(std::string& pattern, const std::string& text) {
  std::string run;
  auto flush = [&] {
    if (!run.empty()) pattern += "\"" + run + "\"";
    run.clear();
  };
  for (char c : text) {
    // A double quote would end the quoted run, so it stands in single quotes between two runs.
    if (c == '"') {
      flush();
      pattern += "'\"'";
    } else {
      run += c;
    }
  }
  flush();
}

}  // namespace

std::string DatePatternFromStrftime(const std::string& format, const std::tm& now) {
  std::string pattern;
  std::string literal;
  auto token = [&](const char* t) {
    AppendQuoted(pattern, literal);
    literal.clear();
    pattern += t;
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      literal += format[i];
      continue;
    }
    std::size_t j = i + 1;
    bool unpadded = false;
    // Flags and the E and O modifiers are skipped; only the minus changes a token, so %-d gives d
    // while %Ey gives plain yy.
    while (j < format.size() && (format[j] == '-' || format[j] == '_' || format[j] == '0' ||
                                 format[j] == '^' || format[j] == '#' || format[j] == 'E' ||
                                 format[j] == 'O')) {
      if (format[j] == '-') unpadded = true;
      ++j;
    }
    // The format ended inside a conversion, so its characters stay as text.
    if (j == format.size()) {
      literal.append(format, i, std::string::npos);
      break;
    }
    switch (format[j]) {
      case 'Y': token("yyyy"); break;
      case 'y': token("yy"); break;
      case 'm': token(unpadded ? "m" : "mm"); break;
      case 'd': token(unpadded ? "d" : "dd"); break;
      case 'e': token("d"); break;
      case 'b':
      case 'h': token("mmm"); break;
      case 'B': token("mmmm"); break;
      case 'a': token("ddd"); break;
      case 'A': token("dddd"); break;
      case 'D': token("mm\"/\"dd\"/\"yy"); break;
      case 'F': token("yyyy\"-\"mm\"-\"dd"); break;
      case '%': literal += '%'; break;
      case 'n': literal += '\n'; break;
      case 't': literal += '\t'; break;
      default: {
        char rendered[128];
        const std::string one = format.substr(i, j - i + 1);
        // The length is 0 when the result is empty or does not fit, and then nothing is appended.
        const std::size_t length = std::strftime(rendered, sizeof rendered, one.c_str(), &now);
        literal.append(rendered, length);
      }
    }
    i = j;
  }
  AppendQuoted(pattern, literal);
  return pattern;
}

bool IsPlainLocaleName(const std::string& name) {
  // The rfind from position 0 is a prefix test: C.UTF-8 matches, en_US.UTF-8 does not.
  return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

}  // namespace daylimit
