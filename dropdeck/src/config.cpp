#include "config.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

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

#ifndef _WIN32
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes a sibling temporary file and renames it over `file`, so a crash leaves
// either the old or the new config, never a torn one.
void replaceFile(const std::filesystem::path& file, std::string_view data) {
  // A replaced file keeps its permission bits; a new one gets 0644 (less the umask).
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = file.string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  bool ok = writeAll(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) ::unlink(tmp.c_str());
}
#else
void replaceFile(const std::filesystem::path& file, std::string_view data) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) std::filesystem::remove(tmp, ec);
}
#endif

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
    replaceFile(file, configJson(flags));
  } catch (const std::exception&) {
    // Saving is best effort: the window closes regardless.
  }
}

}  // namespace dropdeck
