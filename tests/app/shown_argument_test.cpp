// How error lines show a command-line argument: escapes for control
// characters and for bytes that are not UTF-8, and a shortened form with the
// length for long arguments. Random byte strings check that the shown form is
// one harmless line that reads back to the argument exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "app/shown_argument.h"

namespace roughpi {
namespace {

struct ShownCase {
  std::string arg;
  std::string shown;
};

TEST(ShownArgument, EscapesWhatATerminalWouldActOn) {
  const ShownCase cases[] = {
      {"100", "'100'"},
      {"", "''"},
      {"5\n", "'5\\n'"},
      {"12\nroughpi: fake", "'12\\nroughpi: fake'"},
      {"\x1b[31mred", "'\\x1b[31mred'"},
      {"a\tb\rc", "'a\\tb\\rc'"},
      {std::string("a\0b", 3), "'a\\x00b'"},
      {"\x01\x1f\x7f", "'\\x01\\x1f\\x7f'"},
      {"it's", "'it\\'s'"},
      {"C:\\x1b", "'C:\\\\x1b'"},  // a literal backslash cannot pass for an escape
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},                   // UTF-8 text stays readable
      {"\xe6\x97\xa5\xf0\x9f\x98\x80", "'\xe6\x97\xa5\xf0\x9f\x98\x80'"},
      {"\xc2\xa0", "'\xc2\xa0'"},                         // U+00A0, just above the C1 range
      {"\xc2\x9b" "2J", "'\\xc2\\x9b2J'"},                // U+009B, CSI on some terminals
      {"\xc2\x85", "'\\xc2\\x85'"},                       // U+0085, next line
      {"\xff", "'\\xff'"},
      {"\x80", "'\\x80'"},                                 // a continuation byte alone
      {"\xc0\xaf", "'\\xc0\\xaf'"},                       // overlong '/'
      {"\xe0\x80\xaf", "'\\xe0\\x80\\xaf'"},              // overlong, three bytes
      {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},              // a surrogate
      {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},     // above U+10FFFF
      {"\xe6\x97", "'\\xe6\\x97'"},                       // cut short
      {"\xe6\x97" "1", "'\\xe6\\x971'"},
      // Text that would show reordered or hide characters: U+202E
      // (right-to-left override), U+2066 (left-to-right isolate), U+200B
      // (zero width space), U+FEFF, U+2028 (line separator).
      {"r.json\xe2\x80\xae" "nosj.x", "'r.json\\u202enosj.x'"},
      {"\xe2\x81\xa6" "a\xe2\x81\xa9", "'\\u2066a\\u2069'"},
      {"1\xe2\x80\x8b" "0", "'1\\u200b0'"},
      {"\xef\xbb\xbf" "5", "'\\ufeff5'"},
      {"a\xe2\x80\xa8" "b", "'a\\u2028b'"},
      {"\xe2\x80\xaf", "'\xe2\x80\xaf'"},  // U+202F, a visible narrow space, stays
  };
  for (const ShownCase& c : cases) EXPECT_EQ(shown_argument(c.arg), c.shown) << c.shown;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int n = 0; n < times; ++n) all += text;
  return all;
}

TEST(ShownArgument, LongArgumentsKeepStartEndAndLength) {
  const std::string forty(40, '7');
  const ShownCase cases[] = {
      {forty, "'" + forty + "'"},
      {forty + "8", "'777777777777777777777777...7777777777778' (41 characters)"},
      {"1" + std::string(130998, '0') + "x",
       "'100000000000000000000000...000000000000x' (131000 characters)"},
      // Widths count the escapes as shown: 20 newlines are 40 characters wide.
      {std::string(20, '\n'), "'" + repeated("\\n", 20) + "'"},
      {std::string(21, '\n'), "'" + repeated("\\n", 12) + "..." + repeated("\\n", 6) + "' (21 characters)"},
      // An escape or a UTF-8 character is never cut in two, and counts as one.
      {std::string(23, 'a') + "\x1b" + std::string(30, 'b') + "\xc3\xa9",
       "'aaaaaaaaaaaaaaaaaaaaaaa...bbbbbbbbbbbb\xc3\xa9' (55 characters)"},
  };
  for (const ShownCase& c : cases) EXPECT_EQ(shown_argument(c.arg), c.shown) << c.shown;
}

