#!/usr/bin/env bash
# roughpi --device N as a user runs it (PoCL's CPU device in CI): the status
# line and the records name the device and the table is the CPU's; a
# checkpoint made with the device and killed (kill -9) is finished on the
# CPU, and one made on the CPU is finished with the device, exactly, with
# the same task records as a count made on the CPU alone; parts counted one
# with and one without the device combine, and a recount with the device
# agrees. An estimate with the device names it and tallies the work the
# CPU's estimate (and so the count) tallies. The known values: pi(10^12) = 37607912018, pi(10^14) =
# 3204941750802 (libprimecount agrees).
# Usage: device_cli_test.sh ROUGHPI
set -uo pipefail
roughpi=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1

device=$("$roughpi" --devices | sed -n 's/^0: [^:]*: \(.*\) ([0-9]* compute units.*$/\1/p')
[ -n "$device" ] || fail "no device 0: $("$roughpi" --devices)"

# The status line names the device; the count is exact.
walk=$("$roughpi" -t 1 --status 1 2>&1 >/dev/null | sed -n '1s/^status: walk=\([^ ]*\) .*/\1/p')
"$roughpi" -t 1 --device 0 --status 1e12 >out 2>err || fail "--status: $(cat err)"
[ "$(cat out)" = 37607912018 ] || fail "pi(10^12) with the device: $(cat out)"
grep -qxF "status: walk=$walk threads=1 device=0 ($device)" <<<"$(head -n 1 err)" ||
  fail "status line: $(head -n 1 err)"

# The table with the device: the CPU's rows (all but the times), records
# that name the device.
"$roughpi" -t 1 --table --to 1e12 >cpu.table 2>/dev/null || fail "--table on the CPU"
"$roughpi" -t 0 --device 0 --table --to 1e12 --export-json r.json --export-csv r.csv --export-markdown r.md \
  >device.table 2>err || fail "--table --device: $(cat err)"
[ "$(cut -c1-49 device.table)" = "$(cut -c1-49 cpu.table)" ] ||
  fail "the table with the device differs: $(diff <(cut -c1-49 cpu.table) <(cut -c1-49 device.table))"
grep -qF "\"device\": \"0 ($device)\"," r.json || fail "r.json does not name the device"
[ "$(head -n 1 r.csv)" = "x,exponent,pi,verified,run,ms,walk,threads,cpu,device" ] || fail "r.csv header: $(head -n 1 r.csv)"
[ "$(tail -n 1 r.csv | grep -c "^1000000000000,12,37607912018,true,1,")" -eq 1 ] || fail "r.csv: $(tail -n 1 r.csv)"
grep -qF "; threads: 0; device: 0 ($device);" r.md || fail "r.md: $(head -n 1 r.md)"

# The task records of a finished checkpoint, without the seconds, in task order.
tasks() { grep '^task=' "$1" | sed 's/ seconds=[0-9.]*//; s/ \*.*//' | sort -t= -k2,2n; }
records() { grep -c '^task=' "$1"; }
"$roughpi" -t 2 --checkpoint cpu.ckpt 1e14 >out || fail "the CPU's checkpoint"
all=$(records cpu.ckpt)

# start_killed FILE ARGS...: starts roughpi ARGS with FILE as its checkpoint
# and kills it (-9) once FILE holds some tasks, before it is done.
start_killed() {
  local file=$1
  shift
  "$roughpi" "$@" --checkpoint "$file" 1e14 >/dev/null 2>&1 &
  local pid=$! n=0
  for _ in $(seq 3000); do
    n=$( [ -f "$file" ] && records "$file" || echo 0)
    [ "$n" -ge 200 ] && break
    sleep 0.01
  done
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
  n=$(records "$file")
  [ "$n" -ge 200 ] && [ "$n" -lt "$all" ] || fail "roughpi $* was killed with $n of $all tasks recorded"
}
# Killed on the device, finished on the CPU; killed on the CPU (the literal
# walk: slow enough to be caught), finished with the device alone.
start_killed device.ckpt -t 0 --device 0
"$roughpi" -t 2 --checkpoint device.ckpt 1e14 >out 2>err || fail "finishing on the CPU: $(cat err)"
[ "$(cat out)" = 3204941750802 ] || fail "pi(10^14) finished on the CPU: $(cat out)"
start_killed literal.ckpt -t 1 --walk literal
"$roughpi" -t 0 --device 0 --checkpoint literal.ckpt 1e14 >out 2>err || fail "finishing on the device: $(cat err)"
[ "$(cat out)" = 3204941750802 ] || fail "pi(10^14) finished on the device: $(cat out)"
for file in device.ckpt literal.ckpt; do
  [ "$(tasks "$file")" = "$(tasks cpu.ckpt)" ] || fail "$file's tasks differ from the CPU's"
done

# Parts: one with the device alone, one on the CPU; the combine and a
# recount of every task with the device.
"$roughpi" -t 0 --device 0 --checkpoint p1.ckpt --part 1/2 1e14 >/dev/null || fail "part 1 on the device"
"$roughpi" -t 1 --checkpoint p2.ckpt --part 2/2 1e14 >/dev/null || fail "part 2 on the CPU"
[ "$("$roughpi" --combine p1.ckpt p2.ckpt)" = 3204941750802 ] || fail "the combine"
[ "$("$roughpi" -t 1 --device 0 --combine --recount 100 p1.ckpt p2.ckpt 2>err)" = 3204941750802 ] ||
  fail "the recount with the device: $(cat err)"
# The estimate with the device: the same work and tasks as on the CPU, the
# device named on each line, the table's rows as the counts alone.
work_fields() { sed -n 's/.*(seconds=[0-9.]* \(walked_b=.*\))$/\1/p' <<<"$1"; }
cpu=$("$roughpi" -t 1 --estimate 1e13 2>/dev/null) || fail "--estimate on the CPU"
for threads in 0 1; do
  line=$("$roughpi" -t $threads --device 0 --estimate 1e13 2>err) || fail "--estimate -t $threads --device 0: $(cat err)"
  [[ "$line" == "estimate: pi(10^13) about "*" on $threads thread"*" and device 0 ($device) (seconds="* ]] ||
    fail "--estimate -t $threads --device 0: $line"
  [ -n "$(work_fields "$cpu")" ] && [ "$(work_fields "$line")" = "$(work_fields "$cpu")" ] ||
    fail "--estimate -t $threads --device 0 tallies '$line', the CPU '$cpu'"
  grep -q 'seconds=0\.0 ' <<<"$line" && fail "--estimate with the device priced pi(10^13) at nothing: $line"
done
"$roughpi" -t 1 --device 0 --estimate --table --to 1e12 >table 2>err || fail "--estimate --table --device 0: $(cat err)"
[ "$(wc -l <table)" -eq 13 ] || fail "--estimate --table --device 0 printed $(wc -l <table) lines"
[ "$(grep -cF " on 1 thread and device 0 ($device) (" table)" -eq 13 ] || fail "a line without the device: $(cat table)"
row=$(grep -F 'pi(10^12) ' table)
alone=$("$roughpi" -t 1 --device 0 --estimate 1e12 2>/dev/null)
[ "$(work_fields "$row")" = "$(work_fields "$alone")" ] || fail "the table's row '$row', the count alone '$alone'"
echo "device_cli: all checks passed"
