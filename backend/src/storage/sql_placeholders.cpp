#include "storage/sql_placeholders.h"

#include <algorithm>
#include <cctype>

namespace tallyfern::backend {

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Copies a quoted run (from its opening quote) and answers where it ends; a
// doubled quote inside is part of the text.
std::size_t copy_quoted(std::string_view sql, std::size_t at, std::string& out) {
  const char quote = sql[at];
  out += quote;
  for (std::size_t i = at + 1; i < sql.size(); ++i) {
    out += sql[i];
    if (sql[i] != quote) continue;
    if (i + 1 < sql.size() && sql[i + 1] == quote) {
      out += sql[++i];
      continue;
    }
    return i + 1;
  }
  return sql.size();
}

}  // namespace

std::string numbered_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  int largest = 0;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      i = copy_quoted(sql, i, out);
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const auto end = std::min(sql.find('\n', i), sql.size());
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '?') {
      std::size_t end = i + 1;
      while (end < sql.size() && is_digit(sql[end])) ++end;
      int number = 0;
      if (end > i + 1) {
        for (std::size_t d = i + 1; d < end; ++d) number = number * 10 + (sql[d] - '0');
      } else {
        number = largest + 1;
      }
      largest = std::max(largest, number);
      out += '$';
      out += std::to_string(number);
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace tallyfern::backend
