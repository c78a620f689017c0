// How an error line shows a command-line argument: quoted, on one line, and
// harmless to a terminal, however long or strange the argument is.
// Cost: linear in the argument's length.
#pragma once

#include <string>
#include <string_view>

namespace roughpi {

// An argument as an error line shows it: in single quotes, on one line and
// harmless to a terminal. Control characters, bytes that are not UTF-8, a
// backslash and a quote are escaped (\n, \t, \r, \xHH, \\, \'), and so are
// the Unicode characters that reorder or hide text (bidirectional controls,
// zero-width characters: \u202e), so the line shows what was typed, in
// order. An argument whose shown form is longer than 40 characters keeps its
// start and end around "..." and is followed by its length, e.g.
// '1000...0000' (90 characters).
std::string shown_argument(std::string_view arg);

}  // namespace roughpi