// Reads a shown form back to the argument: the escapes undone, the quotes gone.
bool read_shown(const std::string& shown, std::string& arg) {
  if (shown.size() < 2 || shown.front() != '\'' || shown.back() != '\'') return false;
  arg.clear();
  for (std::size_t n = 1; n + 1 < shown.size(); ++n) {
    if (shown[n] == '\'') return false;  // a quote inside is always escaped
    if (shown[n] != '\\') {
      arg += shown[n];
      continue;
    }
    if (++n + 1 >= shown.size()) return false;
    switch (shown[n]) {
      case 'n': arg += '\n'; break;
      case 't': arg += '\t'; break;
      case 'r': arg += '\r'; break;
      case '\\': arg += '\\'; break;
      case '\'': arg += '\''; break;
      case 'u': {  // a format character, four hex digits, in UTF-8
        if (n + 5 >= shown.size()) return false;
        const unsigned c = static_cast<unsigned>(std::stoi(shown.substr(n + 1, 4), nullptr, 16));
        arg += static_cast<char>(0xe0 | c >> 12);
        arg += static_cast<char>(0x80 | (c >> 6 & 0x3f));
        arg += static_cast<char>(0x80 | (c & 0x3f));
        n += 4;
        break;
      }
      case 'x':
        if (n + 3 >= shown.size()) return false;
        arg += static_cast<char>(std::stoi(shown.substr(n + 1, 2), nullptr, 16));
        n += 2;
        break;
      default: return false;
    }
  }
  return true;
}

// Whether every byte at or above 0x80 belongs to a well-formed UTF-8
// character above U+009F that neither reorders nor hides text, and no byte
// is a C0 control or DEL.
bool is_harmless_utf8(const std::string& text) {
  for (std::size_t n = 0; n < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c < 0x80) {
      ++n;
      continue;
    }
    const int length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (length == 0 || n + length > text.size()) return false;
    std::uint32_t code_point = c & (0x7f >> length);
    for (int m = 1; m < length; ++m) {
      const unsigned char next = static_cast<unsigned char>(text[n + m]);
      if ((next & 0xc0) != 0x80) return false;
      code_point = code_point << 6 | (next & 0x3f);
    }
    const std::uint32_t smallest = length == 2 ? 0xa0 : length == 3 ? 0x800 : 0x10000;
    if (code_point < smallest || code_point > 0x10ffff || (code_point >= 0xd800 && code_point <= 0xdfff)) {
      return false;
    }
    const bool format = (code_point >= 0x200b && code_point <= 0x200f) ||
                        (code_point >= 0x2028 && code_point <= 0x202e) ||
                        (code_point >= 0x2060 && code_point <= 0x2069) || code_point == 0xfeff ||
                        code_point == 0x061c;
    if (format) return false;
    n += length;
  }
  return true;
}

// Characters shown: bytes, less the continuation bytes of UTF-8 characters.
std::size_t shown_width(const std::string& text) {
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return width;
}

// Whether `arg` starts with `head` and ends with `tail`, without overlap.
bool frames(const std::string& arg, const std::string& head, const std::string& tail) {
  return head.size() + tail.size() < arg.size() && arg.compare(0, head.size(), head) == 0 &&
         arg.compare(arg.size() - tail.size(), tail.size(), tail) == 0;
}

// Random bytes, weighted toward controls, quotes, backslashes and UTF-8
// fragments: every shown form is harmless and at most 40 characters between
// its quotes; a whole one reads back exactly, a shortened one reads back to
// the start and end of the argument.
TEST(ShownArgument, RandomBytesReadBack) {
  std::mt19937_64 rng(20240611);
  const std::string interesting[] = {"\n", "\x1b", "'", "\\", "\x7f", "\xc2", "\x9b", "\xe6\x97\xa5",
                                     "\xf0\x9f\x98\x80", "\xed\xa0\x80", "\x80", "1", "e", "^",
                                     "\xe2\x80\xae", "\xe2\x81\xa7", "\xe2\x80\x8d", "\xef\xbb\xbf"};
  int shortened = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    std::string arg;
    const int length = static_cast<int>(rng() % 24);
    for (int n = 0; n < length; ++n) {
      if (rng() % 2 == 0) {
        arg += static_cast<char>(rng() % 256);
      } else {
        arg += interesting[rng() % std::size(interesting)];
      }
    }
    const std::string shown = shown_argument(arg);
    ASSERT_TRUE(is_harmless_utf8(shown)) << trial;
    std::string back;
    if (shown.back() == '\'') {
      ASSERT_LE(shown_width(shown), 42u) << shown;
      ASSERT_TRUE(read_shown(shown, back)) << shown;
      EXPECT_EQ(back, arg) << shown;
      continue;
    }
    ++shortened;
    const std::size_t end = shown.rfind("' (");
    ASSERT_NE(end, std::string::npos) << shown;
    const std::string quoted = shown.substr(0, end + 1);
    ASSERT_LE(shown_width(quoted), 42u) << shown;
    // The "..." that was put in is one of those in the shown form.
    bool found = false;
    for (std::size_t dots = quoted.find("..."); dots != std::string::npos && !found;
         dots = quoted.find("...", dots + 1)) {
      std::string head, tail;
      found = read_shown(quoted.substr(0, dots) + "'", head) &&
              read_shown("'" + quoted.substr(dots + 3), tail) && frames(arg, head, tail);
    }
    EXPECT_TRUE(found) << shown;
  }
  EXPECT_GT(shortened, 1000);  // both branches are exercised
}

}  // namespace
}  // namespace roughpi
