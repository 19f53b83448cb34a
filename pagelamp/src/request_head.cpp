/*
 * Checks a raw request head before the HTTP library parses it and rewrites it in place.
 * acceptRequestHead splits it into CR LF lines, checks each header name and value with the
 * helpers, refuses repeated or non-numeric lengths and a length beside a transfer coding, and
 * rebuilds the head without Range and If-Range lines. On refusal head is left as it was.
 */
#include "request_head.h"

#include <string_view>
#include <vector>

namespace pagelamp {
namespace {

bool isTokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Control bytes other than the tab end a field nowhere legitimately.
bool hasControlByte(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  }
  return false;
}

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded; bytes above 0x7f must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool acceptRequestHead(std::string& head) {
  const std::string_view end = "\r\n\r\n";
  if (head.size() < end.size() || head.compare(head.size() - end.size(), end.size(), end) != 0)
    return false;
  // Every line ends in CR LF, and CR stands nowhere else.
  std::vector<std::string_view> lines;
  // Dropping the final CR LF leaves every line ending in one: "GET / HTTP/1.1\r\nHost: a\r\n\r\n"
  // yields the lines "GET / HTTP/1.1" and "Host: a".
  std::string_view rest(head.data(), head.size() - 2);
  while (!rest.empty()) {
    std::size_t lf = rest.find('\n');
    // lf == 0 is an LF with no CR before it at the start of a line.
    if (lf == std::string_view::npos || lf == 0 || rest[lf - 1] != '\r') return false;
    lines.push_back(rest.substr(0, lf - 1));
    rest.remove_prefix(lf + 1);
  }
  if (lines.empty() || lines.front().empty() || hasControlByte(lines.front())) return false;

  std::size_t lengths = 0;
  bool chunked = false;
  std::string kept;
  kept.reserve(head.size());
  kept.append(lines.front()).append("\r\n");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    std::size_t colon = line.find(':');
    // No folded lines, no space before the colon, a token as name.
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view name = line.substr(0, colon);
    for (char c : name) {
      if (!isTokenChar(static_cast<unsigned char>(c))) return false;
    }
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (hasControlByte(value)) return false;
    if (equalsIgnoringCase(name, "Content-Length")) {
      // Exactly one Content-Length, digits only: "12" passes, while "+12", "12, 12" or an empty
      // value fail.
      if (++lengths > 1 || value.empty() ||
          value.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
      }
    } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
      // Any Transfer-Encoding counts, whatever its value.
      chunked = true;
    } else if (equalsIgnoringCase(name, "Range") || equalsIgnoringCase(name, "If-Range")) {
      // Skipping the append drops these lines from the rebuilt head.
      continue;
    }
    kept.append(line).append("\r\n");
  }
  if (lengths > 0 && chunked) return false;
  // Restores the blank line that ends the head.
  kept.append("\r\n");
  head = std::move(kept);
  return true;
}

}  // namespace pagelamp
