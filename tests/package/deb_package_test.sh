#!/usr/bin/env bash
# The Debian packages as a user gets them: cpack -G DEB builds the three
# (roughpi: the programs; libroughpi1: the shared library; libroughpi-dev:
# headers, static library, pkg-config and CMake files), and python3-roughpi
# (the Python module) where the build has the module, from the build tree
# into a temporary folder; their file names, control fields, files, file
# modes, gzipped pages and stripped binaries are checked, and lintian must
# give no error. Then, as root, all are installed together with
# dpkg -i; roughpi, roughpi-bench and man are run from them; the C example
# is built with pkg-config (shared, as C99, and --static), the C++ example as
# C++17 with pkg-config, and the C++ example project
# with find_package(roughpi) against roughpi::roughpi and
# roughpi::roughpi_static, and each is run and its counts checked
# (D_2(10^6) against rough_pair_count.awk), and the system's python3
# imports the module and counts. All are purged again, also when a check
# fails.
# Their version must be the project's everywhere: the file names, the control
# fields, the library's dependency, roughpi --version and the run record.
# The test refuses to run over a roughpi it did not install: a package of
# one of those names, a file they would install, or another package owning
# /usr/bin/roughpi or libroughpi.so.1 ends it before dpkg -i. One
# run at a time on a machine (a lock on /usr/bin, where it installs, leaves
# nothing behind). Not root: the packages are built and inspected, then the
# test is skipped (exit 77); so it is, after everything else, when lintian
# is not installed.
# Usage: deb_package_test.sh CPACK BUILD-DIR VERSION PYTHON CMAKE EXAMPLES-DIR C-COMPILER CXX-COMPILER
set -uo pipefail
cpack=$1 build=$2 version=$3 python=$4 cmake=$5 examples=$6 cc=$7 cxx=$8
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
packages=(roughpi libroughpi1 libroughpi-dev)
# The Python module's package, where the build has the module.
python_dir=$(sed -n 's/^ROUGHPI_PYTHON_DIR:STRING=//p' "$build/CMakeCache.txt")
if grep -q '^ROUGHPI_BUILD_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
  packages+=(python3-roughpi)
  [ -n "$python_dir" ] || fail "no ROUGHPI_PYTHON_DIR in $build/CMakeCache.txt"
