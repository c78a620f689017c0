#!/usr/bin/env bash
# The Debian package as a user gets it: cpack -G DEB builds it from the build
# tree into a temporary folder; its file name, control fields and files are
# checked; then, as root, it is installed with dpkg -i, roughpi, roughpi-bench
# and man are run from it, and it is purged again, also when a check fails.
# Its version must be the project's everywhere: the file name, the control
# field, roughpi --version and the run record.
# The test refuses to run over a roughpi it did not install: a package of
# that name, a file it would install, or another package owning
# /usr/bin/roughpi ends it before dpkg -i. One run at a time on a machine
# (a lock on /usr/bin, where it installs, leaves nothing behind). Not root:
# the package is built and inspected, then the test is skipped (exit 77).
# Usage: deb_package_test.sh CPACK BUILD-DIR VERSION PYTHON
set -uo pipefail
cpack=$1 build=$2 version=$3 python=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg --purge roughpi >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; echo "FAIL: dpkg --purge roughpi" >&2; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Build the package from the build tree, into the temporary folder only.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
arch=$(dpkg --print-architecture)
deb=$work/out/roughpi_${version}_${arch}.deb
[ -f "$deb" ] || fail "no roughpi_${version}_${arch}.deb; cpack made: $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = roughpi ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = math ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description=$(field Description)
[[ "$description" == *"Linnik's identity"* ]] || fail "Description: $description"
depends=$(field Depends)
for library in libc6 libstdc++6; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends lacks $library: $depends"
done

# Exactly these files, all under /usr (directories aside).
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$work/files"
cat >"$work/expected" <<'FILES'
./usr/bin/roughpi
./usr/bin/roughpi-bench
./usr/share/doc/roughpi/CHANGELOG.md
./usr/share/doc/roughpi/LICENSE
./usr/share/doc/roughpi/README.md
./usr/share/man/man1/roughpi-bench.1
./usr/share/man/man1/roughpi.1
FILES
diff "$work/expected" "$work/files" >"$work/files.diff" || fail "files in the package:
$(cat "$work/files.diff")"

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the package was built and inspected, not installed"
  exit 77
fi

exec 9</usr/bin
flock -w 900 9 || fail "another run of this test holds the lock on /usr/bin"

# Nothing named roughpi may be here already: this test removes what it installs.
status=$(dpkg-query -W -f '${db:Status-Status}' roughpi 2>/dev/null)
[ -z "$status" ] || [ "$status" = not-installed ] ||
  fail "a roughpi package is on this machine ($status); this test will not replace it"
owner=$(dpkg -S /usr/bin/roughpi 2>/dev/null) && fail "/usr/bin/roughpi belongs to another package: $owner"
for path in /usr/bin/roughpi /usr/bin/roughpi-bench /usr/share/man/man1/roughpi.1 \
            /usr/share/man/man1/roughpi.1.gz /usr/share/man/man1/roughpi-bench.1 \
            /usr/share/man/man1/roughpi-bench.1.gz /usr/share/doc/roughpi; do
  [ ! -e "$path" ] || fail "$path exists and was not installed by this test"
done

installed=1
dpkg -i "$deb" >"$work/install.log" 2>&1 || fail "dpkg -i: $(cat "$work/install.log")"
[ "$(dpkg-query -W -f '${db:Status-Status} ${Version}' roughpi)" = "installed $version" ] ||
  fail "after dpkg -i: $(dpkg-query -W -f '${db:Status-Status} ${Version}' roughpi)"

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
  [[ "$where" == /usr/share/man/man1/$page.1* ]] || fail "man -w $page: $where"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat "$page" >"$work/page" 2>"$work/page.err" || fail "man $page: $(cat "$work/page.err")"
  grep -Eq "^ +$page +- +[a-z]" "$work/page" || fail "man $page showed: $(head -n 5 "$work/page")"
done

installed=0
dpkg --purge roughpi >"$work/purge.log" 2>&1 || fail "dpkg --purge: $(cat "$work/purge.log")"
[ ! -e /usr/bin/roughpi ] && [ ! -e /usr/share/doc/roughpi ] || fail "files left after dpkg --purge"
status=$(dpkg-query -W -f '${db:Status-Status}' roughpi 2>/dev/null)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "after dpkg --purge the package is '$status'"
echo "roughpi_${version}_${arch}.deb built, installed, run and removed"
