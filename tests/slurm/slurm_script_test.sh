#!/usr/bin/env bash
# scripts/slurm/roughpi-slurm.sh against stand-ins for sbatch, scontrol and
# scancel, put first on PATH here, that record each call (its arguments and
# the job script on its stdin) and submit nothing. Then the job scripts so
# recorded are run here as Slurm would run them, with the real roughpi:
#   1. bad input (a bad X, 0^0, 26 digits, too many parts for roughpi or for
#      the cluster's MaxArraySize, a relative DIR, a DIR under /tmp or
#      reached through a link into it or on a tmpfs, a --roughpi that is
#      not roughpi ...): exit 2, one line naming the problem, no sbatch
#      call, DIR not made;
#   2. a good submission into a DIR whose name holds a space, a % and a
#      backslash: which sbatch options go to which job (--time to the parts,
#      --combine-NAME to the combine job), the logs (Slurm's --output turns
#      off %a at a backslash, so each part writes its own), the list of parts; the parts of pi(10^15) run, one stopped by the
#      self-requeue's USR1 and requeued (scontrol called), then resumed, and
#      the combine job's result equal to the known pi(10^15);
#   3. the self-requeue of a part that finished no task: not requeued;
#   4. 100000 parts, into a DIR with a % (%% in --output): accepted, the
#      list has 100000 lines and the combine job's script stays short (no
#      argument list to pass ARG_MAX); numbers with leading zeros (010)
#      read in decimal, by the script and by its jobs;
#   5. the combine job waiting for a part's file that appears late, giving
#      up on one that never does, and writing no result when roughpi fails
#      or prints no count;
#   6. sbatch failing: exit 1, and the parts cancelled if the combine job's
#      submission failed.
# A missing tool or program fails the test, saying which. Cost: 10 to 20
# seconds, mostly the parts of pi(10^15) on one thread and the waits of 5.
# Usage: slurm_script_test.sh ROUGHPI SLURM-SCRIPT. Its folders may be under
# /tmp: the script is run with --local-dir but where it is the refusal of a
# node-local DIR that is tested.
set -u
[ $# -eq 2 ] || { echo "usage: $0 ROUGHPI SLURM-SCRIPT" >&2; exit 2; }
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in realpath mktemp timeout stat grep sed wc sleep; do
  command -v "$tool" >/dev/null || fail "no $tool on PATH"
done
roughpi=$(realpath "$1") script=$(realpath "$2")
[ -x "$roughpi" ] || fail "no program at $1"
[ -x "$script" ] || fail "no script at $2"
started=$SECONDS
work=$(mktemp -d "$PWD/slurm-script-test.XXXXXX") || fail "no temporary folder in $PWD"
trap 'rm -rf "$work"' EXIT
ok() { echo "ok $* ($((SECONDS - started)) s)"; }
pi_1e15=29844570422669  # pi(10^15), OEIS A006880

# --- the stand-ins ---------------------------------------------------------------
mkdir "$work/bin" "$work/cwd" "$work/shared"
calls=$work/calls
# sbatch: call n records its arguments, one a line, in $calls/sbatch-n.args
# and its stdin in sbatch-n.script; prints job id 100n (the first with a
# cluster name, as --parsable does on a federation); FAKE_SBATCH_FAIL=n fails call n.
cat >"$work/bin/sbatch" <<'EOF'
#!/bin/bash
n=$(($(cat "$CALLS/count") + 1))
echo "$n" >"$CALLS/count"
printf '%s\n' "$@" >"$CALLS/sbatch-$n.args"
cat >"$CALLS/sbatch-$n.script"
[ "${FAKE_SBATCH_FAIL:-}" != "$n" ] || { echo "sbatch: error: refused by the test" >&2; exit 1; }
[ "$n" -eq 1 ] && echo "100$n;cluster" || echo "100$n"
EOF
# scontrol: `show config` gives FAKE_MAX_ARRAY as MaxArraySize, or fails as
# with no controller; any other call is appended to $calls/scontrol.log.
cat >"$work/bin/scontrol" <<'EOF'
#!/bin/bash
if [ "$*" = "show config" ]; then
  [ -n "${FAKE_MAX_ARRAY:-}" ] || { echo "slurm_load_ctl_conf error: Unable to contact slurm controller" >&2; exit 1; }
  printf 'MaxArraySize            = %s\nMaxJobCount             = 10000\n' "$FAKE_MAX_ARRAY"
  exit 0
fi
echo "$*" >>"$CALLS/scontrol.log"
EOF
cat >"$work/bin/scancel" <<'EOF'
#!/bin/bash
echo "$*" >>"$CALLS/scancel.log"
EOF
# stat: / is a tmpfs (there is no other way to have one without mounting
# it); only a DIR none of whose folders exists below / is looked up there,
# and it need not be under /tmp, where the folders of this test may be.
cat >"$work/bin/stat" <<EOF
#!/bin/bash
if [ "\$1 \$2 \$3" = "-f -c %T" ] && [ "\$5" = / ]; then
  echo tmpfs; exit 0
fi
exec $(command -v stat) "\$@"
EOF
# A stand-in roughpi: checks X as roughpi does (it is roughpi, for
# --estimate and --version); a part writes no task line, and records a
# SIGTERM in CHECKPOINT.term; --combine @LIST prints the number of lines in
# LIST, or as FAKE_COMBINE says: fails (fail), prints nothing (silent) or a
# line that is no count (words), each of the last two with exit 0.
cat >"$work/bin/fake-roughpi" <<EOF
#!/bin/bash
case \$1 in --estimate | --version) exec $(printf %q "$roughpi") "\$@" ;; esac
if [ "\$1" = --combine ]; then
  case \${FAKE_COMBINE:-} in
    fail) echo "roughpi: refused by the test" >&2; exit 2 ;;
    silent) exit 0 ;;
    words) echo "no count here"; exit 0 ;;
  esac
  wc -l <"\${2#@}"; exit 0
