#!/usr/bin/env bash
# One read of each case that once froze the window (header floods, large documents), the
# window offscreen: the read's time, the longest time the window handled no events (goal:
# 250 ms), and resident memory before, at its peak and after. One process per case, so the
# peak is the case's own; each works in a temporary folder of its own. KX70_BUILD_DIR names another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KX70_BUILD_DIR:-build}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kx70_resources

export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "case | read | longest pause | resident before | peak | after | InfoLabel | box"
"$build/bench/kx70_resources" freeze | while IFS= read -r name; do
  "$build/bench/kx70_resources" freeze "$name" </dev/null
done
