#!/usr/bin/env bash
# CPU used by the assistant while its "Basic" tab shows the simulated
# gimbal's moving channels (polled every 50 ms), measured on the real
# program under Xvfb, and the rate of the gimbal page's refreshes.
#
#   bench/basic_cpu.sh [--seconds N] [--debug] [BUILD_DIR]
#
# Prints one figure a line: the CPU share of one core over N seconds
# (default 30), read from /proc, then refreshUi calls per second, counted
# by gdb over 10 seconds in a separate window (gdb is left out of the CPU
# window, its breakpoint stops would count there). --debug runs the
# assistant in debug mode (mode.txt), where the calibration page listens too.
# With KT9_PERF=FILE, perf first records 10 s of the assistant into FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=30
debug=0
build_dir=build
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) shift; seconds=${1:?--seconds needs a number} ;;
        --debug) debug=1 ;;
        *) build_dir=$1 ;;
    esac
    shift
done
build=$(cd "$build_dir" && pwd)
cmake --build "$build" --target kt9-assistant kt9-sim >/dev/null

source bench/simdisplay.sh
start_sim_and_display "$build"
if [ "$debug" = 1 ]; then
    echo "ac08127c78dd4c5df1a405e9fbc0a583" >"$run/cwd/mode.txt"
fi
(cd "$run/cwd" && exec env DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$run/home" \
    XDG_CONFIG_HOME="$run/home/.config" XDG_RUNTIME_DIR="$run/home" KT9_LOG=all KT9_PORT="$port" \
    "$build/src/app/kt9-assistant" </dev/null >"$run/app.log" 2>&1) &
app_pid=$!

# Connected and the parameters loaded: the Basic tab polls from here on.
for _ in $(seq 1 100); do
    grep -q "parameter load finished" "$run/app.log" 2>/dev/null && break
    sleep 0.1
done
grep -q "parameter load finished" "$run/app.log" || { echo "the assistant did not connect" >&2; exit 1; }
sleep 3

if [ -n "${KT9_PERF:-}" ]; then
    perf record -F 1000 --call-graph dwarf,16384 -o "$KT9_PERF" -p "$app_pid" -- sleep 10 >/dev/null 2>&1 || true
fi

ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks)
s1=$(date +%s.%N)
awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" \
    'BEGIN { printf "cpu_percent_of_one_core %.2f (over %.1f s)\n", 100 * t / hz / (b - a), b - a }'

if command -v gdb >/dev/null; then
    cat >"$run/count.py" <<'PY'
import gdb, threading
hits = [0]
class Counter(gdb.Breakpoint):
    def stop(self):
        hits[0] += 1
        return False
Counter("qPageGimbal::refreshUi", internal=True)
threading.Timer(10.0, lambda: gdb.post_event(lambda: gdb.execute("interrupt"))).start()
gdb.execute("continue")
print("gimbal_refreshes_per_s %.1f" % (hits[0] / 10.0))
PY
    gdb -q -batch -p "$app_pid" -x "$run/count.py" 2>/dev/null | grep refreshes_per_s || echo "gdb could not count"
fi
echo "channel_frames_in_log $(grep -c 'ID : 0x02A4' "$run/app.log")"
