#!/usr/bin/env bash
# The reference of the Basic tab's CPU figure: a bare Qt Widgets window of
# the main window's size idling under Xvfb, measured as basic_cpu.sh measures
# the assistant.
#
#   bench/bare_cpu.sh [--seconds N] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
build_dir=build
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) shift; seconds=${1:?--seconds needs a number} ;;
        *) build_dir=$1 ;;
    esac
    shift
done
build=$(cd "$build_dir" && pwd)
cmake --build "$build" --target bench_bare_window >/dev/null

xvfb_pid=""
app_pid=""
cleanup() {
    for pid in "$app_pid" "$xvfb_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
}
trap cleanup EXIT

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$build/bench/bench_bare_window" >/dev/null 2>&1 &
app_pid=$!
sleep 3

ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks)
s1=$(date +%s.%N)
awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" \
    'BEGIN { printf "cpu_percent_of_one_core %.2f (over %.1f s)\n", 100 * t / hz / (b - a), b - a }'
