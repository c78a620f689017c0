#!/usr/bin/env bash
# The line between the library and the programs, checked on what was built:
#   calls LIBRARY PROGRAM  the shared library neither ends the process nor
#       prints: none of its undefined dynamic symbols (nm -D --undefined-only)
#       is exit, _exit, _Exit, quick_exit, abort or a C or C++ output call.
#       The same look at PROGRAM, which does end itself and print, must find
#       some of them, or the look itself is broken.
#   includes SOURCE-DIR    the programs' sources (src/app/*.cpp, *.h) see the
#       core through include/ alone: every #include "..." in them names a
#       file in src/app/ or include/, never one of the core's private headers.
# Cost: one nm per file; one grep per source file.
# Usage: library_boundary_test.sh calls LIBRARY PROGRAM
#        library_boundary_test.sh includes SOURCE-DIR
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
forbidden='exit|_exit|_Exit|quick_exit|abort|printf|fprintf|vprintf|vfprintf|puts|fputs|putchar|fputc|putc|fwrite|perror|_ZSt4cout|_ZSt4cerr|_ZSt4clog'

# The forbidden names among FILE's undefined dynamic symbols (version suffix
# dropped), one a line.
forbidden_calls() {
  local symbols
  symbols=$(nm -D --undefined-only "$1") || fail "nm -D $1 failed"
  printf '%s\n' "$symbols" | awk '{print $NF}' | sed 's/@.*//' | grep -Ex "$forbidden" | sort -u
}

case ${1:-} in
  calls)
    [ $# -eq 3 ] || fail "usage: $0 calls LIBRARY PROGRAM"
    library=$2 program=$3
    [ -n "$(forbidden_calls "$program")" ] || fail "no exit or output call found in $program: the check sees nothing"
    found=$(forbidden_calls "$library")
    [ -z "$found" ] || fail "$library calls what a library must not: $(echo $found)"
    echo "ok: $library neither exits nor prints"
    ;;
  includes)
    [ $# -eq 2 ] || fail "usage: $0 includes SOURCE-DIR"
    src=$(cd "$2" && pwd) || fail "no folder $2"
    app=$src/src/app include=$src/include
    shopt -s nullglob
    sources=("$app"/*.cpp "$app"/*.h)
    [ ${#sources[@]} -gt 0 ] || fail "no sources in $app"
    bad=() checked=0
    for file in "${sources[@]}"; do
      while IFS= read -r name; do
        checked=$((checked + 1))
        # (a name resolves next to the including file first, then in include/)
        if [ -f "$app/$name" ]; then
          where=$(realpath "$app/$name")
        elif [ -f "$include/$name" ]; then
          where=$(realpath "$include/$name")
        else
          bad+=("${file#"$src"/}: \"$name\" (neither in src/app nor in include)")
          continue
        fi
        case $where in
          "$app"/*|"$include"/*) ;;
          *) bad+=("${file#"$src"/}: \"$name\" is $where") ;;
        esac
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done
    [ ${#bad[@]} -eq 0 ] || fail "src/app includes what is not its own nor public:
$(printf '  %s\n' "${bad[@]}")"
    [ "$checked" -gt 0 ] || fail "no #include \"...\" found in src/app: the check read nothing"
    echo "ok: ${#sources[@]} files of src/app, $checked includes, all in src/app or include"
    ;;
  *)
    fail "usage: $0 calls LIBRARY PROGRAM | includes SOURCE-DIR"
    ;;
esac
