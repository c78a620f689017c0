#!/usr/bin/env bash
# The line between the library and the programs, checked on what was built:
#   calls LIBRARY PROGRAM  the shared library neither ends the process nor
#       prints: none of its undefined dynamic symbols (nm -D --undefined-only)
#       is exit, _exit, _Exit, quick_exit, abort or a C or C++ output call.
#       The same look at PROGRAM, which does end itself and print, must find
#       some of them, or the look itself is broken.
#   symbols LIBRARY LIST   the shared library exports exactly the API: its
#       defined dynamic symbols, demangled, are the lines of LIST (a change
#       to the exported set is made on purpose, in LIST, or not at all).
#   includes SOURCE-DIR    the programs' sources (src/app/*.cpp, *.h) see the
#       core through include/ and the engine's private interface alone (the
#       headers named in `engine` below): every #include "..." in them names
#       a file in src/app/, include/ or that list; and no benchmark nor the
#       Python module includes a header of the programs.
#   installed INCLUDE-DIR  an installed include folder holds the public
#       headers and nothing else, and none of them includes a header that is
#       not installed beside it.
# Cost: one nm per file; one grep per source file.
# Usage: library_boundary_test.sh calls LIBRARY PROGRAM
#        library_boundary_test.sh symbols LIBRARY LIST
#        library_boundary_test.sh includes SOURCE-DIR
#        library_boundary_test.sh installed INCLUDE-DIR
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

# The engine's interface to the programs, the Python module, the tests and
# the benchmarks: private, seen through the build, never installed.
engine=(run/plan.h run/counting_team.h run/work_estimate.h device/device.h walk/walk.h
        primes/prime_count_jobs.h support/int128.h)
# What is installed, below the include folder.
public=(roughpi.h roughpi.hpp roughpi/error.hpp roughpi/int128.hpp)

case ${1:-} in
  symbols)
    [ $# -eq 3 ] || fail "usage: $0 symbols LIBRARY LIST"
    exported=$(nm -D --defined-only "$2" | c++filt | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' | sort -u) ||
      fail "nm -D $2 failed"
    [ -n "$exported" ] || fail "$2 exports nothing: the check sees nothing"
    expected=$(grep -v '^#' "$3" | sort -u)
    [ "$exported" = "$expected" ] || fail "the exported symbols of $2 differ from $3:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$exported") | sed -n 's/^[<>]/  &/p')"
    echo "ok: $2 exports the $(printf '%s\n' "$exported" | wc -l) symbols of $3"
    ;;
  installed)
    [ $# -eq 2 ] || fail "usage: $0 installed INCLUDE-DIR"
    dir=$2
    found=$(cd "$dir" && find . -type f | sed 's|^\./||' | sort)
    [ "$found" = "$(printf '%s\n' "${public[@]}" | sort)" ] || fail "$dir holds: $(echo $found)"
    for header in "${public[@]}"; do
      while IFS= read -r name; do
        [ -f "$dir/$name" ] || [ -f "$dir/$(dirname "$header")/$name" ] ||
          fail "$header includes \"$name\", which is not installed"
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$dir/$header")
    done
    echo "ok: $dir holds the ${#public[@]} public headers, each including only what is installed"
    ;;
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
        elif [ -f "$include/$name" ] || [ "$name" = roughpi.h ]; then
          continue  # (roughpi.h is made from roughpi.h.in by the build)
        elif printf '%s\n' "${engine[@]}" | grep -qxF -- "$name" && [ -f "$src/src/$name" ]; then
          continue
        else
          bad+=("${file#"$src"/}: \"$name\" (neither in src/app, include nor the engine's interface)")
          continue
        fi
        case $where in
          "$app"/*|"$include"/*) ;;
          *) bad+=("${file#"$src"/}: \"$name\" is $where") ;;
        esac
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done
    [ ${#bad[@]} -eq 0 ] || fail "src/app includes what is not its own, public nor the engine's interface:
$(printf '  %s\n' "${bad[@]}")"
    [ "$checked" -gt 0 ] || fail "no #include \"...\" found in src/app: the check read nothing"
    # The benchmarks and the Python module measure and use the library, not
    # the programs.
    others=$(grep -rlE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"app/' "$src/bench" "$src/src/python" 2>/dev/null)
    [ -z "$others" ] || fail "these include a header of the programs (app/): $(echo $others)"
    echo "ok: ${#sources[@]} files of src/app, $checked includes, all in src/app, include or the engine's interface"
    ;;
  *)
    fail "usage: $0 calls LIBRARY PROGRAM | symbols LIBRARY LIST | includes SOURCE-DIR | installed INCLUDE-DIR"
    ;;
esac
