#!/usr/bin/env bash
# Builds core/ and platform/ with their tests for 64-bit ARM (aarch64) and 32-bit ARM (armhf),
# runs the tests under qemu, and converts the same generated number texts here and under
# qemu: the results must agree bit for bit.
#   bash scripts/cross_test.sh [COUNT]     COUNT texts (default 1000000)
# Needs the packages scripts/setup.sh installs and the native build (KX70_BUILD_DIR, default
# build) for the texts and this machine's results.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000000}
seed=14
native=${KX70_BUILD_DIR:-build}
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

differential=tests/differential/number_differential
cmake --build "$native" --target number_differential
"$native/$differential" generate "$seed" "$count" "$work/texts"
echo "x86_64:  $("$native/$differential" convert "$work/texts" "$work/x86_64")"

failed=0
for target in aarch64-linux-gnu:qemu-aarch64 arm-linux-gnueabihf:qemu-arm; do
  triplet=${target%%:*}
  emulator=${target##*:}
  dir=build-$triplet
  start=$SECONDS
  cmake -S cross -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$triplet.cmake" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # One emulator per test binary: far quicker than one per test through ctest.
  for tests in test_core test_platform; do "$emulator" "$dir/$tests" --gtest_brief=1; done
  echo "$triplet: $("$emulator" "$dir/differential/number_differential" convert "$work/texts" "$work/$triplet")"
  if ! cmp -s "$work/x86_64" "$work/$triplet"; then
    echo "$triplet converts differently from x86_64; the first differences:"
    paste "$work/texts" "$work/x86_64" "$work/$triplet" |
      awk -F'\t' -v target="$triplet" '$2 != $3 { print "text " NR ": " substr($1, 1, 200) "\n  x86_64: " $2 "\n  " target ": " $3; if (++shown == 10) exit }'
    failed=1
  fi
  echo "$triplet: built and checked in $((SECONDS - start)) s"
done
exit "$failed"
