#!/usr/bin/env bash
# The man pages as man shows them: each renders through man -l (groff) with
# every groff warning on and none given, and has the sections a man page
# needs. First a page with a known fault must draw a warning, so that a
# check that cannot see warnings fails rather than passes.
# Usage: man_page_test.sh PAGE.1 [PAGE.1 ...]
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v man >/dev/null || fail "man is not installed (apt-get install man-db)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8 MANWIDTH=80

# man's output on stdout, groff's and man's warnings on stderr.
render() { man --warnings=w -E UTF-8 -l "$1" >"$tmp/out" 2>"$tmp/err"; }

printf '.TH BROKEN 1\n.SH NAME\nbroken \\- a page with an unknown macro\n.XY\n' >"$tmp/broken.1"
render "$tmp/broken.1"
grep -q "warning" "$tmp/err" || fail "an unknown macro drew no warning: the check is blind"

for page in "$@"; do
  [ -f "$page" ] || fail "no page $page"
  render "$page" || fail "$page: man exited with $?: $(cat "$tmp/err")"
  [ ! -s "$tmp/err" ] || fail "$page: $(cat "$tmp/err")"
  name=$(basename "$page" .1)
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "$heading" "$tmp/out" || fail "$page: no section $heading"
  done
  # The NAME line as whatis and apropos read it: "name - what it does".
  name_line=$(grep -A1 -x NAME "$tmp/out" | tail -n 1)
  [[ "$name_line" =~ ^\ +$name\ +-\ +[a-z] ]] || fail "$page: NAME is '$name_line', not '$name - ...'"
done
echo "$# man pages render without warnings"
