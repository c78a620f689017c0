#!/usr/bin/env bash
# scripts/slurm/roughpi-slurm.sh on a real one-node Slurm cluster that this
# test starts and stops itself, as root, from Debian's slurmctld, slurmd,
# slurm-client and munge:
#   1. the cluster alone: a job array of 3 tasks and a job that depends on it;
#   2. the script's bad input (exit 2, one line, nothing submitted), then the
#      script driving a stand-in program written here, a toy count that takes
#      roughpi's --part/--combine command lines, is slow enough to interrupt
#      and keeps checkpoints this test can read: the command line each part
#      gets, the result, nothing written outside DIR, a part requeued mid-run
#      resuming its checkpoint, a part cancelled mid-run cancelling the
#      combine job, and the same command submitted again finishing the count
#      with each part resuming; then with --self-requeue, a part sent the
#      time limit's USR1 (by scancel --batch, as Slurm sends it) requeueing
#      itself and resuming;
#   3. the same four rounds with the real roughpi: pi(10^15) in 3 parts on
#      one thread each must equal `roughpi 1e15` run directly. A roughpi
#      without --part fails here, saying so.
# The cluster: munged with a key made here; slurmctld and slurmd as root, the
# node this host at 127.0.0.1, on two free loopback ports; the key, sockets,
# state, spool, logs and pid files all in one temporary folder, the daemons
# pointed there by their options and the clients by SLURM_CONF; the counts'
# folders (DIR) in another, made in the folder the test runs from, since the
# script refuses a DIR under /tmp. No system file is written. On exit, also
# on failure, every job is cancelled, the daemons are stopped by their pids
# (TERM, KILL after 10 s) and the folders are removed. Every wait is bounded; the whole test stops itself well within
# its CTest time-out.
# Not root, or Slurm or munge not installed: skipped (exit 77).
# Cost: two to four minutes on two CPUs, mostly the four counts of
# pi(10^15) and Slurm's delay before a requeued job starts again.
# Usage: slurm_round_trip_test.sh ROUGHPI SLURM-SCRIPT (run from a folder
# that is not under /tmp)
set -u
[ $# -eq 2 ] || { echo "usage: $0 ROUGHPI SLURM-SCRIPT" >&2; exit 2; }
roughpi=$(realpath "$1")
script=$(realpath "$2")
PATH=$PATH:/usr/sbin:/sbin
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "not root (the test starts Slurm's daemons)"
for tool in munged slurmctld slurmd sbatch squeue scontrol scancel sinfo; do
  command -v "$tool" >/dev/null ||
    skip "no $tool (apt-get install slurmctld slurmd slurm-client munge)"
done
[ -x "$roughpi" ] || { echo "FAIL: no program at $1" >&2; exit 1; }
[ -x "$script" ] || { echo "FAIL: no script at $2" >&2; exit 1; }

started=$SECONDS
deadline=$((SECONDS + 1500))  # the CTest time-out is 1800 s
tmp=$(mktemp -d /tmp/roughpi-slurm-test.XXXXXX) || { echo "FAIL: no temporary folder" >&2; exit 1; }
chmod 755 "$tmp"  # munged wants its socket's folders searchable by all
ctld_pid='' slurmd_pid='' munged_pid='' round_dir='' data=''

# fail MESSAGE: the message, then the logs that tell why, and exit 1.
fail() {
  echo "FAIL: $*" >&2
  local logs=("$tmp/slurmctld.log" "$tmp/slurmd.log") log
  [ -z "$round_dir" ] || logs=("$round_dir"/*.log "${logs[@]}")
  for log in "${logs[@]}"; do
    [ -s "$log" ] && { echo "--- last lines of $log" >&2; tail -n 15 "$log" >&2; }
  done
  exit 1
}
ok() { echo "ok $* ($((SECONDS - started)) s)"; }
# until_ SECONDS: the time to wait until, SECONDS from now but not past the deadline.
until_() { echo $((SECONDS + $1 < deadline ? SECONDS + $1 : deadline)); }
# sc COMMAND...: a Slurm client call that cannot hang.
sc() { timeout 30 "$@"; }
alive() { [ -d "/proc/$1" ] && ! grep -q '^[^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
# stop NAME PID: stops a daemon started here, if that pid is still it.
stop() {
  [ -n "$2" ] && alive "$2" && [ "$(cat "/proc/$2/comm" 2>/dev/null)" = "$1" ] || return 0
  kill -TERM "$2"
  for _ in $(seq 50); do alive "$2" || return 0; sleep 0.2; done
  echo "warning: $1 ($2) still running 10 s after TERM; killed" >&2
  kill -KILL "$2"
}
cleanup() {
  local status=$? p
  trap - EXIT INT TERM
  cd /
  if [ -n "$ctld_pid" ] && alive "$ctld_pid"; then
    mapfile -t jobs < <(sc squeue -h -o %A 2>/dev/null)
    [ ${#jobs[@]} -eq 0 ] || sc scancel "${jobs[@]}" 2>/dev/null
    for _ in $(seq 100); do
      [ -z "$(sc squeue -h -t running,completing -o %A 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  stop slurmd "$slurmd_pid"
  stop slurmctld "$ctld_pid"
  stop munged "$munged_pid"
  # Whatever a job left running in the folder (none, unless a stop failed).
  for p in /proc/[0-9]*; do
    case $(readlink "$p/cwd" 2>/dev/null) in
      "$tmp" | "$tmp"/* | "${data:-$tmp}" | "${data:-$tmp}"/*)
        echo "warning: killing ${p#/proc/}, left running in $tmp or $data" >&2; kill -KILL "${p#/proc/}" ;;
    esac
  done
  rm -rf "$tmp"
  [ -z "$data" ] || rm -rf "$data"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
data=$(mktemp -d "$PWD/slurm-round-trip.XXXXXX") || fail "no folder for the counts in $PWD"
chmod 755 "$data"

# pid_of FILE: waits (10 s at most) for a daemon's pid file, prints the pid.
pid_of() {
  for _ in $(seq 50); do
    [ -s "$1" ] && { cat "$1"; return 0; }
    sleep 0.2
  done
  return 1
}
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# --- the cluster -------------------------------------------------------------
host=$(hostname -s)
getent hosts "$host" >/dev/null || echo "note: $host does not resolve; the node is reached at 127.0.0.1"
for _ in $(seq 50); do
  port=$((20000 + RANDOM % 40000))
  port_free "$port" && port_free $((port + 1)) && break
done
if command -v mungekey >/dev/null; then
  mungekey --create --keyfile="$tmp/munge.key" || fail "mungekey"
else
  dd if=/dev/urandom of="$tmp/munge.key" bs=1024 count=1 status=none && chmod 600 "$tmp/munge.key" || fail "no munge key"
fi
munged --key-file="$tmp/munge.key" --socket="$tmp/munge.socket" --pid-file="$tmp/munged.pid" \
  --log-file="$tmp/munged.log" --seed-file="$tmp/munged.seed" || fail "munged did not start: $(tail -n 3 "$tmp/munged.log")"
munged_pid=$(pid_of "$tmp/munged.pid") || fail "munged wrote no pid file"

mkdir "$tmp/state" "$tmp/spool"
export SLURM_CONF=$tmp/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=roughpitest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
# cred_expire: also how long a requeued job waits before it may start again
AuthInfo=socket=$tmp/munge.socket,cred_expire=5
CredType=cred/munge
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
SchedulerParameters=sched_interval=1,bf_interval=1
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
KillWait=5
# only jobs submitted with --requeue may be requeued (the script's parts are)
JobRequeue=0
MinJobAge=3600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -f "$SLURM_CONF" || fail "slurmctld did not start"
ctld_pid=$(pid_of "$tmp/slurmctld.pid") || fail "slurmctld wrote no pid file"
slurmd -f "$SLURM_CONF" -N "$host" || fail "slurmd did not start"
slurmd_pid=$(pid_of "$tmp/slurmd.pid") || fail "slurmd wrote no pid file"
for _ in $(seq 120); do
  [ "$(sc sinfo -h -n "$host" -o %T 2>/dev/null)" = idle ] && break
  sleep 0.5
done
[ "$(sc sinfo -h -n "$host" -o %T)" = idle ] || fail "node $host not idle after 60 s: $(sc sinfo -h -N 2>&1)"
ok "cluster up: node $host, $(nproc) CPUs, ports $port and $((port + 1))"

# job_state ID: the job's state (of one array task with ID = ARRAY_I).
job_state() { sc scontrol -o show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1; }
never_runs() { sc scontrol -o show job "$1" 2>/dev/null | grep -q 'Reason=DependencyNeverSatisfied'; }
terminal() { [[ $1 =~ ^(COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|PREEMPTED|OUT_OF_MEMORY|BOOT_FAIL|DEADLINE)$ ]]; }
# wait_job ID STATE SECONDS: waits for the job to end, which must be in STATE.
# A job whose dependency can no longer be met shows so for a moment before
# slurmctld cancels it: where CANCELLED is expected that is the way there,
# and only a job left in it for 60 s fails.
wait_job() {
  local state='' end never_since=''
  end=$(until_ "$3")
  while [ $SECONDS -lt $end ]; do
    state=$(job_state "$1")
    terminal "$state" && break
    if never_runs "$1"; then
      [ "$2" = CANCELLED ] || fail "job $1 waits for a dependency that can no longer be met, expected $2"
      never_since=${never_since:-$SECONDS}
      [ $((SECONDS - never_since)) -lt 60 ] ||
        fail "job $1 has waited 60 s for a dependency that can no longer be met, not cancelled"
    fi
    sleep 0.5
  done
  [ "$state" = "$2" ] || fail "job $1 is ${state:-unknown} after at most $3 s, expected $2"
}

# --- 1. the cluster alone ------------------------------------------------------
round_dir=$tmp/array
mkdir "$round_dir"
a=$(sc sbatch --parsable --array=1-3 --chdir="$round_dir" --output="$round_dir/task-%a.log" \
  --wrap "echo \$SLURM_ARRAY_TASK_ID > $round_dir/out-\$SLURM_ARRAY_TASK_ID") || fail "sbatch of the array"
b=$(sc sbatch --parsable --dependency="afterok:$a" --chdir="$round_dir" --output="$round_dir/after.log" \
  --wrap "cat out-1 out-2 out-3 > all") || fail "sbatch of the dependent job"
wait_job "$b" COMPLETED 120
[ "$(cat "$round_dir/all" 2>/dev/null)" = $'1\n2\n3' ] ||
  fail "the array's tasks wrote '$(cat "$round_dir"/out-* 2>/dev/null | tr '\n' ' ')', expected 1 2 3"
ok "stage 1: a job array of 3 and a job after it ran on the cluster"

# --- rounds of the script, for any program -------------------------------------
# submit DIR PROGRAM THREADS X [OPTION...]: runs the script from an empty
# folder, which must stay empty; sets array_id and combine_id from what it prints.
submit() {
  local cwd=$tmp/cwd out
  mkdir -p "$cwd"
  out=$(cd "$cwd" && sc "$script" --local-dir --parts 3 --threads "$3" --dir "$1" --roughpi "$2" "${@:5}" "$4") ||
    fail "roughpi-slurm.sh exited $?: $out"
  [[ $out =~ ^([0-9]+)$'\n'([0-9]+)$ ]] || fail "roughpi-slurm.sh printed '$out', not two job ids"
  array_id=${BASH_REMATCH[1]} combine_id=${BASH_REMATCH[2]}
  [ -z "$(ls -A "$cwd")" ] || fail "roughpi-slurm.sh or its jobs wrote outside DIR: $(ls -A "$cwd")"
}
# check_result DIR EXPECTED: waits for the combine job; the result must be EXPECTED.
check_result() {
  wait_job "$combine_id" COMPLETED 900
  [ "$(cat "$1/result.txt" 2>/dev/null)" = "$2" ] ||
    fail "result.txt in $1 holds '$(cat "$1/result.txt" 2>/dev/null)', expected $2"
}
# interrupt DIR ACTION: as soon as a part runs and its checkpoint holds a
# task, ACTION (requeue, cancel, or warn: USR1 to its batch shell, as
# --signal=B:USR1 sends it) that part; sets part to its index. A part that
# ends before the cancel lands is skipped for another.
interrupt() {
  local end i state skipped=''
  end=$(until_ 300)
  part=''
  while [ $SECONDS -lt $end ]; do
    for i in 1 2 3; do
      [[ " $skipped " == *" $i "* ]] && continue
      state=$(job_state "${array_id}_$i")
      [ "$state" = RUNNING ] && grep -q '^task=' "$1/part-$i-of-3.ckpt" 2>/dev/null ||
        { terminal "$state" && skipped+=" $i"; continue; }
      if [ "$2" = warn ]; then
        # scancel retries a job it cannot signal yet, 5 s on; cut short, so
        # that no retry reaches the part's next run, and seen to have landed.
        timeout 3 scancel --batch --signal=USR1 "${array_id}_$i" 2>/dev/null
        for _ in $(seq 30); do
          grep -q 'the time limit is near' "$1/part-$i-of-3.log" 2>/dev/null && { part=$i; return 0; }
          sleep 0.1
        done
        terminal "$(job_state "${array_id}_$i")" && skipped+=" $i"
        continue
      fi
      if [ "$2" = requeue ]; then
        sc scontrol requeue "${array_id}_$i" 2>"$tmp/err" ||
          fail "scontrol requeue ${array_id}_$i refused: $(cat "$tmp/err") (was the array submitted with --requeue?)"
        part=$i
        return 0
      fi
      sc scancel "${array_id}_$i"
      for _ in $(seq 60); do
        state=$(job_state "${array_id}_$i")
        terminal "$state" && break
        sleep 0.5
      done
      [ "$state" = CANCELLED ] && { part=$i; return 0; }
      skipped+=" $i"
    done
    [ "$(echo $skipped | wc -w)" -eq 3 ] && break
    sleep 0.1
  done
  fail "no part was seen running with its checkpoint written, to $2 (each must write it while it runs)"
}
# rounds NAME PROGRAM THREADS X EXPECTED: four counts of X in 3 parts, each
# must give EXPECTED: undisturbed; one part requeued mid-run; one part
# cancelled mid-run and the same command submitted again; with
# --self-requeue, one part warned of its time limit mid-run. Leaves in
# requeued_dir, requeued_part, cancelled_dir, cancelled_part, warned_dir and
# warned_part what was interrupted. The folders' names hold a space and a %,
# those of the requeued and warned counts a backslash too (which turns off
# Slurm's %a in an --output, so the parts write their own logs).
rounds() {
  local name=$1 program=$2 threads=$3 x=$4 expected=$5 end
  round_dir="$data/$name 100%-plain"
  submit "$round_dir" "$program" "$threads" "$x"
  check_result "$round_dir" "$expected"
  for log in part-1-of-3.log part-2-of-3.log part-3-of-3.log combine.log; do
    [ -e "$round_dir/$log" ] || fail "no $log in DIR: $(ls "$round_dir")"
  done
  ok "$name: $x in 3 parts gave $expected"

  round_dir="$data/$name 100% a\\b-requeue"
  submit "$round_dir" "$program" "$threads" "$x"
  interrupt "$round_dir" requeue
  check_result "$round_dir" "$expected"
  sc scontrol -o show job "${array_id}_$part" | grep -q 'Restarts=[1-9]' || fail "part $part was not run again"
  requeued_dir=$round_dir requeued_part=$part
  ok "$name: part $part requeued mid-run, ran again; the combine job then gave $expected"

  round_dir="$data/$name 100%-cancel"
  submit "$round_dir" "$program" "$threads" "$x"
  interrupt "$round_dir" cancel
  wait_job "$combine_id" CANCELLED 900
  [ ! -e "$round_dir/result.txt" ] || fail "a result.txt although part $part was cancelled"
  [ -s "$round_dir/part-$part-of-3.ckpt" ] || fail "the cancelled part's checkpoint is gone"
  # (the other parts run on; they must end before the same parts are submitted again)
  end=$(until_ 900)
  while [ -n "$(sc squeue -h -j "$array_id" -o %i)" ] && [ $SECONDS -lt $end ]; do sleep 0.5; done
  [ -z "$(sc squeue -h -j "$array_id" -o %i)" ] || fail "parts of $array_id still queued after 900 s"
  submit "$round_dir" "$program" "$threads" "$x"
  check_result "$round_dir" "$expected"
  cancelled_dir=$round_dir cancelled_part=$part
  ok "$name: part $part cancelled mid-run cancelled the combine job; submitted again, the count gave $expected"

  round_dir="$data/$name 100% a\\b-warned"
  submit "$round_dir" "$program" "$threads" "$x" --self-requeue 120
  interrupt "$round_dir" warn
  check_result "$round_dir" "$expected"
  sc scontrol -o show job "${array_id}_$part" | grep -q 'Restarts=[1-9]' || fail "part $part was not run again"
  grep -q "part $part of 3: the time limit is near; stopped with [1-9][0-9]* tasks done (0 at the start), requeued" \
    "$round_dir/part-$part-of-3.log" || fail "part $part's log does not say it requeued itself"
  warned_dir=$round_dir warned_part=$part
  ok "$name: part $part, warned of its time limit mid-run, stopped, requeued itself and resumed; the count gave $expected"
}

# --- 2. the script: its bad input, then a stand-in program -------------------
round_dir=$data/refused
# (1001 parts: more than this cluster's MaxArraySize, 1001 by default, allows)
bad_inputs=("--parts 0 100" "--parts 3" "--parts 3 1.5e3" "--parts 3 1e23" "--parts 3 0^0" "--parts 100001 100"
            "--parts 1001 100" "--parts 3 --threads 0 100" "--parts 3 -p test 100" "--parts 3 --array=1-2 100"
            "--parts 3 --roughpi $tmp/none 100" "--parts 3 100 200" "--parts 3 --dir $tmp/refused 100")
for args in "${bad_inputs[@]}"; do
  # shellcheck disable=SC2086  # each entry is split into its words
  (cd "$tmp" && sc "$script" --roughpi "$roughpi" --dir "$round_dir" $args) >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ $status -eq 2 ] && [ ! -s "$tmp/out" ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] ||
    fail "roughpi-slurm.sh $args: exit $status, stdout '$(cat "$tmp/out")', stderr '$(cat "$tmp/err")'; expected 2, one line"
done
[ ! -e "$round_dir" ] && [ ! -e "$tmp/refused" ] || fail "bad input made DIR"
[ -z "$(sc squeue -h -t all -n roughpi-100,roughpi-100-combine -o %A)" ] || fail "bad input submitted a job"
ok "the script refused ${#bad_inputs[@]} bad inputs, one line each, submitting nothing"

# The stand-in: part I of N of X sums the k <= X with k = I mod N, 0.2 s
# for each, its checkpoint the line "X I N NEXT SUM" (NEXT > X: finished)
# and a line "task=k" for each k summed; each run adds its arguments, CPUs
# and where it started to CHECKPOINT.runs. --combine @LIST sums the N
# finished parts named in LIST, one each of 1..N of one X; --estimate and
# --version are roughpi's.
export REAL_ROUGHPI=$roughpi  # the stand-in's --estimate and --version, the script's checks
cat >"$tmp/stand-in" <<'EOF'
#!/bin/bash
case $1 in --estimate | --version) exec "$REAL_ROUGHPI" "$@" ;; esac
if [ "$1" = --combine ]; then
  [ $# -eq 2 ] && [ "${2:0:1}" = @ ] || { echo "stand-in: --combine takes @LIST, not: $*" >&2; exit 2; }
  mapfile -t files <"${2#@}" || exit 2
  set -- "${files[@]}"
  total=0 seen=' ' x0=''
  for f; do
    read -r x i n next sum <"$f" && [ "$n" -eq $# ] && [ "$next" -gt "$x" ] && [ "${x0:=$x}" = "$x" ] &&
      [[ $seen != *" $i "* ]] || { echo "stand-in: $f: not one of $# finished parts" >&2; exit 2; }
    seen+="$i " total=$((total + sum))
  done
  echo "$total"
  exit 0
fi
[ $# -eq 7 ] && [ "$1" = --part ] && [ "$3" = -t ] && [ "$5" = --checkpoint ] || { echo "stand-in: $*" >&2; exit 2; }
i=${2%/*} n=${2#*/} f=$6 x=$7 next=${2%/*} sum=0 tasks=''
[ -s "$f" ] && read -r _ _ _ next sum <"$f" && tasks=$(grep '^task=' "$f")$'\n'
echo "$* cpus=$SLURM_CPUS_PER_TASK start=$next" >>"$f.runs"
while [ "$next" -le "$x" ]; do
  sleep 0.2
  tasks+="task=$next"$'\n' sum=$((sum + next)) next=$((next + n))
  printf '%s\n%s' "$x $i $n $next $sum" "$tasks" >"$f.new" && mv "$f.new" "$f"
done
EOF
chmod +x "$tmp/stand-in"
threads=$(($(nproc) >= 2 ? 2 : 1))
rounds stand-in "$tmp/stand-in" "$threads" 60 1830  # 1 + 2 + ... + 60
# What each part was given, and that the interrupted parts resumed.
dir="$data/stand-in 100%-plain"
[ "$(cat "$dir/part-2-of-3.ckpt.runs")" = "--part 2/3 -t $threads --checkpoint $dir/part-2-of-3.ckpt 60 cpus=$threads start=2" ] ||
  fail "part 2 ran as '$(cat "$dir/part-2-of-3.ckpt.runs")'"
for run in "$requeued_dir $requeued_part" "$warned_dir $warned_part"; do
  part=${run##* } run_dir=${run% *}
  starts=$(sed 's/.* start=//' "$run_dir/part-$part-of-3.ckpt.runs" | tr '\n' ' ')
  [[ $starts =~ ^$part\ ([0-9]+)\ $ ]] && [ "${BASH_REMATCH[1]}" -gt "$part" ] ||
    fail "requeued part $part in $run_dir started at $starts; expected $part, then where its checkpoint had got to"
done
for i in 1 2 3; do
  starts=$(sed 's/.* start=//' "$cancelled_dir/part-$i-of-3.ckpt.runs" | tr '\n' ' ')
  [[ $starts =~ ^$i\ ([0-9]+)\ $ ]] && [ "${BASH_REMATCH[1]}" -gt "$i" ] &&
    { [ "$i" = "$cancelled_part" ] || [ "${BASH_REMATCH[1]}" -gt 60 ]; } ||
    fail "submitted again, part $i started at $starts; expected $i, then past its first k (past 60 if it had finished)"
done
ok "stage 2: each part got its command line; requeued, self-requeued and cancelled parts resumed their checkpoints"

# --- 3. the real roughpi --------------------------------------------------------
round_dir=''
"$roughpi" --help 2>/dev/null | grep -q -- '--part' ||
  fail "roughpi has no --part yet: $roughpi --help does not list it, so the count over Slurm cannot run"
direct=$("$roughpi" 1e15) || fail "roughpi 1e15 exited $?"
[ "$direct" = 29844570422669 ] || fail "roughpi 1e15 printed $direct, not the known pi(10^15) = 29844570422669"
rounds roughpi "$roughpi" 1 1e15 "$direct"
ok "stage 3: pi(10^15) over Slurm in 3 parts equals roughpi 1e15 ($direct), also with a part requeued, cancelled or warned of its time limit"
echo "all stages passed"
