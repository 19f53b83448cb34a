/*
 * Parses a list in the form of an Accept-Language value: items are split on commas, an optional q
 * weight follows a semicolon, and each tag's shape is checked before only its lower-cased primary
 * language is kept. One malformed item rejects the whole text rather than being skipped. The
 * wildcard and zero weights contribute nothing, and a stable sort by weight keeps ties in written
 * order. For example, "fr;q=0.5, de, en-GB;q=0.8" yields de, en, fr.
 */
#include "language_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace curvelle {
namespace {

// Only spaces and tabs count as blanks here.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool allAlpha(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
}

bool allAlnum(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A well-formed language tag: a language of 2-3 or 5-8 letters followed by
// subtags of 1-8 letters or digits. Returns the language in lower case.
std::optional<std::string> primaryLanguage(std::string_view tag) {
  std::string t(tag);
  // "en_US" is read as "en-US".
  std::replace(t.begin(), t.end(), '_', '-');
  std::string_view rest = t;
  std::string language;
  bool first = true;
  while (true) {
    const size_t dash = rest.find('-');
    const std::string_view sub = rest.substr(0, dash);
    // Empty subtags reject doubled, leading and trailing hyphens, such as "en--US" or "en-".
    if (sub.empty() || sub.size() > 8 || !allAlnum(sub)) return std::nullopt;
    if (first) {
      // A first subtag of 1 or 4 letters, or one holding digits, is refused, so "x-foo" and "abcd"
      // fail.
      if (!allAlpha(sub) || sub.size() == 1 || sub.size() == 4) return std::nullopt;
      for (char c : sub) language.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      first = false;
    }
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  return language;
}

std::optional<double> parseQuality(std::string_view param) {
  param = trim(param);
  // The "=" must follow the q directly; blanks are allowed only around the number.
  if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') {
    return std::nullopt;
  }
  const std::string_view number = trim(param.substr(2));
  double q = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), q);
  // The whole number must parse and lie in [0, 1]; "q=1.5" and "q=0.5x" both fail.
  if (ec != std::errc() || end != number.data() + number.size() || q < 0 || q > 1) {
    return std::nullopt;
  }
  return q;
}

}  // namespace

std::optional<std::vector<std::string>> parseLanguageList(std::string_view text) {
  struct Entry {
    std::string language;
    double quality;
  };
  std::vector<Entry> entries;
  while (true) {
    const size_t comma = text.find(',');
    std::string_view item = trim(text.substr(0, comma));
    // Empty items, as in "en,,fr" or after a trailing comma, are skipped.
    if (!item.empty()) {
      const size_t semi = item.find(';');
      double quality = 1.0;
      if (semi != std::string_view::npos) {
        const std::optional<double> q = parseQuality(item.substr(semi + 1));
        if (!q) return std::nullopt;
        quality = *q;
        item = trim(item.substr(0, semi));
      }
      // The wildcard is checked for a valid weight but adds no language.
      if (item != "*") {
        std::optional<std::string> language = primaryLanguage(item);
        if (!language) return std::nullopt;
        // Duplicates are kept: "en, en-US" gives en twice.
        if (quality > 0) entries.push_back({std::move(*language), quality});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // A list of only wildcards or zero weights is refused like a malformed one.
  if (entries.empty()) return std::nullopt;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.quality > b.quality; });
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (Entry& e : entries) out.push_back(std::move(e.language));
  return out;
}

}  // namespace curvelle
