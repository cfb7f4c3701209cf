#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a fixed time (or number of executions) on a scratch
# copy of its seed corpus. Fails on any crash, leak, sanitizer report or slow input, naming the target and the
# reproducer. Usage: scripts/fuzz.sh [--seconds N] [--runs N] [--only TARGET] [--no-build] [--keep]
#   --seconds N  run each target for N seconds (default 8: the whole stage stays near 3 minutes on 2 cores)
#   --runs N     stop each target after N executions instead (long runs; no time limit unless --seconds is given)
#   --only T     run target T alone (fuzz_url, fuzz_regex, ...)
#   --keep       keep the scratch folders (the grown corpora) and print where they are
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=""
runs=""
only=""
build=1
keep=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --keep) keep=1; shift ;;
    *) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [[ -z "$seconds" && -z "$runs" ]]; then seconds=8; fi

targets=(fuzz_scheme_request fuzz_page_message fuzz_message_head fuzz_arg_readers fuzz_app_commands fuzz_opener_commands
         fuzz_notification_commands fuzz_path_commands fuzz_path_rules fuzz_image_commands fuzz_window_commands
         fuzz_menu_commands fuzz_url fuzz_url_pattern fuzz_regex fuzz_glob fuzz_page_bundle)
if [[ -n "$only" ]]; then
  [[ " ${targets[*]} " == *" $only "* ]] || { echo "fuzz.sh: no target $only" >&2; exit 2; }
  targets=("$only")
fi

# Per-input limits: the largest input, and the time one input may take before it counts as a finding. The
# regular-expression engine is meant to be linear in its subject, so its inputs get a tight budget.
max_len() { case "$1" in fuzz_regex|fuzz_glob) echo 2048 ;; fuzz_url|fuzz_url_pattern|fuzz_page_bundle) echo 4096 ;; *) echo 16384 ;; esac; }
timeout_for() { case "$1" in fuzz_regex|fuzz_glob) echo 2 ;; *) echo 10 ;; esac; }

if [[ $build -eq 1 ]]; then
  echo "=== fuzz: configure and build"
  cmake --preset fuzz >/dev/null
  nice -n 10 cmake --build --preset fuzz -j 2
fi

# Stack traces with function names and lines (the llvm package's symbolizer reads clang-19's debug information).
symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
[[ -n "$symbolizer" ]] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

scratch_root=$(mktemp -d "${TMPDIR:-/tmp}/nubo-fuzz.XXXXXX")
failed=()
printf '%-28s %12s %10s %8s %8s\n' target executions exec/s corpus result
for target in "${targets[@]}"; do
  binary=build/fuzz/tests/fuzz/$target
  work=$scratch_root/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  cp tests/fuzz/corpus/"$target"/* "$work/corpus/"
  options=(-timeout="$(timeout_for "$target")" -rss_limit_mb=2048 -max_len="$(max_len "$target")"
           -artifact_prefix="$work/artifacts/" -print_final_stats=1)
  [[ -n "$seconds" ]] && options+=(-max_total_time="$seconds")
  [[ -n "$runs" ]] && options+=(-runs="$runs")
  status=0
  start=$(date +%s)
  nice -n 10 "$binary" "${options[@]}" "$work/corpus" >"$work/log" 2>&1 || status=$?
  elapsed=$(( $(date +%s) - start ))
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  corpus=$(find "$work/corpus" -type f | wc -l)
  reproducer=$(find "$work/artifacts" -type f | head -1)
  if [[ $status -ne 0 || -n "$reproducer" ]] || grep -q 'ERROR: \(AddressSanitizer\|LeakSanitizer\|UndefinedBehaviorSanitizer\|libFuzzer\)\|runtime error:' "$work/log"; then
    printf '%-28s %12s %10s %8s %8s\n' "$target" "${executions:-?}" "${rate:-?}" "$corpus" FAILED
    echo "--- $target failed (exit $status, ${elapsed}s); log: $work/log; reproducer: ${reproducer:-none}"
    grep -m 20 -A 12 'ERROR:\|runtime error:\|==ERROR\|deadly signal\|Timeout' "$work/log" | head -40 || true
    failed+=("$target")
  else
    printf '%-28s %12s %10s %8s %8s\n' "$target" "$executions" "$rate" "$corpus" "ok ${elapsed}s"
    [[ $keep -eq 1 ]] || rm -rf "$work"
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]} (scratch kept in $scratch_root)"
  exit 1
fi
[[ $keep -eq 1 ]] && echo "fuzz: corpora kept in $scratch_root" || rm -rf "$scratch_root"
echo "fuzz: ${#targets[@]} targets passed"
