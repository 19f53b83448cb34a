#include "terminal_text.h"

#include <cstdint>

namespace curvelle {
namespace {

void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  // Emits digits from the most significant down: 0x1b with 2 digits gives "1b".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xf];
}

// The length of the UTF-8 sequence at the start of `s` (its code point in
// `cp`), or 0 when it is not one: overlong forms, surrogates and values past
// U+10FFFF are not.
size_t utf8Sequence(std::string_view s, uint32_t& cp) {
  const auto byte = [&s](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint32_t min = 0;
  // The lead-byte ranges exclude 0xc0 and 0xc1, which start only overlong forms, and 0xf5 upward,
  // which go past U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, cp = lead & 0x1fu, min = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, cp = lead & 0x0fu, min = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, cp = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (byte(i) & 0x3fu);
  }
  // E0 80 80 decodes to 0, below 0x800, and is overlong; ED A0 80 decodes to the surrogate D800;
  // both are refused.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return length;
}

}  // namespace

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<uint8_t>(text.front());
    if (byte >= 0x20 && byte < 0x7f) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    uint32_t cp = 0;
    // ASCII controls and DEL never take the UTF-8 path, so a tab becomes \x09 and ESC becomes
    // \x1b.
    const size_t length = byte >= 0x80 ? utf8Sequence(text, cp) : 0;
    // Only the bad lead byte is escaped; decoding resumes at the next byte.
    if (length == 0) {
      appendHex(out, "\\x", byte, 2);
      text.remove_prefix(1);
    } else if (cp <= 0x9f) {
      appendHex(out, "\\u", cp, 4);
      text.remove_prefix(length);
    } else {
      out += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace curvelle