fi
ckpt=\$6
trap 'echo TERM >"\$ckpt.term"; exit 143' TERM
: >"\$ckpt"
while :; do sleep 0.05; done
EOF
echo 'exit 1' >"$work/bin/broken-roughpi"
echo 'exit 0' >"$work/bin/silent-roughpi"  # a program that is not roughpi, as /bin/true is
ln -s "$roughpi" "$work/bin/roughpi"  # the default: the roughpi on PATH
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" CALLS=$calls
unset FAKE_MAX_ARRAY FAKE_SBATCH_FAIL FAKE_COMBINE

reset_calls() { rm -rf "$calls"; mkdir "$calls"; echo 0 >"$calls/count"; }
sbatch_calls() { cat "$calls/count"; }
# run ARGS...: the script from an empty folder, with --local-dir unless
# `strict` is set; status, out and err set.
run() {
  local local_dir=(--local-dir)
  [ -z "${strict:-}" ] || local_dir=()
  (cd "$work/cwd" && timeout 60 "$script" "${local_dir[@]}" "$@") >"$work/out" 2>"$work/err"
  status=$? out=$(cat "$work/out") err=$(cat "$work/err")
  [ -z "$(ls -A "$work/cwd")" ] || fail "roughpi-slurm.sh $*: wrote in the folder it ran from: $(ls -A "$work/cwd")"
}
# has FILE LINE: FILE has LINE, whole.
has() { grep -qxF -- "$2" "$1"; }
# job N I [ENV...]: runs sbatch call N's script as array task I, in DIR as
# --chdir has it, its output appended to DIR's log for it; sets job_status.
job() {
  local n=$1 i=$2
  shift 2
  (cd "$dir" && env SLURM_ARRAY_JOB_ID=1001 SLURM_ARRAY_TASK_ID="$i" SLURM_JOB_ID=$((2000 + i)) "$@" \
    bash "$calls/sbatch-$n.script") >>"$dir/job-$n-$i.log" 2>&1
  job_status=$?
}

