#!/usr/bin/env bash
# Installs the Debian packages that roughpi needs to build (and, with --test,
# to test and benchmark on this machine and on emulated ones) if any is
# missing. Needs root or sudo for apt-get.
set -euo pipefail
packages=(g++ cmake make)
lean_packages=()  # installed without their recommended packages
if [ "${1:-}" = "--test" ]; then
  # GoogleTest (its sources too, for cross builds), Google Benchmark,
  # libprimecount (an independent pi(x)), ThreadSanitizer's runtime; qemu for
  # older x86-64 CPUs and AArch64 ones, the AArch64 and MinGW-w64 cross
  # compilers, Wine for the Windows programs, matplotlib for the plots; man
  # and groff for the man pages, dpkg-dev (dpkg-shlibdeps) and file for the
  # Debian packages that cpack makes, lintian to check them, pkg-config and
  # clang for the library's consumer tests; python3-dev, pybind11, pytest,
  # hypothesis and NumPy (its bools) for the Python module; Slurm and munge for the one-node cluster
  # that the Slurm test starts with its own configuration (their services
  # need none of it: slurmctld and slurmd do not start without
  # /etc/slurm/slurm.conf, and a munged the package may start uses a socket
  # of its own); PoCL (OpenCL on the CPU), the OpenCL loader and clinfo for
  # the device tests.
  packages+=(libgtest-dev googletest libbenchmark-dev libprimecount-dev libtsan2 qemu-user
             g++-aarch64-linux-gnu g++-mingw-w64-x86-64-posix python3 python3-matplotlib
             man-db groff-base dpkg-dev file lintian pkg-config clang python3-dev pybind11-dev python3-pytest python3-hypothesis python3-numpy slurmctld slurmd slurm-client munge
             pocl-opencl-icd ocl-icd-libopencl1 clinfo)
  lean_packages+=(wine64)
fi
missing=() lean_missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
for p in "${lean_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || lean_missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#lean_missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]} ${lean_missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -q
export DEBIAN_FRONTEND=noninteractive
[ ${#missing[@]} -eq 0 ] || "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
[ ${#lean_missing[@]} -eq 0 ] || "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${lean_missing[@]}"
