#!/usr/bin/env bash
# Start-up time to the first painted page and idle resident memory of lumora-desktop under Xvfb,
# against a bare WebKitGTK window measured in the same run (the baseline). Memory is the sum of the
# program and its web processes after it has idled for IDLE seconds.
#   bench/shell/startup_bench.sh BUILD_DIR [RUNS] [IDLE]
set -u
build=${1:?usage: startup_bench.sh BUILD_DIR [RUNS] [IDLE]}
runs=${2:-3}
idle=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache LUMORA_DEBUG=1
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# Sum of VmRSS (kB) of a process and all its descendants.
tree_rss() {
    local rss child total
    rss=$(awk '/^VmRSS/ {print $2}' /proc/$1/status 2>/dev/null)
    total=${rss:-0}
    for child in $(pgrep -P "$1"); do
        total=$((total + $(tree_rss "$child")))
    done
    echo $total
}

# One launch: prints "PAINT_MS RSS_KB".
measure() {
    "$@" 2>"$work/err" &
    local pid=$! paint=""
    for _ in $(seq 1 600); do
        paint=$(sed -n 's/.*first paint after \([0-9]*\) ms.*/\1/p' "$work/err" | head -1)
        [[ -n $paint ]] && break
        sleep 0.1
    done
    sleep "$idle"
    local rss
    rss=$(tree_rss $pid)
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    echo "${paint:-NaN} $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for i in $(seq 1 "$runs"); do
    measure "$build/bench/shell/shell_bare_webview" >>"$work/base"
    measure "$build/lumora-desktop" >>"$work/desk"
done
base_paint=$(cut -d' ' -f1 "$work/base" | median); base_rss=$(cut -d' ' -f2 "$work/base" | median)
desk_paint=$(cut -d' ' -f1 "$work/desk" | median); desk_rss=$(cut -d' ' -f2 "$work/desk" | median)
echo "runs: $runs, idle before the memory reading: ${idle} s (medians)"
echo "first painted page: baseline (bare web view) ${base_paint} ms, lumora-desktop ${desk_paint} ms, ratio $(awk -v a="$desk_paint" -v b="$base_paint" 'BEGIN {printf "%.2f", a / b}')"
echo "idle resident memory (with web processes): baseline $((base_rss / 1024)) MiB, lumora-desktop $((desk_rss / 1024)) MiB, ratio $(awk -v a="$desk_rss" -v b="$base_rss" 'BEGIN {printf "%.2f", a / b}')"
