#!/usr/bin/env bash
# Submits one count of pi(X) to Slurm: a job array of N parts and a combine
# job that runs once every part has succeeded. Costs two runs of roughpi that
# count nothing (its --version, and a check of X and T), two sbatch calls and
# a list of N lines here; the count itself costs what `roughpi X` does,
# spread over the N parts.
#
# Usage: roughpi-slurm.sh --parts N --dir DIR [--threads T] [--roughpi PATH]
#                         [--self-requeue S] [--part-wait W] [--local-dir]
#                         [--SBATCH-OPTION=VALUE ...] [--combine-SBATCH-OPTION=VALUE ...] X
#   Array task I (1..N), on T CPUs (--cpus-per-task, default 1), runs
#     roughpi --part I/N -t T --checkpoint DIR/part-I-of-N.ckpt X
#   with its log in DIR/part-I-of-N.log. The array is submitted with --requeue:
#   a preempted or requeued part resumes its own checkpoint. The combine job
#   (afterok on the array) waits up to W seconds (default 120) for each part's
#   file to be seen, since a node's cache of a shared folder can lag behind
#   what another node wrote, then runs
#     roughpi --combine @DIR/parts-of-N.list
#   (the list of the N checkpoints, written here) and puts pi(X) in
#   DIR/result.txt, which appears only when it succeeds and prints a count
#   (its log: DIR/combine.log; an earlier result.txt is otherwise left as
#   it was). A part that fails, times out or is cancelled makes
#   Slurm cancel the combine job; submit the same command again: the finished
#   parts end at once, the others resume their checkpoints.
#   X and T are checked by PATH itself (so PATH must run here, and be
#   roughpi: its --version must print "roughpi VERSION"), N against
#   roughpi's limit of 100000 parts and the cluster's MaxArraySize (Slurm's
#   default, 1001, allows 1000 parts). N, T, S and W are read in decimal,
#   as roughpi reads numbers: 010 is 10.
#   DIR must be an absolute path on storage that every node mounts at that
#   path: a node that cannot see it fails before any log exists. A path under
#   /tmp, /var/tmp, /dev/shm or /run, or on a tmpfs, is refused as the
#   storage of one machine, unless --local-dir says that the cluster is this
#   one machine (a one-node cluster, a test), where any folder will do. DIR
#   is made if missing.
#   PATH defaults to the roughpi found on PATH here; every node must be able
#   to run it at the same path.
#   --self-requeue S: S seconds (10 to 65535) before a part's time limit,
#   Slurm signals its batch shell (--signal=B:USR1@S), which stops roughpi
#   with SIGTERM (its checkpoint made durable) and requeues the part, so a
#   --time shorter than a part's work still finishes; a part is not requeued
#   if no task of it finished in that run (a longer --time is needed).
#   Other sbatch options go as written, in the --name=value form, to both
#   jobs, except --time, which goes to the parts only. --combine-NAME=VALUE
#   goes to the combine job only, as --NAME=VALUE, in place of a --NAME given
#   to both; the combine job's --time is 1:00:00 unless --combine-time=T.
# Prints the array's job id, then the combine job's, one per line. Exit 0
# when both are submitted; 2 for bad input (one line on stderr, nothing
# submitted); 1 when sbatch fails. Writes nothing outside DIR.
set -uo pipefail
me='roughpi-slurm.sh'
die() { echo "$me: $*" >&2; exit 2; }
max_parts=100000  # roughpi's --part I/N takes N <= 100000

