#include "config.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/paths.h"

namespace dropdeck {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string loadConfig(const std::filesystem::path& file) {
  std::string fallback(kDefaultFlags);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return fallback;
  std::ifstream in(file, std::ios::binary);
  if (!in) return fallback;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fallback;

  // ordered_json keeps member order so that, of several keys matching "flags",
  // the last one wins.
  auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fallback;
  Config config;
  for (const auto& [key, value] : doc.items()) {
    if (!equalsIgnoringCase(key, "flags")) continue;
    if (value.is_null()) continue;  // null leaves the field as it is
    if (!value.is_string()) return fallback;
    config.Flags = value.get<std::string>();
  }
  return config.Flags;
}

std::string configJson(std::string_view flags) {
  nlohmann::json doc = {{"flags", std::string(flags)}};
  // Invalid UTF-8 becomes U+FFFD rather than an exception.
  std::string raw = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + 16);
  // <, > and & never occur inside an escape sequence, so plain replacement is safe.
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      // U+2028 and U+2029 are escaped too, so the file is safe inside a script.
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

void saveConfig(std::string_view flags, const std::filesystem::path& file) {
  try {
    // Synced and renamed into place, so a crash leaves the old or the new
    // settings, never a torn file; a linked or special target is written through.
    platform::WriteOptions options;
    options.temporaryPrefix = ".config-";
    options.sync = true;
    (void)platform::writeFile(platform::utf8FromPath(file), configJson(flags), options);
  } catch (const std::exception&) {
    // Saving is best effort: the window closes regardless.
  }
}

}  // namespace dropdeck
