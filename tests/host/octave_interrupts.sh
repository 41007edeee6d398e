#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Signals during a long call of the MEX functions in GNU Octave. Each case starts octave-cli
# (interactive, reading its commands from a file), which prints "started" and begins a call of
# 2147483647 rounds (hours); a second later the case sends a signal, and Octave must act on it
# within the bound below (a bound against a hang only, not a timing).
#   SIGINT (Ctrl-C): Octave's own interrupt: the call ends without a result and without an error
#   message, Octave is back at its prompt, and its next command (a round trip through the MEX
#   functions) runs.
#   SIGTERM: Octave's own handling, which ends the process with its "caught signal" message.
# usage: octave_interrupts.sh OCTAVE_CLI MEX_DIR (run in a directory of its own, where it leaves
# NAME.in, NAME.out and NAME.err of each case)
set -u
octave=$1
mex=$2
bound=20  # seconds from the signal to the end of the process

failures=0
fail() {
  echo "FAIL [$name]: $*"
  failures=$((failures + 1))
}

# run NAME SIGNAL CALL: runs the case, leaving NAME.out, NAME.err and $status.
run() {
  name=$1
  local signal=$2 call=$3
  cat > "$name.in" <<EOF
addpath('$mex');
sigterm_dumps_octave_core(false);
disp('started'); fflush(stdout); result = $call; disp('finished');
x = magic(6); c = foldmix(x, 3, 1:16); assert(isequal(foldunmix(c, 3, 1:16), x)); disp('alive');
exit(3);
EOF
  "$octave" --no-gui --norc --no-history --quiet --interactive < "$name.in" > "$name.out" \
    2> "$name.err" &
  local pid=$! waited=0
  until grep -q started "$name.out"; do
    if ! kill -0 "$pid" 2> /dev/null || [ "$waited" -ge 600 ]; then
      fail "the call did not start"
      kill -KILL "$pid" 2> /dev/null
      wait "$pid"
      status=-1
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 1  # well inside the call
  kill "-$signal" "$pid"
  waited=0
  while kill -0 "$pid" 2> /dev/null && [ "$waited" -lt $((bound * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2> /dev/null; then
    fail "still running ${bound} s after SIG$signal"
    kill -KILL "$pid"
  fi
  wait "$pid"
  status=$?
  if grep -q finished "$name.out"; then fail "the call finished"; fi
}

# Ctrl-C: every cipher function, gray and colour, and the analysis, which runs the ciphers or
# calls the user's.
ctrl_c_cases=(
  "foldmix_gray|foldmix(zeros(64), 2147483647, 1:16)"
  "foldunmix_colour|foldunmix(zeros(64, 64, 3), 2147483647, 1:16)"
  "cubemix|cubemix(zeros(64), 2147483647, 1:16)"
  "cubeunmix|cubeunmix(zeros(64), 2147483647, 1:16)"
  "cipheranalysis|cipheranalysis(zeros(32), 'fold', 2147483647, 1:16)"
  # A cipher written in Octave whose every call takes a while: the Ctrl-C comes inside it (or
  # between two calls).
  "cipheranalysis_handles|cipheranalysis(zeros(64, 'uint8'), @(I, k) bitxor(I, k + uint8(0 * sum(1:3e6))), @(I, k) I, uint8(1))"
)
for entry in "${ctrl_c_cases[@]}"; do
  run "${entry%%|*}" INT "${entry#*|}"
  [ "$status" -eq 3 ] || fail "exit status $status, not 3 (the last command)"
  grep -q alive "$name.out" || fail "Octave did not go on after the interrupt"
  [ -s "$name.err" ] && fail "Octave reported more than an interrupt: $(cat "$name.err")"
done

# SIGTERM: Octave ends itself as it does anywhere.
run foldmix_sigterm TERM "foldmix(zeros(64), 2147483647, 1:16)"
grep -q "caught signal Terminated" "$name.err" ||
  fail "no 'caught signal Terminated' from Octave: $(cat "$name.err")"
grep -q alive "$name.out" && fail "Octave went on after SIGTERM"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "every call ended on its signal"