parts='' threads=1 dir='' roughpi=roughpi x='' self_requeue='' part_wait=120 local_dir=
both=() part_only=() combine_only=()
while [ $# -gt 0 ]; do
  case $1 in
    --parts=* | --threads=* | --dir=* | --roughpi=* | --self-requeue=* | --part-wait=*)
      set -- "${1%%=*}" "${1#*=}" "${@:2}" ;;
  esac
  case $1 in
    --local-dir) local_dir=1; shift; continue ;;
    -h | --help) sed -n '2,/^set -uo/{/^set -uo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    --parts | --threads | --dir | --roughpi | --self-requeue | --part-wait)
      [ $# -ge 2 ] || die "$1 needs a value"
      case $1 in
        --parts) parts=$2 ;; --threads) threads=$2 ;; --dir) dir=$2 ;; --roughpi) roughpi=$2 ;;
        --self-requeue) self_requeue=$2 ;; --part-wait) part_wait=$2 ;;
      esac
      shift 2; continue ;;
    --array* | --dependency* | --kill-on-invalid-dep* | --cpus-per-task* | --output* | --error* | \
      --chdir* | --open-mode* | --wrap* | --parsable | --requeue | --no-requeue | \
      --combine-array* | --combine-dependency* | --combine-kill-on-invalid-dep* | --combine-output* | \
      --combine-error* | --combine-chdir* | --combine-open-mode* | --combine-wrap* | --combine-parsable)
      die "${1%%=*}: this script sets that sbatch option itself" ;;
    --combine-?*) combine_only+=("--${1#--combine-}") ;;
    --time=*) part_only+=("$1") ;;
    --?*=*) both+=("$1") ;;
    --?*) both+=("$1") ;;
    -?*) die "$1: not an option of this script; give sbatch options in the --name=value form" ;;
    *) [ -z "$x" ] || die "one X only, got '$x' and '$1' (sbatch options go as --name=value)"
       x=$1 ;;
  esac
  shift
done

