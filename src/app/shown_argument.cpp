// How error lines show arguments (shown_argument.h): each character becomes a
// piece with its shown text and width; a long argument keeps the pieces of
// its start and end, so an escape is never cut in half.
#include "shown_argument.h"

#include <cstdio>
#include <vector>

#include "utf8.h"

namespace roughpi {

namespace {

// One character of an argument as an error line shows it, and how many
// characters that takes.
struct ShownPiece {
  std::string text;
  std::size_t width;
};

std::string hex_escape(unsigned char byte) {
  const char* const digits = "0123456789abcdef";
  return std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
}

std::string code_point_escape(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(c));
  return text;
}

std::vector<ShownPiece> shown_pieces(std::string_view arg) {
  std::vector<ShownPiece> pieces;
  for (std::size_t n = 0; n < arg.size();) {
    const unsigned char c = static_cast<unsigned char>(arg[n]);
    if (c < 0x80) {
      std::string text;
      switch (c) {
        case '\n': text = "\\n"; break;
        case '\t': text = "\\t"; break;
        case '\r': text = "\\r"; break;
        case '\\': text = "\\\\"; break;
        case '\'': text = "\\'"; break;
        default: text = c < 0x20 || c == 0x7f ? hex_escape(c) : std::string(1, static_cast<char>(c));
      }
      pieces.push_back({text, text.size()});
      ++n;
      continue;
    }
    char32_t code_point = 0;
    const std::size_t length = utf8_sequence(arg.substr(n), code_point);
    if (length == 0) {
      pieces.push_back({hex_escape(c), 4});  // not UTF-8: the byte itself
      ++n;
    } else if (code_point <= 0x9f) {  // C1 controls, e.g. U+009B, a terminal's CSI
      std::string text;
      for (std::size_t m = 0; m < length; ++m) text += hex_escape(static_cast<unsigned char>(arg[n + m]));
      pieces.push_back({text, text.size()});
      n += length;
    } else if (is_format_character(code_point)) {
      const std::string text = code_point_escape(code_point);
      pieces.push_back({text, text.size()});
      n += length;
    } else {
      pieces.push_back({std::string(arg.substr(n, length)), 1});
      n += length;
    }
  }
  return pieces;
}

}  // namespace

std::string shown_argument(std::string_view arg) {
  // 24 + "..." + 13 = 40 characters at most between the quotes.
  constexpr std::size_t max_width = 40, head_width = 24, tail_width = 13;
  const std::vector<ShownPiece> pieces = shown_pieces(arg);
  std::size_t width = 0;
  for (const ShownPiece& piece : pieces) width += piece.width;
  std::string shown = "'";
  if (width <= max_width) {
    for (const ShownPiece& piece : pieces) shown += piece.text;
    return shown + "'";
  }
  std::size_t head = 0;
  for (width = 0; width + pieces[head].width <= head_width; ++head) width += pieces[head].width;
  std::size_t tail = pieces.size();
  for (width = 0; tail > head && width + pieces[tail - 1].width <= tail_width; --tail) {
    width += pieces[tail - 1].width;
  }
  for (std::size_t n = 0; n < head; ++n) shown += pieces[n].text;
  shown += "...";
  for (std::size_t n = tail; n < pieces.size(); ++n) shown += pieces[n].text;
  return shown + "' (" + std::to_string(pieces.size()) + " characters)";
}

}  // namespace roughpi
