#!/usr/bin/env bash
# Submits one count of pi(X) to Slurm: a job array of N parts and a combine
# job that runs once every part has succeeded. Costs two sbatch calls here;
# the count itself costs what `roughpi X` does, spread over the N parts.
#
# Usage: roughpi-slurm.sh --parts N [--threads T] [--dir DIR] [--roughpi PATH]
#                         [--SBATCH-OPTION=VALUE ...] X
#   Array task I (1..N), on T CPUs (--cpus-per-task, default 1), runs
#     roughpi --part I/N -t T --checkpoint DIR/part-I-of-N.ckpt X
#   with its log in DIR/part-I-of-N.log. The array is submitted with --requeue:
#   a preempted or requeued part resumes its own checkpoint. The combine job
#   (afterok on the array) runs
#     roughpi --combine DIR/part-*-of-N.ckpt
#   and puts pi(X) in DIR/result.txt, which appears only when it succeeds
#   (its log: DIR/combine.log). A part that fails, times out or is cancelled
#   makes Slurm cancel the combine job; submit the same command again: the
#   finished parts end at once, the others resume their checkpoints.
#   DIR (default ./roughpi-X) is made if missing; every node must see it.
#   PATH defaults to the roughpi found on PATH here. Other sbatch options
#   (--partition=P, --time=2-00:00:00, --account=A ...) go to both jobs as
#   written, in the --name=value form.
# Prints the array's job id, then the combine job's, one per line. Exit 0
# when both are submitted; 2 for bad input (one line on stderr, nothing
# submitted); 1 when sbatch fails. Writes nothing outside DIR.
set -uo pipefail
me='roughpi-slurm.sh'
die() { echo "$me: $*" >&2; exit 2; }

parts='' threads=1 dir='' roughpi=roughpi x='' extra=()
while [ $# -gt 0 ]; do
  case $1 in
    --parts=* | --threads=* | --dir=* | --roughpi=*) set -- "${1%%=*}" "${1#*=}" "${@:2}" ;;
  esac
  case $1 in
    -h | --help) sed -n '2,/^set -uo/{/^set -uo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    --parts | --threads | --dir | --roughpi)
      [ $# -ge 2 ] || die "$1 needs a value"
      case $1 in
        --parts) parts=$2 ;; --threads) threads=$2 ;; --dir) dir=$2 ;; --roughpi) roughpi=$2 ;;
      esac
      shift 2; continue ;;
    --array* | --dependency* | --kill-on-invalid-dep* | --cpus-per-task* | --output* | --error* | \
      --chdir* | --open-mode* | --wrap* | --parsable | --requeue | --no-requeue)
      die "$1: this script sets that sbatch option itself" ;;
    --?*) extra+=("$1") ;;
    -?*) die "$1: not an option of this script; give sbatch options in the --name=value form" ;;
    *) [ -z "$x" ] || die "one X only, got '$x' and '$1' (sbatch options go as --name=value)"
       x=$1 ;;
  esac
  shift
done

[ -n "$parts" ] || die "--parts N is required"
[[ $parts =~ ^[1-9][0-9]{0,6}$ ]] || die "--parts: '$parts' is not a whole number from 1 to 9999999"
[[ $threads =~ ^[1-9][0-9]{0,3}$ ]] && [ "$threads" -le 1024 ] ||
  die "--threads: '$threads' is not a whole number from 1 to 1024"
[ -n "$x" ] || die "no X given"
[[ $x =~ ^[0-9]+([eE][0-9]+|\^[0-9]+)?$ ]] || die "X: '$x' is not a number like 1000, 1e15 or 10^15"
if [[ $roughpi == */* ]]; then
  [ -f "$roughpi" ] && [ -x "$roughpi" ] || die "--roughpi: no program at '$roughpi'"
  roughpi=$(realpath -s -- "$roughpi")
else
  roughpi=$(command -v -- "$roughpi") || die "no roughpi on PATH (give --roughpi PATH)"
fi
command -v sbatch >/dev/null || { echo "$me: no sbatch on PATH" >&2; exit 1; }
dir=${dir:-roughpi-$x}
mkdir -p -- "$dir" 2>/dev/null && dir=$(cd -- "$dir" && pwd -P) || die "--dir: cannot make the folder '$dir'"

# The job scripts quote the paths; Slurm reads % in --output as a pattern.
printf -v q_roughpi %q "$roughpi"
printf -v q_dir %q "$dir"
out_dir=${dir//%/%%}
common=(--parsable --chdir="$dir" "${extra[@]}")

array_id=$(sbatch "${common[@]}" --job-name="roughpi-$x" --array="1-$parts" --cpus-per-task="$threads" \
  --requeue --open-mode=append --output="$out_dir/part-%a-of-$parts.log" <<EOF
#!/bin/bash
exec $q_roughpi --part \$SLURM_ARRAY_TASK_ID/$parts -t $threads --checkpoint $q_dir/part-\$SLURM_ARRAY_TASK_ID-of-$parts.ckpt $x
EOF
) || { echo "$me: sbatch of the parts failed" >&2; exit 1; }
array_id=${array_id%%;*}

combine_id=$(sbatch "${common[@]}" --job-name="roughpi-$x-combine" --dependency="afterok:$array_id" \
  --kill-on-invalid-dep=yes --output="$out_dir/combine.log" <<EOF
#!/bin/bash
$q_roughpi --combine $q_dir/part-*-of-$parts.ckpt >$q_dir/result.txt.new || exit
mv $q_dir/result.txt.new $q_dir/result.txt
EOF
) || { scancel "$array_id"; echo "$me: sbatch of the combine job failed; the parts ($array_id) were cancelled" >&2; exit 1; }
combine_id=${combine_id%%;*}

echo "$array_id"
echo "$combine_id"