# Numbers in decimal, as roughpi reads them: 010 is ten. Bash arithmetic,
# and so the list of parts and the combine job's wait, would read it as
# octal eight (and 08 not at all), while Slurm's --array reads ten.
for name in parts threads self_requeue part_wait; do
  value=${!name}
  if [[ $value =~ ^0[0-9]+$ ]]; then
    value=${value#"${value%%[!0]*}"}
    printf -v "$name" %s "${value:-0}"
  fi
done
[ -n "$parts" ] || die "--parts N is required"
[[ $parts =~ ^[0-9]+$ ]] && [ ${#parts} -le 6 ] && [ "$parts" -ge 1 ] && [ "$parts" -le $max_parts ] ||
  die "--parts: '$parts' is not a part count from 1 to $max_parts (roughpi's --part I/N takes 1 <= I <= N <= $max_parts)"
[[ $threads =~ ^[0-9]+$ ]] || die "--threads: '$threads' is not a whole number"
[ -n "$x" ] || die "no X given"
if [ -n "$self_requeue" ]; then
  [[ $self_requeue =~ ^[0-9]{1,5}$ ]] && [ "$self_requeue" -ge 10 ] && [ "$self_requeue" -le 65535 ] ||
    die "--self-requeue: '$self_requeue' is not a number of seconds from 10 to 65535"
  for opt in "${both[@]}"; do
    [[ $opt == --signal* ]] && die "$opt: --self-requeue sets the parts' --signal itself"
  done
fi
[[ $part_wait =~ ^[0-9]{1,5}$ ]] || die "--part-wait: '$part_wait' is not a number of seconds from 0 to 99999"
if [[ $roughpi == */* ]]; then
  [ -f "$roughpi" ] && [ -x "$roughpi" ] || die "--roughpi: no program at '$roughpi'"
  roughpi=$(realpath -s -- "$roughpi")
else
  roughpi=$(command -v -- "$roughpi") || die "no roughpi on PATH (give --roughpi PATH)"
fi

# PATH must be roughpi before it can check anything: another program (true,
# say) would let every X and T through. roughpi's --version prints the one
# line "roughpi VERSION"; roughpi-bench would start its table instead, hence
# the time limit.
version=$(timeout 30 "$roughpi" --version 2>&1 </dev/null)
status=$?
first=${version%%$'\n'*}
case $status in
  0) [[ $first =~ ^roughpi\ [0-9]+(\.[0-9]+)*$ ]] ||
       die "--roughpi: '$roughpi' is not roughpi: its --version printed '$first', not 'roughpi VERSION'" ;;
  124) die "--roughpi: '$roughpi' is not roughpi: it gave no version within 30 s of --version" ;;
  *) die "--roughpi: '$roughpi' does not run here (exit $status), so X cannot be checked: $first" ;;
esac

# X and T as roughpi reads them, at no cost: an estimate of D_99(X) has no
# tuple job, so nothing is planned or sampled.
problem=$("$roughpi" --estimate --tuples "$x" -k 99 -t "$threads" 2>&1 >/dev/null)
status=$?
case $status in
  0) ;;
  2) die "${problem%%$'\n'*}" ;;
  *) die "--roughpi: '$roughpi' does not run here (exit $status), so X cannot be checked: ${problem%%$'\n'*}" ;;
esac

# DIR: every node opens it by this path, and a node-local folder would hold
# each part's file on its own node only.
[ -n "$dir" ] || die "--dir DIR is required: an absolute path on storage that every node mounts"
[[ $dir == /* ]] || die "--dir: '$dir' is not an absolute path (every node must find DIR by the same path, on storage they all mount)"
[[ $dir != *$'\n'* ]] || die "--dir: a path with a newline cannot go in the list of parts"
given=$(realpath -s -m -- "$dir") resolved=$(realpath -m -- "$dir")
if [ -z "$local_dir" ]; then
  for path in "$given" "$resolved"; do
    for root in /tmp /var/tmp /dev/shm /run; do
      [[ $path == "$root" || $path == "$root"/* ]] &&
        die "--dir: '$dir' is under $root, which each machine has for itself; give a folder on storage that every node mounts"
    done
  done
  existing=$resolved
  until [ -e "$existing" ]; do existing=$(dirname -- "$existing"); done
  fs=$(stat -f -c %T -- "$existing" 2>/dev/null)
  case $fs in
    tmpfs | ramfs) die "--dir: '$dir' is on a $fs, the memory of this machine alone; give a folder on storage that every node mounts" ;;
  esac
fi
dir=$resolved

if command -v scontrol >/dev/null; then
  max_array=$(timeout 30 scontrol show config 2>/dev/null | sed -n 's/^MaxArraySize *= *\([0-9][0-9]*\).*/\1/p')
  [ -z "$max_array" ] || [ "$parts" -lt "$max_array" ] ||
    die "--parts: $parts is more than this cluster's MaxArraySize ($max_array) allows, array indices up to $((max_array - 1)); use fewer parts or ask for a larger MaxArraySize"
fi
command -v sbatch >/dev/null || { echo "$me: no sbatch on PATH" >&2; exit 1; }
mkdir -p -- "$dir" 2>/dev/null || die "--dir: cannot make the folder '$dir'"

# The list the combine job reads: N paths would pass ARG_MAX on one command line.
list=$dir/parts-of-$parts.list
for ((i = 1; i <= parts; ++i)); do printf '%s/part-%d-of-%d.ckpt\n' "$dir" "$i" "$parts"; done >"$list.new" &&
  mv -f -- "$list.new" "$list" || { rm -f -- "$list.new"; die "--dir: cannot write '$list'"; }

# The combine job: --time is its own, and a --combine-NAME replaces NAME.
combine=()
for opt in "${both[@]}"; do
  name=${opt%%=*} replaced=''
  for own in "${combine_only[@]}"; do [ "${own%%=*}" = "$name" ] && replaced=1; done
  [ -n "$replaced" ] || combine+=("$opt")
done
combine+=("${combine_only[@]}")
[[ " ${combine_only[*]} " == *" --time="* ]] || combine+=(--time=1:00:00)
[ -z "$self_requeue" ] || part_only+=(--signal="B:USR1@$self_requeue")

# The job scripts quote every path. Slurm reads --output as a pattern: %%
# for a % of DIR; but a backslash anywhere in it turns every pattern off,
# %a included (\\ is then one backslash), so with one in DIR each part sends
# its own output to its log, and Slurm's lines for all parts go to one file.
printf -v q_roughpi %q "$roughpi"
printf -v q_dir %q "$dir"
printf -v q_x %q "$x"
printf -v q_list %q "$list"
part_log=''
if [[ $dir == *\\* ]]; then
  part_output=${dir//\\/\\\\}/slurm-parts.log combine_output=${dir//\\/\\\\}/combine.log
  part_log="exec >>$q_dir/part-\$SLURM_ARRAY_TASK_ID-of-$parts.log 2>&1"
else
  part_output=${dir//%/%%}/part-%a-of-$parts.log combine_output=${dir//%/%%}/combine.log
fi
if [ -z "$self_requeue" ]; then
  part_script="#!/bin/bash
$part_log
exec $q_roughpi --part \$SLURM_ARRAY_TASK_ID/$parts -t $threads --checkpoint $q_dir/part-\$SLURM_ARRAY_TASK_ID-of-$parts.ckpt $q_x"
else
  # USR1 (Slurm's warning): roughpi ends at SIGTERM with its checkpoint made
  # durable; the part is requeued if this run added a task line ("task=") to
  # it, since a run that finished no task would only repeat itself.
  part_script="#!/bin/bash
$part_log
i=\$SLURM_ARRAY_TASK_ID
ckpt=$q_dir/part-\$i-of-$parts.ckpt
tasks_done() { local n; n=\$(grep -c '^task=' \"\$ckpt\" 2>/dev/null); echo \"\${n:-0}\"; }
say() { echo \"$me: part \$i of $parts: \$*\" >&2; }
before=\$(tasks_done) pid=''
requeue() {
  trap '' USR1
  [ -z \"\$pid\" ] || kill -TERM \"\$pid\" 2>/dev/null
  wait \"\$pid\"
  local status=\$? after
  [ \"\$status\" -eq 0 ] && exit 0
  [ \"\$status\" -eq 143 ] || exit \"\$status\"
  after=\$(tasks_done)
  if [ \"\$after\" -le \"\$before\" ]; then
    say \"the time limit is near and no task finished in this run (\$after done); not requeued: give the parts a longer --time\"
    exit 1
  fi
  say \"the time limit is near; stopped with \$after tasks done (\$before at the start), requeued\"
  scontrol requeue \"\${SLURM_ARRAY_JOB_ID}_\$i\" || { say 'scontrol requeue failed'; exit 1; }
  exit 0
}
trap requeue USR1
$q_roughpi --part \$i/$parts -t $threads --checkpoint \"\$ckpt\" $q_x &
pid=\$!
wait \"\$pid\""
fi

array_id=$(sbatch --parsable --chdir="$dir" "${both[@]}" "${part_only[@]}" --job-name="roughpi-$x" \
  --array="1-$parts" --cpus-per-task="$threads" --requeue --open-mode=append \
  --output="$part_output" <<<"$part_script") || { echo "$me: sbatch of the parts failed" >&2; exit 1; }
array_id=${array_id%%;*}

combine_id=$(sbatch --parsable --chdir="$dir" "${combine[@]}" --job-name="roughpi-$x-combine" \
  --dependency="afterok:$array_id" --kill-on-invalid-dep=yes --output="$combine_output" <<EOF
#!/bin/bash
# A part's file may not be seen yet where its node's cache of DIR is stale
# (NFS keeps a folder's listing up to a minute): wait for each, rereading DIR.
mapfile -t files <$q_list
end=\$((SECONDS + $part_wait))
for f in "\${files[@]}"; do
  until [ -e "\$f" ]; do
    [ \$SECONDS -lt \$end ] || { echo "$me: no part file '\$f' after $part_wait s" >&2; exit 1; }
    ls -a $q_dir >/dev/null 2>&1
    sleep 1
  done
done
$q_roughpi --combine @$q_list >$q_dir/result.txt.new || { status=\$?; rm -f $q_dir/result.txt.new; exit \$status; }
# Only a count replaces result.txt: a program that is not roughpi (on a node
# where the path names another) may end well and print none.
count=\$(cat $q_dir/result.txt.new)
if ! [[ \$count =~ ^[0-9]+\$ ]]; then
  rm -f $q_dir/result.txt.new
  echo "$me: roughpi --combine printed no count (its first line: '\${count%%\$'\n'*}'); no result.txt written" >&2
  exit 1
fi
mv $q_dir/result.txt.new $q_dir/result.txt
EOF
) || { scancel "$array_id"; echo "$me: sbatch of the combine job failed; the parts ($array_id) were cancelled" >&2; exit 1; }
combine_id=${combine_id%%;*}

echo "$array_id"
echo "$combine_id"