# --- 1. bad input --------------------------------------------------------------
ln -s /tmp "$work/link-to-tmp"
bad=$work/shared/bad
# Each case: the text its one line must hold | FAKE_MAX_ARRAY | the arguments
# (split at spaces).
cases=(
  "'1e23' is larger than 10^22||--parts 3 --dir $bad 1e23"
  "'0^0' is undefined||--parts 3 --dir $bad 0^0"
  "'12345678901234567890123456' is larger than 10^22||--parts 3 --dir $bad 12345678901234567890123456"
  "'1.5e3' is not a number||--parts 3 --dir $bad 1.5e3"
  "no X given||--parts 3 --dir $bad"
  "one X only||--parts 3 --dir $bad 100 200"
  "--parts: '0' is not a part count from 1 to 100000||--parts 0 --dir $bad 100"
  "--parts: '100001' is not a part count from 1 to 100000||--parts 100001 --dir $bad 100"
  "--parts: '100001' is not a part count from 1 to 100000||--parts 0100001 --dir $bad 100"
  "--parts N is required||--dir $bad 100"
  "MaxArraySize (1001) allows, array indices up to 1000|1001|--parts 1001 --dir $bad 100"
  "thread count '1025' is more than 1024||--parts 3 --threads 1025 --dir $bad 100"
  "--threads: '2.5' is not a whole number||--parts 3 --threads 2.5 --dir $bad 100"
  "--dir DIR is required||--parts 3 100"
  "--dir: 'shared/bad' is not an absolute path||--parts 3 --dir shared/bad 100"
  "is under /tmp, which each machine has for itself||--parts 3 --dir /tmp/roughpi-slurm-test-bad 100"
  "is under /var/tmp, which each machine has for itself||--parts 3 --dir /var/tmp/roughpi-slurm-test-bad 100"
  "is under /dev/shm, which each machine has for itself||--parts 3 --dir /dev/shm/roughpi-slurm-test-bad 100"
  "is under /tmp, which each machine has for itself||--parts 3 --dir $work/link-to-tmp/roughpi-slurm-test-bad 100"
  "is on a tmpfs||--parts 3 --dir /roughpi-slurm-test-no-such-folder/bad 100"
  "--array: this script sets that sbatch option itself||--parts 3 --dir $bad --array=1-2 100"
  "--combine-dependency: this script sets that sbatch option itself||--parts 3 --dir $bad --combine-dependency=afterok:1 100"
  "-p: not an option of this script||--parts 3 --dir $bad -p test 100"
  "--self-requeue: '5' is not a number of seconds from 10 to 65535||--parts 3 --dir $bad --self-requeue 5 100"
  "sets the parts' --signal itself||--parts 3 --dir $bad --self-requeue 120 --signal=USR1@60 100"
  "--part-wait: 'soon' is not a number||--parts 3 --dir $bad --part-wait soon 100"
  "--roughpi: no program at||--parts 3 --dir $bad --roughpi $work/none 100"
  "does not run here (exit 1)||--parts 3 --dir $bad --roughpi $work/bin/broken-roughpi 100"
  "is not roughpi: its --version printed ''||--parts 3 --dir $bad --roughpi $work/bin/silent-roughpi --threads 99999 100"
  "is not roughpi||--parts 3 --dir $bad --roughpi $(type -P true) garbage;X"
)
check_refused() {  # check_refused TEXT ARGS...
  local text=$1
  shift
  [ $status -eq 2 ] && [ -z "$out" ] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ $err == *"$text"* ]] ||
    fail "roughpi-slurm.sh $*: exit $status, stdout '$out', stderr '$err'; expected exit 2 and one line with \"$text\""
  [ "$(sbatch_calls)" -eq 0 ] || fail "roughpi-slurm.sh $*: refused but called sbatch"
}
reset_calls
for entry in "${cases[@]}"; do
  text=${entry%%|*} rest=${entry#*|}
  max=${rest%%|*} args=${rest#*|}
  # shellcheck disable=SC2086  # each case's arguments are split into words
  strict=''
  [[ $text == *"which each machine has for itself"* || $text == *"is on a tmpfs"* ]] && strict=1
  FAKE_MAX_ARRAY=$max strict=$strict run $args
  check_refused "$text" $args
done
run --parts 3 --dir "$work/shared/new
line" 100
check_refused "a path with a newline" --dir "DIR with a newline"
[ -z "$(ls -A "$work/shared")" ] || fail "bad input made a folder: $(ls -A "$work/shared")"
[ ! -e /tmp/roughpi-slurm-test-bad ] && [ ! -e /var/tmp/roughpi-slurm-test-bad ] && [ ! -e /dev/shm/roughpi-slurm-test-bad ] ||
  fail "bad input made a folder in /tmp, /var/tmp or /dev/shm"
ok "stage 1: ${#cases[@]} bad inputs and a DIR with a newline refused, one line each, nothing submitted or made"

# --- 2. a good submission, and its jobs run here -----------------------------------
dir="$work/shared/pi 100% a\\b"
reset_calls
run --parts 3 --threads 1 --dir "$dir" --self-requeue 120 --partition=long --time=2-00:00:00 \
  --mem=4G --combine-mem=1G --exclusive 1e15
[ $status -eq 0 ] && [ "$out" = $'1001\n1002' ] || fail "submission: exit $status, stdout '$out', stderr '$err'"
[ "$(sbatch_calls)" -eq 2 ] || fail "submission: $(sbatch_calls) sbatch calls, expected 2"
parts=$calls/sbatch-1.args combine=$calls/sbatch-2.args
for arg in --parsable "--chdir=$dir" --partition=long --time=2-00:00:00 --mem=4G --exclusive --array=1-3 \
  --cpus-per-task=1 --requeue --open-mode=append "--output=${dir//\\/\\\\}/slurm-parts.log" --signal=B:USR1@120 \
  --job-name=roughpi-1e15; do
  has "$parts" "$arg" || fail "the parts' sbatch lacks $arg: $(tr '\n' ' ' <"$parts")"
done
for arg in --parsable "--chdir=$dir" --partition=long --mem=1G --exclusive --time=1:00:00 --dependency=afterok:1001 \
  --kill-on-invalid-dep=yes "--output=${dir//\\/\\\\}/combine.log" --job-name=roughpi-1e15-combine; do
  has "$combine" "$arg" || fail "the combine job's sbatch lacks $arg: $(tr '\n' ' ' <"$combine")"
done
for arg in --time=2-00:00:00 --mem=4G --signal=B:USR1@120 --requeue; do
  ! has "$combine" "$arg" || fail "the combine job got the parts' $arg"
done
! has "$parts" --mem=1G || fail "the parts got the combine job's --mem=1G"
[ "$(cat "$dir/parts-of-3.list")" = "$dir/part-1-of-3.ckpt"$'\n'"$dir/part-2-of-3.ckpt"$'\n'"$dir/part-3-of-3.ckpt" ] ||
  fail "parts-of-3.list holds '$(cat "$dir/parts-of-3.list")'"
ok "stage 2: the options of each job, and the list of parts"

# Part 1 gets Slurm's warning once its checkpoint holds a task: roughpi
# stops and the part is requeued.
ckpt="$dir/part-1-of-3.ckpt"
(cd "$dir" && exec env SLURM_ARRAY_JOB_ID=1001 SLURM_ARRAY_TASK_ID=1 SLURM_JOB_ID=2001 \
  bash "$calls/sbatch-1.script") >>"$dir/job-1-1.log" 2>&1 &
shell=$!
for _ in $(seq 500); do
  grep -q '^task=' "$ckpt" 2>/dev/null && break
  sleep 0.01
done
kill -USR1 "$shell"
wait "$shell"
job_status=$?
first=$(grep -c '^task=' "$ckpt")
[ $job_status -eq 0 ] && has "$calls/scontrol.log" "requeue 1001_1" ||
  fail "part 1 at USR1: exit $job_status, scontrol calls '$(cat "$calls/scontrol.log" 2>/dev/null)', log: $(cat "$dir/part-1-of-3.log")"
grep -q "roughpi-slurm.sh: part 1 of 3: the time limit is near; stopped with $first tasks done (0 at the start), requeued" \
  "$dir/part-1-of-3.log" || fail "part 1's log: $(cat "$dir/part-1-of-3.log" 2>/dev/null)"
[ ! -s "$dir/job-1-1.log" ] || fail "part 1 wrote outside its log: $(cat "$dir/job-1-1.log")"
job 1 1  # the requeued part, run again
[ $job_status -eq 0 ] || fail "part 1, run again, exited $job_status: $(cat "$dir/part-1-of-3.log")"
[ "$(grep -c '^task=' "$ckpt")" -gt "$first" ] || fail "part 1 run again added no task to its checkpoint"
for i in 2 3; do
  job 1 $i
  [ $job_status -eq 0 ] || fail "part $i exited $job_status: $(cat "$dir/part-$i-of-3.log")"
done
[ "$(wc -l <"$calls/scontrol.log")" -eq 1 ] || fail "scontrol called more than once: $(cat "$calls/scontrol.log")"
job 2 0
[ $job_status -eq 0 ] && [ "$(cat "$dir/result.txt" 2>/dev/null)" = $pi_1e15 ] ||
  fail "the combine job exited $job_status, result.txt '$(cat "$dir/result.txt" 2>/dev/null)', expected $pi_1e15; log: $(cat "$dir/job-2-0.log")"
[ ! -e "$dir/result.txt.new" ] || fail "result.txt.new left behind"
ok "stage 2: pi(10^15) in 3 parts, part 1 stopped at $first tasks by USR1, requeued and resumed: $pi_1e15"

# --- 3. a self-requeue that would repeat itself --------------------------------------
dir=$work/shared/stalled
reset_calls
run --parts 2 --dir "$dir" --self-requeue 60 --roughpi "$work/bin/fake-roughpi" 100
[ $status -eq 0 ] || fail "submission with the stand-in: exit $status, stderr '$err'"
(cd "$dir" && exec env SLURM_ARRAY_JOB_ID=1001 SLURM_ARRAY_TASK_ID=2 SLURM_JOB_ID=2002 \
  bash "$calls/sbatch-1.script") >>"$dir/job-1-2.log" 2>&1 &
shell=$!
for _ in $(seq 500); do [ -e "$dir/part-2-of-2.ckpt" ] && break; sleep 0.01; done
sleep 0.1
kill -USR1 "$shell"
wait "$shell"
job_status=$?
[ -e "$dir/part-2-of-2.ckpt.term" ] || fail "the stand-in roughpi got no SIGTERM at USR1"
[ $job_status -eq 1 ] && [ ! -e "$calls/scontrol.log" ] &&
  grep -q 'no task finished in this run (0 done); not requeued: give the parts a longer --time' "$dir/job-1-2.log" ||
  fail "a part that finished no task: exit $job_status, scontrol '$(cat "$calls/scontrol.log" 2>/dev/null)', log: $(cat "$dir/job-1-2.log")"
ok "stage 3: a part that finished no task before USR1 stopped and was not requeued"

# --- 4. 100000 parts ------------------------------------------------------------
dir="$work/shared/many 50%"
reset_calls
FAKE_MAX_ARRAY=100001 run --parts 100000 --threads 8 --dir "$dir" --partition=p --combine-partition=q \
  --time=1-00:00:00 --combine-time=10:00 1e21
[ $status -eq 0 ] && [ "$out" = $'1001\n1002' ] || fail "100000 parts: exit $status, stdout '$out', stderr '$err'"
list=$dir/parts-of-100000.list
[ "$(wc -l <"$list")" -eq 100000 ] && [ "$(sed -n 100000p "$list")" = "$dir/part-100000-of-100000.ckpt" ] ||
  fail "the list of 100000 parts has $(wc -l <"$list") lines, the last '$(tail -n 1 "$list")'"
[ "$(wc -c <"$calls/sbatch-2.script")" -lt 2000 ] || fail "the combine job's script is $(wc -c <"$calls/sbatch-2.script") bytes"
grep -q "exec .* --part \$SLURM_ARRAY_TASK_ID/100000 -t 8 --checkpoint .*/part-\$SLURM_ARRAY_TASK_ID-of-100000.ckpt 1e21\$" \
  "$calls/sbatch-1.script" || fail "the parts' script: $(cat "$calls/sbatch-1.script")"
! grep -q '^exec >>' "$calls/sbatch-1.script" || fail "the parts redirect their own output, with no backslash in DIR"
for arg in --array=1-100000 --partition=p --time=1-00:00:00 --cpus-per-task=8 "--output=$work/shared/many 50%%/part-%a-of-100000.log"; do
  has "$calls/sbatch-1.args" "$arg" || fail "the parts' sbatch lacks $arg"
done
! grep -q -- '--signal' "$calls/sbatch-1.args" || fail "a --signal without --self-requeue"
for arg in --partition=q --time=10:00 "--output=$work/shared/many 50%%/combine.log"; do has "$calls/sbatch-2.args" "$arg" || fail "the combine job's sbatch lacks $arg"; done
for arg in --partition=p --time=1:00:00 --time=1-00:00:00; do
  ! has "$calls/sbatch-2.args" "$arg" || fail "the combine job got $arg"
done
ok "stage 4: 100000 parts (MaxArraySize 100001): the list, a short combine script, the options of each job"

# Numbers with leading zeros mean what roughpi takes them to mean: 010 is ten
# (bash arithmetic would read eight, and 09 not at all).
dir=$work/shared/zeros
reset_calls
run --parts 010 --threads 02 --self-requeue 060 --part-wait 09 --dir "$dir" --roughpi "$work/bin/fake-roughpi" 100
[ $status -eq 0 ] || fail "leading zeros: exit $status, stderr '$err'"
for arg in --array=1-10 --cpus-per-task=2 --signal=B:USR1@60 "--output=$dir/part-%a-of-10.log"; do
  has "$calls/sbatch-1.args" "$arg" || fail "leading zeros: the parts' sbatch lacks $arg: $(tr '\n' ' ' <"$calls/sbatch-1.args")"
done
grep -q -- '-of-10\.ckpt$' "$calls/sbatch-1.script" && grep -qF -- "--part \$i/10 -t 2 --checkpoint" "$calls/sbatch-1.script" ||
  fail "leading zeros: the parts' script: $(cat "$calls/sbatch-1.script")"
for i in $(seq 10); do touch "$dir/part-$i-of-10.ckpt"; done
job 2 0
[ $job_status -eq 0 ] && [ "$(cat "$dir/result.txt" 2>/dev/null)" = 10 ] ||
  fail "leading zeros: the combine job exited $job_status, result '$(cat "$dir/result.txt" 2>/dev/null)' (10 parts listed expected), log: $(cat "$dir/job-2-0.log")"
ok "stage 4: --parts 010 --threads 02 --self-requeue 060 --part-wait 09 read as 10, 2, 60 and 9"

# --- 5. the combine job waiting for its parts --------------------------------------
dir=$work/shared/late
reset_calls
run --parts 3 --dir "$dir" --part-wait 3 --roughpi "$work/bin/fake-roughpi" 100
[ $status -eq 0 ] || fail "submission with the stand-in: exit $status, stderr '$err'"
touch "$dir/part-1-of-3.ckpt" "$dir/part-3-of-3.ckpt"
(sleep 1; touch "$dir/part-2-of-3.ckpt") &
began=$SECONDS
job 2 0
wait
[ $job_status -eq 0 ] && [ "$(cat "$dir/result.txt" 2>/dev/null)" = 3 ] ||
  fail "the combine job with part 2 late: exit $job_status, result '$(cat "$dir/result.txt" 2>/dev/null)', log: $(cat "$dir/job-2-0.log")"
rm "$dir/part-2-of-3.ckpt" "$dir/result.txt"
job 2 0
[ $job_status -eq 1 ] && [ ! -e "$dir/result.txt" ] && [ ! -e "$dir/result.txt.new" ] &&
  grep -qF "roughpi-slurm.sh: no part file '$dir/part-2-of-3.ckpt' after 3 s" "$dir/job-2-0.log" ||
  fail "the combine job with part 2 missing: exit $job_status, log: $(cat "$dir/job-2-0.log")"
[ $((SECONDS - began)) -ge 3 ] || fail "the combine job gave up on part 2 before 3 s"
touch "$dir/part-2-of-3.ckpt"
# Each case: FAKE_COMBINE | the combine job's exit status | the line its log ends with.
cases=(
  "fail|2|roughpi: refused by the test"
  "silent|1|roughpi-slurm.sh: roughpi --combine printed no count (its first line: ''); no result.txt written"
  "words|1|roughpi-slurm.sh: roughpi --combine printed no count (its first line: 'no count here'); no result.txt written"
)
for entry in "${cases[@]}"; do
  mode=${entry%%|*} rest=${entry#*|}
  expected=${rest%%|*} line=${rest#*|}
  job 2 0 FAKE_COMBINE="$mode"
  [ $job_status -eq "$expected" ] && [ ! -e "$dir/result.txt" ] && [ ! -e "$dir/result.txt.new" ] &&
    [ "$(tail -n 1 "$dir/job-2-0.log")" = "$line" ] ||
    fail "the combine job with roughpi's combine $mode: exit $job_status, expected $expected; files: $(ls "$dir"); log ends: $(tail -n 1 "$dir/job-2-0.log")"
done
echo 3 >"$dir/result.txt"  # an earlier combine's result stays as it was
job 2 0 FAKE_COMBINE=silent
[ $job_status -eq 1 ] && [ "$(cat "$dir/result.txt")" = 3 ] || fail "a combine that printed no count: exit $job_status, result.txt '$(cat "$dir/result.txt")'"
ok "stage 5: the combine job waited for a late part, gave up on a missing one after 3 s, wrote no result on failure or without a count"

# --- 6. sbatch failing -----------------------------------------------------------
dir=$work/shared/refused
reset_calls
FAKE_SBATCH_FAIL=1 run --parts 3 --dir "$dir" 100
[ $status -eq 1 ] && [ -z "$out" ] && [ "$(sbatch_calls)" -eq 1 ] && [ ! -e "$calls/scancel.log" ] ||
  fail "sbatch failing for the parts: exit $status, stdout '$out', $(sbatch_calls) calls"
reset_calls
FAKE_SBATCH_FAIL=2 run --parts 3 --dir "$dir" 100
[ $status -eq 1 ] && [ -z "$out" ] && [ "$(cat "$calls/scancel.log" 2>/dev/null)" = 1001 ] &&
  [[ $err == *"the parts (1001) were cancelled"* ]] ||
  fail "sbatch failing for the combine job: exit $status, stdout '$out', scancel '$(cat "$calls/scancel.log" 2>/dev/null)', stderr '$err'"
ok "stage 6: sbatch failing exits 1; the parts are cancelled when the combine job is refused"
echo "all stages passed"
