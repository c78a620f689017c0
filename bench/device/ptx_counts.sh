#!/usr/bin/env bash
# The walk kernel (src/device/kernels/walk.cl) for an NVIDIA GPU,
# with each quotient (ROUGHPI_QUOTIENT 1 integer, 2 fp64, 3 fp32): clang
# compiles it to PTX (nvptx64-nvidia-nvcl, OpenCL C 1.2, -O3, the builtins
# from nvptx_shim.h) and ptxas to sm_90 machine code. Prints per quotient
# the registers of walk_chunk_sums, the PTX instructions of its loop (one
# pass per b: from the loop's head to its back branch, every path counted),
# the divisions and reciprocals among them (each a routine in machine code)
# and the kernel's machine code in instructions (16 bytes each, routines
# and padding included). Not run by the build or the tests.
# Usage: bench/device/ptx_counts.sh [ARCH]   (ARCH default sm_90)
# Needs clang-14 (or CLANG=...) and ptxas (PTXAS=..., default
# /usr/local/cuda/bin/ptxas). Cost: well under a second per quotient.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kernel="$here/../../src/device/kernels/walk.cl"
arch=${1:-sm_90}
clang=${CLANG:-clang-14}
ptxas=${PTXAS:-/usr/local/cuda/bin/ptxas}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-8s %9s %17s %-34s %13s\n' quotient registers loop_ptx_per_b "routines in the loop" sass_kernel
for q in 1 2 3; do
  name=$(case $q in 1) echo integer ;; 2) echo fp64 ;; 3) echo fp32 ;; esac)
  "$clang" -cl-std=CL1.2 -target nvptx64-nvidia-nvcl -O3 -S -include "$here/nvptx_shim.h" \
    -DROUGHPI_QUOTIENT=$q "$kernel" -o "$work/walk$q.ptx"
  "$ptxas" -arch="$arch" -v "$work/walk$q.ptx" -o "$work/walk$q.cubin" 2> "$work/ptxas$q.txt"
  registers=$(awk '/Compiling entry function .walk_chunk_sums/ {on = 1} on && /Used [0-9]+ registers/ {
                     for (i = 1; i <= NF; ++i) if ($i == "Used") { print $(i + 1); exit } }' "$work/ptxas$q.txt")
  # walk_chunk_sums's body; its loop (rotated, maybe, with blocks of its
  # own before its head) runs from the first label a backward branch jumps
  # to, to the last backward branch.
  awk '/^\.entry walk_chunk_sums/ {on = 1} on {print} on && /^}/ {exit}' "$work/walk$q.ptx" > "$work/body$q.ptx"
  read -r loop routines < <(awk '
    /^[A-Za-z_$][A-Za-z0-9_$]*:/ { label[substr($1, 1, length($1) - 1)] = NR }
    { line[NR] = $0 }
    /bra(\.uni)?[ \t]/ { t = $NF; sub(/;$/, "", t); if (t in label) { if (!head || label[t] < head) head = label[t]; tail = NR } }
    END {
      n = 0; r = ""
      for (i = head + 1; i <= tail; ++i) {
        s = line[i]; sub(/^[ \t]+/, "", s)
        if (s == "" || s ~ /^\/\// || s ~ /^[A-Za-z_$][A-Za-z0-9_$]*:/ || s ~ /^[.{}]/) continue
        ++n
        split(s, w, /[ \t]+/); op = w[1]; if (op ~ /^@/) op = w[2]
        if (op ~ /^(div|rcp|rem)\./) r = r (r == "" ? "" : ",") op
      }
      print n, (r == "" ? "-" : r)
    }' "$work/body$q.ptx")
  size=$(readelf -S -W "$work/walk$q.cubin" 2> /dev/null | awk '$2 == ".text.walk_chunk_sums" {print $6}')
  printf '%-8s %9s %17s %-34s %13s\n' "$name" "$registers" "$loop" "$routines" "$((16#$size / 16))"
done
