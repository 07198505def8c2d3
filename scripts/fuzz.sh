#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ and runs each for a bounded time.
#   bash scripts/fuzz.sh [seconds each, default 30]
# Each target starts from its seeds in fuzz/corpus/<target>/, copied into the build folder,
# where the corpus grows from run to run; the seeds in the repository stay as they are.
# Exits non-zero when any target finds a fault; the input that broke it is kept in
# build-fuzz/findings/<target>/ and can be replayed with: build-fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds_each=${1:-30}
build=build-fuzz

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

failed=()
for src in fuzz/*.cpp; do
  target=$(basename "$src" .cpp)
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  [ -d "fuzz/corpus/$target" ] && cp -r "fuzz/corpus/$target/." "$corpus/"

  echo "== $target: ${seconds_each} s"
  # Lines longer than the 4096 bytes a line reads as need inputs larger than libFuzzer's default.
  if "$build/$target" "$corpus" -max_total_time="$seconds_each" -max_len=16384 -timeout=10 \
       -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$log" || true
  else
    echo "$target found a fault; input kept in $findings/ (log: $log)"
    tail -n 40 "$log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "Fuzzing found no faults."
