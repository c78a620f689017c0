#!/usr/bin/env bash
# roughpi inside another project, as add_subdirectory (or FetchContent)
# brings it in: a Debug project of C++17 with flags of its own adds the
# source tree and links roughpi::roughpi. The project's build type and flags
# stay as it set them, roughpi brings no tests or packages into it, and the
# program it builds counts pi(10^6) = 78498.
# Cost: a configure and a Debug build of the library.
# Usage: embed_test.sh CMAKE SOURCE-DIR CXX-COMPILER
set -uo pipefail
cmake=$1 source=$2 cxx=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(parent LANGUAGES C CXX)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_FLAGS_DEBUG "-g -O0 -DPARENT_DEBUG")
set(before "\${CMAKE_BUILD_TYPE}|\${CMAKE_CXX_FLAGS}|\${CMAKE_CXX_FLAGS_DEBUG}|\${CMAKE_CXX_FLAGS_RELEASE}|\${CMAKE_CXX_STANDARD}")
get_directory_property(options_before COMPILE_OPTIONS)
add_subdirectory("$source" roughpi)
set(after "\${CMAKE_BUILD_TYPE}|\${CMAKE_CXX_FLAGS}|\${CMAKE_CXX_FLAGS_DEBUG}|\${CMAKE_CXX_FLAGS_RELEASE}|\${CMAKE_CXX_STANDARD}")
get_directory_property(options_after COMPILE_OPTIONS)
file(WRITE "\${CMAKE_BINARY_DIR}/flags.txt" "\${before}\n\${after}\n\${options_before}|\${options_after}\n")
enable_testing()
add_executable(count count.cpp)
target_link_libraries(count PRIVATE roughpi::roughpi)
CMAKE
cat >"$work/parent/count.cpp" <<'CPP'
#include <cstdio>
#include <roughpi.hpp>
int main() {
  std::printf("%s\n", roughpi::to_decimal(roughpi::pi(1000000)).c_str());
  return 0;
}
CPP
"$cmake" -S "$work/parent" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" \
  >"$work/configure.log" 2>&1 || fail "configuring a project that adds roughpi: $(cat "$work/configure.log")"
{ read -r before; read -r after; read -r options; } <"$work/build/flags.txt"
[ "$before" = "$after" ] || fail "adding roughpi changed the project's settings: '$before' became '$after'"
[ "${before%%|*}" = Debug ] || fail "the project's build type is '${before%%|*}'"
[ "$options" = "|" ] || fail "adding roughpi changed the project's compile options: '$options'"
grep -q '^CMAKE_BUILD_TYPE:STRING=Debug$' "$work/build/CMakeCache.txt" || fail "the cached build type changed"
tests=$(cd "$work/build" && ctest -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 0 ] || fail "roughpi brought $tests tests into the project"
[ ! -e "$work/build/CPackConfig.cmake" ] || fail "roughpi brought its packaging into the project"
"$cmake" --build "$work/build" -j"$(nproc)" --target count >"$work/build.log" 2>&1 ||
  fail "building against roughpi::roughpi: $(tail -20 "$work/build.log")"
got=$("$work/build/count") || fail "the program failed"
[ "$got" = 78498 ] || fail "the program printed '$got'"
echo "ok: a Debug project added roughpi and kept its settings; pi(10^6) = $got"
