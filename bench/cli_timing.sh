# SPDX-License-Identifier: BSD-3-Clause
# Sourced by the command-line benchmarks (cli_vs_reference.sh, batch.sh): the median wall time
# of whole processes, and the small helpers around it.

# measure RUNS COMMAND [ARG...]: runs the command once to warm up, then RUNS times, and prints
# two figures in seconds: the median wall time and the mean CPU time (user + system; on a
# machine shared with other jobs the steadier of the two). Uses hyperfine when it is installed
# (and NO_HYPERFINE is unset), otherwise bash's `time`. The command must succeed.
measure() {
  local runs=$1
  shift
  if [ -z "${NO_HYPERFINE:-}" ] && command -v hyperfine >/dev/null; then
    local csv
    csv=$(mktemp)
    if ! hyperfine -N --warmup 1 --runs "$runs" --style none --command-name case \
      --export-csv "$csv" -- "$(printf '%q ' "$@")" >/dev/null 2>&1; then
      echo "bench: failed: $*" >&2
      rm -f "$csv"
      return 1
    fi
    # command,mean,stddev,median,user,system,min,max
    awk -F, 'NR == 2 { printf "%.6f %.6f\n", $4, $5 + $6 }' "$csv"
    rm -f "$csv"
    return
  fi
  "$@" >/dev/null 2>&1 || { echo "bench: failed: $*" >&2; return 1; }
  local samples="" TIMEFORMAT='%R %U %S' i
  for ((i = 0; i < runs; ++i)); do
    samples+="$({ time "$@" >/dev/null 2>&1; } 2>&1)"$'\n'
  done
  printf '%s' "$samples" | sort -g | awk '
    { wall[NR] = $1; cpu += $2 + $3 }
    END { m = NR % 2 ? wall[(NR + 1) / 2] : (wall[NR / 2] + wall[NR / 2 + 1]) / 2
          printf "%.6f %.6f\n", m, cpu / NR }'
}

# timer_name: what measure uses, for the heading of a table.
timer_name() {
  if [ -z "${NO_HYPERFINE:-}" ] && command -v hyperfine >/dev/null; then
    echo "hyperfine $(hyperfine --version | awk '{ print $2 }')"
  else
    echo "bash's clock"
  fi
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# ms SECONDS: the time in milliseconds with one decimal.
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }

# plain_pnm TOOL PNG OUT: the PNG's pixels as binary PGM/PPM (OUT's extension), through the
# tool (a fold round trip gives the input's octets back in the output's format).
plain_pnm() {
  local key=000102030405060708090a0b0c0d0e0f cipher="$3.cipher.${3##*.}"
  "$1" encrypt --cipher fold --rounds 1 --key "$key" --force "$2" "$cipher" 2>/dev/null
  "$1" decrypt --cipher fold --rounds 1 --key "$key" --force "$cipher" "$3" 2>/dev/null
  rm -f "$cipher"
}
