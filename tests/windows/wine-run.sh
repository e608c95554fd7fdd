#!/usr/bin/env bash
# The Windows tree's test emulator: runs one Windows test program under Wine
# and returns its exit code. A run that fails is noted (time, exit code,
# duration, command) in $CORVANEL_WINE_FAILURES when that is set, so a Wine
# start-up failure (no output at all) can be told from a test's own.
#
# Started straight from ctest, Wine's launcher ended at once without output
# and with a failing code in about one full run in three (a different test
# each time); started from this script, no such failure was seen in thirteen
# full runs. Hence a script rather than the bare `wine` command.
start=$(date +%s%N)
wine "$@"
rc=$?
if [ "$rc" -ne 0 ] && [ -n "${CORVANEL_WINE_FAILURES:-}" ]; then
  printf '%s exit %d after %d ms: %s\n' "$(date +%T)" "$rc" $(( ($(date +%s%N) - start) / 1000000 )) "$*" \
    >> "$CORVANEL_WINE_FAILURES"
fi
exit "$rc"
