#!/usr/bin/env bash
# The library as another project uses it, from an install into a temporary
# prefix (no root): cmake --install puts the tree there; the C example
# (examples/pi.c) is built with pkg-config's flags, linked with the shared
# library (run with LD_LIBRARY_PATH) and, with --static, fully statically;
# the C++ example project (examples/CMakeLists.txt) finds the library with
# find_package(roughpi) and builds both examples against roughpi::roughpi
# and roughpi::roughpi_static, and a project of C alone links the static
# one. Each program is run and its counts compared:
# pi(10^12) = 37607912018 (the known value, also libprimecount's) and
# pi(10^6) = 78498, and D_2(10^6) against a brute-force count here. Their
# errors: a refused count gives the library's one-line reason and status 1.
# Last, the installed tree moved elsewhere still serves pkg-config.
# Cost: the install, four small compiles and a CMake configure, six counts.
# Usage: library_consumer_test.sh CMAKE BUILD-DIR EXAMPLES-DIR C-COMPILER CXX-COMPILER
set -uo pipefail
cmake=$1 build=$2 examples=$3 cc=$4 cxx=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
# (lib, or lib/<triplet> for a build configured with the prefix /usr)
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in $build/CMakeCache.txt"
lib=$prefix/$libdir
for file in "$libdir/libroughpi.a" "$libdir/libroughpi.so.1.1.0" include/roughpi.h include/roughpi.hpp \
            include/roughpi/error.hpp include/roughpi/int128.hpp "$libdir/pkgconfig/roughpi.pc" \
            "$libdir/cmake/roughpi/roughpiConfig.cmake" "$libdir/cmake/roughpi/roughpiConfigVersion.cmake"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ "$(readlink "$lib/libroughpi.so.1")" = libroughpi.so.1.1.0 ] || fail "libroughpi.so.1 -> $(readlink "$lib/libroughpi.so.1")"
