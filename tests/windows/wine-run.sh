#!/usr/bin/env bash
# The Windows tree's test emulator: runs one Windows test program under Wine
# and returns its exit code. A run that fails is noted (time, exit code,
# duration, command) in $CORVANEL_WINE_FAILURES when that is set, so a Wine
# start-up failure (no output at all) can be told from a test's own.
#
# Started straight from ctest, Wine's launcher ended at once without output
# and with a failing code in about one full run in three (a different test
# each time); started from this script it is rarer but still happens (a test
# program ending after 0.01 s with exit 1 and nothing printed). Such a program
# never ran: every test program prints on its standard output before any of
# its tests runs (GoogleTest's first line). So a failing run that printed
# nothing on standard output is started once more, noted as such, and only a
# second failure counts. A run that printed anything keeps its result.

stdout_copy=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 125
trap 'rm -f "$stdout_copy"' EXIT

note() {
  if [ -n "${CORVANEL_WINE_FAILURES:-}" ]; then
    printf '%s %s\n' "$(date +%T)" "$1" >> "$CORVANEL_WINE_FAILURES"
  fi
}

# Runs the program once: its standard output goes to ours as it comes (a
# test that hangs still shows how far it got) and to a copy, which tells
# whether it printed anything; standard error is passed through untouched.
run_once() {
  local start rc
  start=$(date +%s%N)
  wine "$@" | tee "$stdout_copy"
  rc=${PIPESTATUS[0]}
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  return "$rc"
}

run_once "$@"
rc=$?
if [ "$rc" -ne 0 ] && [ ! -s "$stdout_copy" ]; then
  note "exit $rc after $elapsed_ms ms without any output (the program did not start): started again: $*"
  echo "wine-run.sh: the program ended with exit $rc after $elapsed_ms ms without printing anything: it did not start; starting it again" >&2
  run_once "$@"
  rc=$?
fi
# Under load, Wine has been seen to kill a test program (SIGKILL, exit 137)
# while it ends, after GoogleTest printed that every test passed: its tests
# ran and passed, but the ending was not the program's. Such a run is started
# once more, noted as such, and only the second run's result counts. A killed
# run that had not reached the summary, or whose summary lists a failure,
# keeps its result.
if [ "$rc" -eq 137 ] && grep -q '^\[  PASSED  \]' "$stdout_copy" && ! grep -q '^\[  FAILED  \]' "$stdout_copy"; then
  note "exit $rc after $elapsed_ms ms, killed after its tests passed: started again: $*"
  echo "wine-run.sh: the program was killed (exit $rc) after its tests passed; starting it again" >&2
  run_once "$@"
  rc=$?
fi
if [ "$rc" -ne 0 ]; then
  note "exit $rc after $elapsed_ms ms: $*"
fi
exit "$rc"
