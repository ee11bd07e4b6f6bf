#!/usr/bin/env bash
# Instructions the assistant executes per channel frame while its "Basic"
# tab shows the simulated gimbal's moving channels (polled every 50 ms),
# counted by valgrind's callgrind on the real program under Xvfb. Unlike the
# CPU share from /proc, an instruction count hardly moves with the machine's
# load, so two builds compare on a busy machine too.
#
#   bench/basic_callgrind.sh [--seconds N] [--keep FILE] [BUILD_DIR]
#
# Start-up runs uninstrumented; after the parameter load and a settling
# pause, N seconds (default 20) are counted. Prints the instructions, the
# channel frames in that window and their quotient. --keep copies the
# callgrind profile to FILE (for callgrind_annotate).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
keep=""
build_dir=build
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) shift; seconds=${1:?--seconds needs a number} ;;
        --keep) shift; keep=${1:?--keep needs a file} ;;
        *) build_dir=$1 ;;
    esac
    shift
done
build=$(cd "$build_dir" && pwd)
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }

source bench/simdisplay.sh
start_sim_and_display "$build"
(cd "$run/cwd" && exec env DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$run/home" \
    XDG_CONFIG_HOME="$run/home/.config" XDG_RUNTIME_DIR="$run/home" KT9_LOG=all KT9_PORT="$port" \
    valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$run/cg.out" \
    "$build/src/app/kt9-assistant" </dev/null >"$run/app.log" 2>&1) &
app_pid=$!

# Under valgrind the start takes a while, the longer the busier the machine.
for _ in $(seq 1 1800); do
    grep -q "parameter load finished" "$run/app.log" 2>/dev/null && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
done
grep -q "parameter load finished" "$run/app.log" || { echo "the assistant did not connect" >&2; exit 1; }
sleep 5

frames() { grep -c 'ID : 0x02A4' "$run/app.log" || true; }
callgrind_control -i on "$app_pid" >/dev/null 2>&1
f0=$(frames)
sleep "$seconds"
f1=$(frames)
callgrind_control -i off "$app_pid" >/dev/null 2>&1
callgrind_control -d "$app_pid" >/dev/null 2>&1
sleep 1
profile=$(ls -t "$run"/cg.out* 2>/dev/null | head -n 1)
[ -n "$profile" ] || { echo "callgrind wrote no profile" >&2; exit 1; }
ir=$(sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$profile" | tail -n 1)
[ -z "$keep" ] || cp "$profile" "$keep"
echo "instructions $ir"
echo "channel_frames $((f1 - f0))"
awk -v i="$ir" -v f="$((f1 - f0))" 'BEGIN { if (f > 0) printf "instructions_per_channel_frame %.0f\n", i / f }'