fi
work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 ||
      { cat "$work/purge.log" >&2; echo "FAIL: dpkg --purge ${packages[*]}" >&2; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Build the packages from the build tree, into the temporary folder only.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
# A quiet packaging: no warning (the Python module, which has no SONAME,
# once made one).
! grep -qi 'warning' "$work/cpack.log" || fail "cpack warned: $(grep -i -A3 'warning' "$work/cpack.log")"
arch=$(dpkg --print-architecture)
declare -A deb
for package in "${packages[@]}"; do
  deb[$package]=$work/out/${package}_${version}_${arch}.deb
  [ -f "${deb[$package]}" ] || fail "no ${package}_${version}_${arch}.deb; cpack made: $(ls "$work/out")"
done
[ "$(ls "$work/out"/*.deb | wc -l)" -eq ${#packages[@]} ] ||
  fail "cpack made more than the ${#packages[@]} packages: $(ls "$work/out")"

# Control fields: PACKAGE FIELD prints the field.
field() { dpkg-deb -f "${deb[$1]}" "$2"; }
# PACKAGE NAME: the package depends on NAME (any version).
depends_on() {
  local depends
  depends=$(field "$1" Depends)
  [[ ", $depends," == *", $2 "* || ", $depends," == *", $2,"* ]] || fail "$1: Depends lacks $2: $depends"
}
declare -A section=([roughpi]=math [libroughpi1]=libs [libroughpi-dev]=libdevel [python3-roughpi]=python)
declare -A described=([roughpi]="Linnik's identity" [libroughpi1]="shared library" [libroughpi-dev]="pkg-config"
                      [python3-roughpi]="GIL")
for package in "${packages[@]}"; do
  [ "$(field "$package" Package)" = "$package" ] || fail "Package: $(field "$package" Package)"
  [ "$(field "$package" Version)" = "$version" ] || fail "$package: Version: $(field "$package" Version)"
  [ "$(field "$package" Architecture)" = "$arch" ] || fail "$package: Architecture: $(field "$package" Architecture)"
  [ "$(field "$package" Section)" = "${section[$package]}" ] || fail "$package: Section: $(field "$package" Section)"
  [[ "$(field "$package" Maintainer)" =~ ^[^\<]+\ \<[^@\ ]+@[^@\ ]+\.[a-z]+\>$ ]] ||
    fail "$package: Maintainer is no name and address: $(field "$package" Maintainer)"
  [[ "$(field "$package" Description)" == *"${described[$package]}"* ]] ||
    fail "$package: Description: $(field "$package" Description)"
done
for package in roughpi libroughpi1; do
  depends_on "$package" libc6
  depends_on "$package" libstdc++6
done
[ "$(field libroughpi-dev Depends)" = "libroughpi1 (= $version)" ] ||
  fail "libroughpi-dev: Depends: $(field libroughpi-dev Depends)"
if [ -n "${deb[python3-roughpi]:-}" ]; then
  depends_on python3-roughpi libroughpi1
  depends_on python3-roughpi python3
fi
# The programs carry the library inside them.
[[ "$(field roughpi Depends)" != *libroughpi* ]] || fail "roughpi depends on the library: $(field roughpi Depends)"
dpkg-deb -e "${deb[libroughpi1]}" "$work/control"
[ "$(cat "$work/control/shlibs")" = "libroughpi 1 libroughpi1 (>= $version)" ] ||
  fail "libroughpi1's shlibs: $(cat "$work/control/shlibs" 2>&1)"
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" || fail "libroughpi1 has no ldconfig trigger"
# (the trigger runs ldconfig: no maintainer script calls it again)
[ "$(cd "$work/control" && ls | tr '\n' ' ')" = "control md5sums shlibs triggers " ] ||
  fail "libroughpi1's control files: $(ls "$work/control")"

# The library's folder: lib, or lib/<triplet> for a build configured with
# the prefix /usr.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in $build/CMakeCache.txt"

# Exactly these files (directories aside; links with their targets), all
# under /usr, owned by root, the programs 0755 and all else 0644.
list_files() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { if ($1 ~ /^l/) print $6 " -> " $8; else print $6 }' | sort
}
cat >"$work/expected.roughpi" <<'FILES'
./usr/bin/roughpi
./usr/bin/roughpi-bench
./usr/share/doc/roughpi/CHANGELOG.md
./usr/share/doc/roughpi/LICENSE
./usr/share/doc/roughpi/README.md
./usr/share/doc/roughpi/changelog.gz
./usr/share/doc/roughpi/copyright
./usr/share/man/man1/roughpi-bench.1.gz
./usr/share/man/man1/roughpi.1.gz
FILES
cat >"$work/expected.libroughpi1" <<FILES
./usr/$libdir/libroughpi.so.1 -> libroughpi.so.$version
./usr/$libdir/libroughpi.so.$version
./usr/share/doc/libroughpi1/changelog.gz
./usr/share/doc/libroughpi1/copyright
FILES
{
  echo ./usr/include/roughpi.h
  echo ./usr/include/roughpi.hpp
  (cd "$here/../../include" && ls roughpi/*.hpp | sed 's|^|./usr/include/|')
  cat <<FILES
./usr/$libdir/cmake/roughpi/roughpiConfig.cmake
./usr/$libdir/cmake/roughpi/roughpiConfigVersion.cmake
./usr/$libdir/cmake/roughpi/roughpiTargets-release.cmake
./usr/$libdir/cmake/roughpi/roughpiTargets.cmake
./usr/$libdir/libroughpi.a
./usr/$libdir/libroughpi.so -> libroughpi.so.1
./usr/$libdir/pkgconfig/roughpi.pc
./usr/share/doc/libroughpi-dev/changelog.gz
./usr/share/doc/libroughpi-dev/copyright
FILES
} | LC_ALL=C sort >"$work/expected.libroughpi-dev"
if [ -n "${deb[python3-roughpi]:-}" ]; then
  module=$(cd "$build/python/roughpi" && ls _roughpi*.so)
  cat >"$work/expected.python3-roughpi" <<FILES
./usr/$python_dir/__init__.py
./usr/$python_dir/__init__.pyi
./usr/$python_dir/$module
./usr/$python_dir/py.typed
./usr/share/doc/python3-roughpi/changelog.gz
./usr/share/doc/python3-roughpi/copyright
FILES
fi
for package in "${packages[@]}"; do
  LC_ALL=C sort "$work/expected.$package" -o "$work/expected.$package"
  list_files "${deb[$package]}" | LC_ALL=C sort >"$work/files.$package"
  diff "$work/expected.$package" "$work/files.$package" >"$work/files.diff" ||
    fail "files in $package:
$(cat "$work/files.diff")"
  dpkg-deb -c "${deb[$package]}" | awk '
    $2 != "root/root" { print "owner " $2 ": " $6 }
    $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 ": " $6 }
    $1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print "mode " $1 ": " $6 }
    $1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print "mode " $1 ": " $6 }' >"$work/modes"
  [ ! -s "$work/modes" ] || fail "$package: $(cat "$work/modes")"
  dpkg-deb -x "${deb[$package]}" "$work/root"
done

# Each package's copyright file in Debian's format, with LICENSE's text.
for package in "${packages[@]}"; do
  copyright=$work/root/usr/share/doc/$package/copyright
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$package: copyright is not machine-readable: $(head -n 1 "$copyright")"
  grep -qx 'License: BSD-2-clause' "$copyright" || fail "$package: copyright names no BSD-2-clause"
  grep -q '^ THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS' "$copyright" || fail "$package: copyright lacks the license text"
done
# Gzipped with -9n: no file name, no time stamp (header flags 0, mtime 0),
# best compression (extra flags 2); the changelog starts with its entry.
for gz in usr/share/man/man1/roughpi.1.gz usr/share/man/man1/roughpi-bench.1.gz \
          usr/share/doc/roughpi/changelog.gz usr/share/doc/libroughpi1/changelog.gz \
          usr/share/doc/libroughpi-dev/changelog.gz ${deb[python3-roughpi]:+usr/share/doc/python3-roughpi/changelog.gz}; do
  gzip -t "$work/root/$gz" || fail "$gz is not gzip"
  header=$(od -An -tu1 -j3 -N6 "$work/root/$gz" | tr -s ' ')
  [ "$header" = " 0 0 0 0 0 2" ] || fail "$gz was not made by gzip -9n (flags, mtime, extra flags:$header)"
done
for package in "${packages[@]}"; do
  grep -qx "$package ($version) unstable; urgency=medium" <<<"$(zcat "$work/root/usr/share/doc/$package/changelog.gz" | sed -n 1p)" ||
    fail "$package: changelog.gz does not start with its entry"
done
# Stripped: no symbol table in the programs, the shared library and the
# Python module.
for binary in usr/bin/roughpi usr/bin/roughpi-bench "usr/$libdir/libroughpi.so.$version" \
              ${deb[python3-roughpi]:+"usr/$python_dir/$module"}; do
  grep -q '\.symtab' <<<"$(readelf -S "$work/root/$binary")" && fail "$binary is not stripped"
done
[ "$(readelf -d "$work/root/usr/$libdir/libroughpi.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" = libroughpi.so.1 ] ||
  fail "the shared library's SONAME is not libroughpi.so.1"

# lintian: no error tag (warnings are shown).
lintian_ran=0
if command -v lintian >/dev/null; then
  lintian "${deb[@]}" >"$work/lintian.log" 2>&1
  grep -v '^running with root privileges' "$work/lintian.log"
  grep -q '^E: ' "$work/lintian.log" && fail "lintian found errors: $(grep '^E: ' "$work/lintian.log")"
  lintian_ran=1
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the packages were built and inspected, not installed"
  exit 77
fi

exec 9</usr/bin
flock -w 900 9 || fail "another run of this test holds the lock on /usr/bin"

# Nothing of these packages may be here already: this test removes what it installs.
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null)
  [ -z "$status" ] || [ "$status" = not-installed ] ||
    fail "a $package package is on this machine ($status); this test will not replace it"
done
for path in /usr/bin/roughpi "/usr/$libdir/libroughpi.so.1"; do
  owner=$(dpkg -S "$path" 2>/dev/null) && fail "$path belongs to another package: $owner"
done
for path in $(cat "$work"/expected.* | sed 's| -> .*||; s|^\.||') /usr/share/man/man1/roughpi.1 \
            /usr/share/man/man1/roughpi-bench.1 /usr/share/doc/roughpi /usr/include/roughpi; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path exists and was not installed by this test"
done

installed=1
dpkg -i "${deb[@]}" >"$work/install.log" 2>&1 || fail "dpkg -i: $(cat "$work/install.log")"
for package in "${packages[@]}"; do
  [ "$(dpkg-query -W -f '${db:Status-Status} ${Version}' "$package")" = "installed $version" ] ||
    fail "after dpkg -i: $package is $(dpkg-query -W -f '${db:Status-Status} ${Version}' "$package")"
done

[ "$(/usr/bin/roughpi 1e12)" = 37607912018 ] || fail "roughpi 1e12 printed '$(/usr/bin/roughpi 1e12)'"
[ "$(/usr/bin/roughpi --version)" = "roughpi $version" ] || fail "--version: $(/usr/bin/roughpi --version)"
/usr/bin/roughpi -t 1 --table --to 100 --export-json "$work/r.json" >/dev/null || fail "roughpi --table"
recorded=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["program"]["version"])' "$work/r.json")
[ "$recorded" = "$version" ] || fail "the record names version '$recorded'"
# roughpi-bench's first rows (it dies of the closed pipe after them).
/usr/bin/roughpi-bench 2>/dev/null | head -n 8 >"$work/bench"
grep -Eq '^ +1000\(10\^ 3\.0\): +168 ' "$work/bench" || fail "roughpi-bench printed: $(cat "$work/bench")"

for page in roughpi roughpi-bench; do
  where=$(man -w "$page" 2>&1) || fail "man -w $page: $where"
  [ "$where" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $where"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat "$page" >"$work/page" 2>"$work/page.err" || fail "man $page: $(cat "$work/page.err")"
  grep -Eq "^ +$page +- +[a-z]" "$work/page" || fail "man $page showed: $(head -n 5 "$work/page")"
done

# The library as other programs use it, from the system's folders alone
# (with /usr merged the loader's cache names it under /lib).
grep -Eq "libroughpi\.so\.1 .*=> (/usr)?/$libdir/libroughpi\.so\.1$" <<<"$(ldconfig -p)" ||
  fail "the loader's cache lacks libroughpi.so.1: $(ldconfig -p | grep roughpi)"
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
d2=$(awk -v y=1000000 -f "$here/rough_pair_count.awk")
# PROGRAM EXPECTED: what it prints when run with ARGS (the rest).
expect() {
  local expected=$1 got
  shift
  got=$("$@" 2>"$work/stderr") || fail "$* failed: $(cat "$work/stderr")"
  [ "$got" = "$expected" ] || fail "$* printed '$got', not '$expected'"
}
flags=$(pkg-config --cflags --libs roughpi) || fail "pkg-config --cflags --libs roughpi"
static_flags=$(pkg-config --static --cflags --libs roughpi) || fail "pkg-config --static --cflags --libs roughpi"
"$cc" -std=c99 -pedantic -Wall -Werror -o "$work/pi_shared" "$examples/pi.c" $flags 2>"$work/cc.log" ||
  fail "cc -std=c99 pi.c \$(pkg-config --cflags --libs roughpi): $(cat "$work/cc.log")"
"$cxx" -std=c++17 -Wall -Wextra -Werror -o "$work/pi_cpp17" "$examples/pi.cpp" $flags 2>"$work/cc.log" ||
  fail "c++ -std=c++17 pi.cpp \$(pkg-config --cflags --libs roughpi): $(cat "$work/cc.log")"
expect "$(printf 'pi(1000000) = 78498\nD_2(1000000) = %s' "$d2")" "$work/pi_cpp17" 1000000 2
grep -qx libroughpi.so.1 <<<"$(needed "$work/pi_shared")" || fail "pi_shared does not load libroughpi.so.1"
expect 37607912018 "$work/pi_shared"
"$cc" -static -o "$work/pi_static" "$examples/pi.c" $static_flags 2>"$work/cc.log" ||
  fail "cc -static pi.c \$(pkg-config --static --cflags --libs roughpi): $(cat "$work/cc.log")"
[ -z "$(needed "$work/pi_static")" ] || fail "pi_static loads: $(needed "$work/pi_static")"
expect 37607912018 "$work/pi_static"
"$cmake" -S "$examples" -B "$work/examples" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" 2>&1 || fail "configuring the examples: $(cat "$work/configure.log")"
grep -qx "roughpi_DIR:PATH=/usr/$libdir/cmake/roughpi" "$work/examples/CMakeCache.txt" ||
  fail "find_package(roughpi) found $(grep roughpi_DIR "$work/examples/CMakeCache.txt")"
"$cmake" --build "$work/examples" >"$work/build.log" 2>&1 || fail "building the examples: $(cat "$work/build.log")"
grep -qx libroughpi.so.1 <<<"$(needed "$work/examples/pi_cpp")" || fail "pi_cpp does not load libroughpi.so.1"
! grep -q roughpi <<<"$(needed "$work/examples/pi_cpp_static")" || fail "pi_cpp_static loads libroughpi"
for program in pi_cpp pi_cpp_static; do
  expect "$(printf 'pi(1000000) = 78498\nD_2(1000000) = %s' "$d2")" "$work/examples/$program" 1000000 2
done
expect 37607912018 "$work/examples/pi_c"
expect 37607912018 "$work/examples/pi_c_static"
# The Python module, from the system's interpreter and folders alone.
if [ -n "${deb[python3-roughpi]:-}" ]; then
  expect 37607912018 env -u PYTHONPATH /usr/bin/python3 -c 'import roughpi; print(roughpi.pi(10**12))'
  expect "$version" env -u PYTHONPATH /usr/bin/python3 -c 'import roughpi; print(roughpi.__version__)'
fi

installed=0
dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || fail "dpkg --purge: $(cat "$work/purge.log")"
for path in /usr/bin/roughpi /usr/share/doc/roughpi "/usr/$libdir/libroughpi.so.1" "/usr/$libdir/libroughpi.so" \
            /usr/include/roughpi.h "/usr/$libdir/cmake/roughpi" "/usr/$libdir/pkgconfig/roughpi.pc" \
            ${python_dir:+"/usr/$python_dir"}; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path left after dpkg --purge"
done
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null)
  [ -z "$status" ] || [ "$status" = not-installed ] || fail "after dpkg --purge $package is '$status'"
done
grep -q libroughpi <<<"$(ldconfig -p)" && fail "the loader's cache still names libroughpi after the purge"
if [ "$lintian_ran" -eq 0 ]; then
  echo "lintian is not installed (apt-get install lintian): the packages passed all else, lintian was not run"
  exit 77
fi
echo "${packages[*]} ${version} (${arch}) built, passed lintian, installed, run, built against and removed"
