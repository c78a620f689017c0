// UTF-8 as the text that roughpi shows or records must have it: the one
// decoder used wherever bytes of unknown origin (command-line arguments, the
// operating system's names) are shown on a terminal or written as JSON.
// A sequence is well formed when it is the shortest form of a code point,
// no surrogate, at most U+10FFFF (RFC 3629). Cost: constant per sequence.
#pragma once

#include <cstddef>
#include <string_view>

namespace roughpi {

// Length of the well-formed UTF-8 sequence of 2 to 4 bytes at the start of
// `s` and its code point; 0 if there is none (an ASCII byte included).
std::size_t utf8_sequence(std::string_view s, char32_t& code_point);

// Whether `c` changes how the text around it shows without showing itself:
// bidirectional controls (U+202A..U+202E, U+2066..U+2069, the marks U+200E,
// U+200F, U+061C), zero-width characters (U+200B..U+200D, U+2060..U+2064,
// U+FEFF) and the line and paragraph separators U+2028, U+2029. Shown or
// recorded text escapes them, so that it reads as it is, in order.
bool is_format_character(char32_t c);

}  // namespace roughpi
