// The UTF-8 decoder (utf8.h): lead byte, continuation bytes, then the range
// checks that refuse overlong forms, surrogates and values above U+10FFFF.
#include "utf8.h"

namespace roughpi {

// Example: bytes C3 A9 give lead bits 3, then 3 << 6 | 0x29 = U+00E9, at least 0x80, so the result
// is 2. On failure, code_point may hold a partial value.
std::size_t utf8_sequence(std::string_view s, char32_t& code_point) {
  if (s.empty()) return 0;
  const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(s[n]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t smallest = 0;
  // Leads 0xc0 and 0xc1 could only start overlong two-byte forms, and 0xf5 and above only values
  // past U+10FFFF, so they fall to the refusal.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code_point = lead & 0x1f, smallest = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code_point = lead & 0x0f, smallest = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  // Checking the length first keeps byte(n) inside `s` for a truncated sequence.
  if (s.size() < length) return 0;
  for (std::size_t n = 1; n < length; ++n) {
    if ((byte(n) & 0xc0) != 0x80) return 0;
    code_point = code_point << 6 | (byte(n) & 0x3f);
  }
  // `smallest` catches overlong three- and four-byte forms such as E0 80 80, which the lead ranges
  // let through.
  if (code_point < smallest || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    return 0;
  }
  return length;
}

bool is_format_character(char32_t c) {
  return (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xfeff || c == 0x061c;
}

}  // namespace roughpi
