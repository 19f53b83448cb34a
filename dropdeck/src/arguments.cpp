#include "arguments.h"

#include <cstdint>

namespace dropdeck {

namespace {

bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes one UTF-8 sequence at the start of `s`; sets `len` to its byte length.
// An invalid sequence yields U+FFFD with length 1.
char32_t decodeUtf8(std::string_view s, size_t& len) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t lead = b(0);
  len = 1;
  if (lead < 0x80) return lead;
  size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (need == 0 || need > s.size()) return 0xFFFD;
  char32_t c = lead & (0xFF >> (need + 1));
  for (size_t i = 1; i < need; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are invalid.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[need] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0xFFFD;
  len = need;
  return c;
}

}  // namespace

std::vector<std::string> splitFields(std::string_view text) {
  std::vector<std::string> fields;
  size_t start = std::string_view::npos;  // start of the current field, if any
  size_t i = 0;
  while (i < text.size()) {
    size_t len = 1;
    bool space = isUnicodeSpace(decodeUtf8(text.substr(i), len));
    if (space && start != std::string_view::npos) {
      fields.emplace_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) fields.emplace_back(text.substr(start));
  return fields;
}

std::vector<std::string> buildArguments(std::string_view optionsLine,
                                        const std::vector<std::string>& paths) {
  std::vector<std::string> args = splitFields(optionsLine);
  args.insert(args.end(), paths.begin(), paths.end());
  return args;
}

}  // namespace dropdeck