[ "$(readlink "$lib/libroughpi.so")" = libroughpi.so.1 ] || fail "libroughpi.so -> $(readlink "$lib/libroughpi.so")"
soname=$(readelf -d "$lib/libroughpi.so.1.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libroughpi.so.1 ] || fail "SONAME '$soname'"
# The public headers alone, each including only what is installed beside it.
bash "$(dirname "$0")/library_boundary_test.sh" installed "$prefix/include" >/dev/null || exit 1

# D_2(10^6) by brute force (tests/package/rough_pair_count.awk).
y=1000000
d2=$(awk -v y=$y -f "$(dirname "$0")/rough_pair_count.awk")
[ -n "$d2" ] && [ "$d2" -gt 0 ] || fail "brute force D_2 gave '$d2'"

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# Runs PROGRAM ARGS... and compares what it prints with EXPECTED (its first argument).
expect() {
  local expected=$1 got
  shift
  got=$("$@" 2>"$work/stderr") || fail "$* failed: $(cat "$work/stderr")"
  [ "$got" = "$expected" ] || fail "$* printed '$got', not '$expected'"
}
# Runs PROGRAM ARGS...: it must fail with STATUS and a line 'NAME: ...'.
expect_error() {
  local status=$1 name=$2 got
  shift 2
  "$@" >"$work/stdout" 2>"$work/stderr"
  got=$?
  [ "$got" -eq "$status" ] || fail "$* exited $got, not $status"
  [ ! -s "$work/stdout" ] || fail "$* printed on stdout: $(cat "$work/stdout")"
  grep -Eq "^$name: .+" "$work/stderr" || fail "$* gave no reason: '$(cat "$work/stderr")'"
}

# C, through pkg-config.
export PKG_CONFIG_PATH=$lib/pkgconfig
flags=$(pkg-config --cflags --libs roughpi) || fail "pkg-config --cflags --libs roughpi"
static_flags=$(pkg-config --static --cflags --libs roughpi) || fail "pkg-config --static --cflags --libs roughpi"
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/pi_shared" "$examples/pi.c" $flags 2>"$work/cc.log" ||
  fail "cc pi.c \$(pkg-config --cflags --libs roughpi): $(cat "$work/cc.log")"
grep -qx libroughpi.so.1 <<<"$(needed "$work/pi_shared")" || fail "pi_shared does not load libroughpi.so.1: $(needed "$work/pi_shared")"
grep -q "libroughpi.so.1 => $lib/libroughpi.so.1 " <<<"$(LD_LIBRARY_PATH=$lib ldd "$work/pi_shared")" ||
  fail "pi_shared does not find the installed library: $(LD_LIBRARY_PATH=$lib ldd "$work/pi_shared")"
expect 37607912018 env LD_LIBRARY_PATH="$lib" "$work/pi_shared"
expect 78498 env LD_LIBRARY_PATH="$lib" "$work/pi_shared" 1000000
expect_error 1 pi env LD_LIBRARY_PATH="$lib" "$work/pi_shared" -1
# The callers' language levels: roughpi.h as C99 (above) and as C++,
# roughpi.hpp as C++17, warnings as errors.
printf '#include <roughpi.h>\nint main(void) { return roughpi_get_threads() > 0 ? 0 : 1; }\n' >"$work/c_header.cpp"
"$cxx" -std=c++17 -pedantic -Wall -Wextra -Werror -o "$work/c_header_cpp" "$work/c_header.cpp" $flags 2>"$work/cc.log" ||
  fail "roughpi.h as C++: $(cat "$work/cc.log")"
"$cxx" -std=c++17 -Wall -Wextra -Werror -o "$work/pi_cpp17" "$examples/pi.cpp" $flags 2>"$work/cc.log" ||
  fail "c++ -std=c++17 pi.cpp \$(pkg-config --cflags --libs roughpi): $(cat "$work/cc.log")"
expect "$(printf 'pi(1000000) = 78498\nD_2(1000000) = %s' "$d2")" env LD_LIBRARY_PATH="$lib" "$work/pi_cpp17" $y 2
# A version that roughpi.h and the library agree on.
printf '#include <stdio.h>\n#include <string.h>\n#include <roughpi.h>\nint main(void) {\n  char made[32];\n  snprintf(made, sizeof made, "%%d.%%d.%%d", ROUGHPI_VERSION_MAJOR, ROUGHPI_VERSION_MINOR, ROUGHPI_VERSION_PATCH);\n  printf("%%s %%s\\n", ROUGHPI_VERSION, roughpi_version());\n  return strcmp(made, ROUGHPI_VERSION) == 0 ? 0 : 1;\n}\n' >"$work/version.c"
"$cc" -std=c99 -pedantic -Wall -Werror -o "$work/version" "$work/version.c" $flags 2>"$work/cc.log" ||
  fail "the version macros: $(cat "$work/cc.log")"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
expect "$version $version" env LD_LIBRARY_PATH="$lib" "$work/version"
"$cc" -static -o "$work/pi_static" "$examples/pi.c" $static_flags 2>"$work/cc.log" ||
  fail "cc -static pi.c \$(pkg-config --static --cflags --libs roughpi): $(cat "$work/cc.log")"
[ -z "$(needed "$work/pi_static")" ] || fail "pi_static loads: $(needed "$work/pi_static")"
expect 37607912018 "$work/pi_static"
expect_error 1 pi "$work/pi_static" -1
expect_error 2 pi "$work/pi_static" 12x

# C++ (and C), through find_package(roughpi).
"$cmake" -S "$examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" 2>&1 ||
  fail "configuring the examples: $(cat "$work/configure.log")"
grep -qx "roughpi_DIR:PATH=$lib/cmake/roughpi" "$work/examples/CMakeCache.txt" ||
  fail "find_package(roughpi) found $(grep roughpi_DIR "$work/examples/CMakeCache.txt")"
"$cmake" --build "$work/examples" >"$work/build.log" 2>&1 || fail "building the examples: $(cat "$work/build.log")"
for program in pi_cpp pi_c; do
  grep -qx libroughpi.so.1 <<<"$(needed "$work/examples/$program")" || fail "$program does not load libroughpi.so.1"
done
for program in pi_cpp_static pi_c_static; do
  ! grep -q roughpi <<<"$(needed "$work/examples/$program")" || fail "$program loads libroughpi"
done
for program in pi_cpp pi_cpp_static; do
  expect "$(printf 'pi(1000000) = 78498\nD_2(1000000) = %s' "$d2")" env LD_LIBRARY_PATH="$lib" "$work/examples/$program" $y 2
  expect_error 1 pi_cpp env LD_LIBRARY_PATH="$lib" "$work/examples/$program" 1000 0
done
expect 37607912018 env LD_LIBRARY_PATH="$lib" "$work/examples/pi_c"
expect 37607912018 "$work/examples/pi_c_static"

# A project of C alone, linked by the C compiler with the static library.
mkdir -p "$work/c-only"
cat >"$work/c-only/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(roughpi_c_only LANGUAGES C)
find_package(roughpi 1.1 REQUIRED)
add_executable(pi_c_only "$examples/pi.c")
target_link_libraries(pi_c_only PRIVATE roughpi::roughpi_static)
EOF
"$cmake" -S "$work/c-only" -B "$work/c-only/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" >"$work/configure.log" 2>&1 || fail "configuring a C project: $(cat "$work/configure.log")"
"$cmake" --build "$work/c-only/build" >"$work/build.log" 2>&1 ||
  fail "building a C project with roughpi::roughpi_static: $(cat "$work/build.log")"
expect 78498 "$work/c-only/build/pi_c_only" 1000000

# The .pc file names its folders relative to itself: the moved tree still works.
mv "$prefix" "$work/moved"
moved=$(PKG_CONFIG_PATH=$work/moved/$libdir/pkgconfig pkg-config --variable=libdir roughpi)
[ -f "$moved/libroughpi.a" ] || fail "after a move, pkg-config's libdir is $moved"
echo "ok: the installed library built and ran the C and C++ examples, shared and static (D_2(10^6) = $d2)"
