#!/usr/bin/env bash
# Checks tests/windows/wine-run.sh with a stand-in for `wine` first on PATH:
# a run that ends failing without printing anything, or that Wine killed after
# GoogleTest printed that every test passed, is started once more; any other
# failing run keeps its result, and the failure list says which happened.
# Each case scripts the stand-in's starts: one "<exit code> <printed text or
# -> [<text on standard error>]" per start, "_" standing for a space in the
# printed text.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat > "$work/bin/wine" <<'STANDIN'
#!/usr/bin/env bash
# One line of the script per start, in turn; the start count is kept.
n=$(( $(cat "$STANDIN_DIR/starts" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$STANDIN_DIR/starts"
read -r code out err < <(sed -n "${n}p" "$STANDIN_DIR/script")
out=${out//_/ }  # "_" stands for a space in the printed text
[ "$out" != "-" ] && echo "$out"
[ -n "${err:-}" ] && echo "$err" >&2
exit "${code:-99}"
STANDIN
chmod +x "$work/bin/wine"
export PATH="$work/bin:$PATH" STANDIN_DIR="$work"

failures=0
# check NAME "START LINES" EXPECTED_RC EXPECTED_STARTS EXPECTED_STDOUT FAILURE_LIST_PATTERN...
# (each pattern one line of the failure list, matched with grep -E, in order;
# none: the list stays empty)
check() {
  local name=$1 script=$2 want_rc=$3 want_starts=$4 want_out=$5
  shift 5
  printf '%s\n' "$script" > "$work/script"
  rm -f "$work/starts" "$work/failures"
  local out rc starts
  out=$(CORVANEL_WINE_FAILURES="$work/failures" "$here/wine-run.sh" test_program.exe --gtest_filter=A.B 2>"$work/stderr")
  rc=$?
  starts=$(cat "$work/starts")
  local problems=()
  [ "$rc" = "$want_rc" ] || problems+=("exit code $rc, expected $want_rc")
  [ "$starts" = "$want_starts" ] || problems+=("started $starts times, expected $want_starts")
  [ "$out" = "$want_out" ] || problems+=("printed '$out', expected '$want_out'")
  local lines=0
  [ -f "$work/failures" ] && lines=$(wc -l < "$work/failures")
  [ "$lines" = "$#" ] || problems+=("failure list has $lines lines, expected $#")
  local i=1
  for pattern in "$@"; do
    sed -n "${i}p" "$work/failures" | grep -Eq "$pattern" || problems+=("failure list line $i does not match '$pattern'")
    i=$((i + 1))
  done
  if [ ${#problems[@]} -ne 0 ]; then
    failures=$((failures + 1))
    echo "FAILED: $name"
    printf '    %s\n' "${problems[@]}"
    [ -f "$work/failures" ] && sed 's/^/    list: /' "$work/failures"
    sed 's/^/    stderr: /' "$work/stderr"
  else
    echo "ok: $name"
  fi
}

cmd='test_program\.exe --gtest_filter=A\.B$'
check "a passing run starts once" \
  "0 running" 0 1 "running"
check "a silent failure is started again and counts only when the second start fails too" \
  "1 -
0 running" 0 2 "running" \
  "^[0-9:]{8} exit 1 after [0-9]+ ms without any output \(the program did not start\): started again: $cmd"
check "two silent failures fail with the second start's code, both noted" \
  "1 -
3 -" 3 2 "" \
  "started again: $cmd" \
  "^[0-9:]{8} exit 3 after [0-9]+ ms: $cmd"
check "a failure that printed anything stays failed and is not started again" \
  "1 running
0 running" 1 1 "running" \
  "^[0-9:]{8} exit 1 after [0-9]+ ms: $cmd"
check "a failed second start after a silent one keeps its output" \
  "1 -
2 running" 2 2 "running" \
  "started again" \
  "exit 2 after [0-9]+ ms: $cmd"
check "only standard output counts as printed: a failure with text on standard error alone is started again" \
  "1 - wine-error
0 running" 0 2 "running" \
  "started again"
check "a silent run that succeeds is not started again" \
  "0 -" 0 1 ""
check "a run killed after its tests passed is started again and counts only when the second run fails too" \
  "137 [__PASSED__]_3_tests.
0 running" 0 2 "[  PASSED  ] 3 tests.
running" \
  "^[0-9:]{8} exit 137 after [0-9]+ ms, killed after its tests passed: started again: $cmd"
check "a run killed twice after passing fails with the second code, both noted" \
  "137 [__PASSED__]_3_tests.
137 [__PASSED__]_3_tests." 137 2 "[  PASSED  ] 3 tests.
[  PASSED  ] 3 tests." \
  "killed after its tests passed: started again" \
  "^[0-9:]{8} exit 137 after [0-9]+ ms: $cmd"
check "a run killed after a failing test stays failed" \
  "137 [__FAILED__]_A.B
0 running" 137 1 "[  FAILED  ] A.B" \
  "^[0-9:]{8} exit 137 after [0-9]+ ms: $cmd"
check "a run killed before its summary stays failed" \
  "137 [_RUN______]_A.B
0 running" 137 1 "[ RUN      ] A.B" \
  "^[0-9:]{8} exit 137 after [0-9]+ ms: $cmd"
check "a run that passed but ended with its own failing code stays failed" \
  "1 [__PASSED__]_3_tests.
0 running" 1 1 "[  PASSED  ] 3 tests." \
  "^[0-9:]{8} exit 1 after [0-9]+ ms: $cmd"

[ "$failures" -eq 0 ]
