#!/usr/bin/env bash
# The long run of the assistant with its "Basic" tab showing the simulated
# gimbal at the 20 Hz poll, under Xvfb: resident memory every 10 s, error
# lines in the program's log, and the channel rate per minute.
#
#   bench/soak.sh [--seconds N] [--unplug-every S] [BUILD_DIR]
#
# --seconds: how long to watch after the parameters first loaded (default
# 3600). --unplug-every S: the simulator pulls its cable every S seconds and
# comes back a second later on a new pseudo-terminal; each time the program
# must reconnect and load its parameters again.
#
# Prints one summary line; exit status 0 when every goal is met: memory
# growth after the first minute under 1 MB, no error line, and (with
# unplugging) a reconnect for every unplug. Per-minute figures go to
# standard error as the run goes.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=3600
unplug_every=0
build_dir=build
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) shift; seconds=${1:?--seconds needs a number} ;;
        --unplug-every) shift; unplug_every=${1:?--unplug-every needs a number} ;;
        *) build_dir=$1 ;;
    esac
    shift
done
build=$(cd "$build_dir" && pwd)
cmake --build "$build" --target kt9-assistant kt9-sim kt9-update-server >/dev/null

run=$(mktemp -d)
sim_pid=""
server_pid=""
xvfb_pid=""
app_pid=""
feeder_pid=""
cleanup() {
    for pid in "$feeder_pid" "$app_pid" "${wrapper_pid:-}" "$sim_pid" "$server_pid" "$xvfb_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$run"
}
trap cleanup EXIT

# The stand-in update server keeps the program online: without it the
# configuration fetches of the start end in error lines that say nothing
# about the soak.
"$build/tools/update-server/kt9-update-server" >"$run/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 50); do
    grep -q '^URL ' "$run/server.log" && break
    sleep 0.1
done
config_url=$(sed -n 's/^URL //p' "$run/server.log" | head -n 1)
[ -n "$config_url" ] || { echo "kt9-update-server gave no address" >&2; exit 1; }

# The simulator takes its unplug commands through a fifo held open here.
mkfifo "$run/sim.in"
"$build/tools/sim/kt9-sim" --unplug-for 1000 <"$run/sim.in" >"$run/sim.log" 2>&1 &
sim_pid=$!
exec 3>"$run/sim.in"

# The program watches one path (KT9_PORT); a link that follows the
# simulator's latest pseudo-terminal stands in for the udev name a real
# gimbal keeps when it is plugged in again.
link="$run/kt9port"
ports_seen=0
follow_port() {
    local count latest
    count=$(grep -c '^PORT ' "$run/sim.log" || true)
    [ "$count" -gt "$ports_seen" ] || return 0
    ports_seen=$count
    latest=$(sed -n 's/^PORT //p' "$run/sim.log" | tail -n 1)
    ln -sfn "$latest" "$link.new" && mv -Tf "$link.new" "$link"
}
for _ in $(seq 1 50); do
    grep -q '^PORT ' "$run/sim.log" && break
    sleep 0.1
done
grep -q '^PORT ' "$run/sim.log" || { echo "kt9-sim gave no port" >&2; exit 1; }
follow_port

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

# Under a terminal (script) the log keeps its colours, which is how an error
# line (red) is told from the rest.
mkdir -p "$run/home" "$run/cwd"
(cd "$run/cwd" && exec env DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$run/home" \
    XDG_CONFIG_HOME="$run/home/.config" XDG_RUNTIME_DIR="$run/home" KT9_LOG=all KT9_PORT="$link" KT9_CONFIG_URL="$config_url" \
    script -qfec "$build/src/app/kt9-assistant" /dev/null </dev/null >"$run/app.log" 2>&1) &
wrapper_pid=$!
app_pid=""
for _ in $(seq 1 100); do
    app_pid=$(pgrep -P "$(pgrep -P "$wrapper_pid" | head -n 1)" -x kt9-assistant 2>/dev/null | head -n 1 || true)
    [ -z "$app_pid" ] && app_pid=$(pgrep -P "$wrapper_pid" -x kt9-assistant 2>/dev/null | head -n 1 || true)
    [ -n "$app_pid" ] && grep -q "parameter load finished" "$run/app.log" 2>/dev/null && break
    sleep 0.1
done
[ -n "$app_pid" ] || { echo "the assistant did not start" >&2; exit 1; }
grep -q "parameter load finished" "$run/app.log" || { echo "the assistant did not connect" >&2; exit 1; }

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }
frames() { grep -c 'ID : 0x02A4' "$run/app.log" || true; }
# A pulled cable is reported as an error line of the port, one per unplug:
# those are counted apart, every other error line fails the soak.
red_lines() { grep -a $'\033\\[91m' "$run/app.log" || true; }
unplug_lines() { red_lines | grep -c -e 'hung up' -e 'no such device' || true; }
errors() { red_lines | grep -c -v -e 'hung up' -e 'no such device' || true; }
loads() { grep -c 'parameter load finished' "$run/app.log" || true; }

start=$(date +%s)
baseline=""
max_rss=0
unplugs=0
last_unplug=$start
minute_frames=$(frames)
minute_start=$start
rate_min=""
rate_max=""
next_sample=$((start + 10))
while :; do
    now=$(date +%s)
    [ $((now - start)) -ge "$seconds" ] && break
    kill -0 "$app_pid" 2>/dev/null || { echo "the assistant ended during the soak" >&2; break; }
    if [ "$unplug_every" -gt 0 ] && [ $((now - last_unplug)) -ge "$unplug_every" ]; then
        # The watched name goes with the device, as a udev link does; it
        # comes back with the simulator's next port.
        rm -f "$link"
        echo "unplug 1000" >&3
        unplugs=$((unplugs + 1))
        last_unplug=$now
    fi
    follow_port
    if [ "$now" -ge "$next_sample" ]; then
        next_sample=$((next_sample + 10))
        rss=$(rss_kb)
        if [ $((now - start)) -ge 60 ]; then
            [ -z "$baseline" ] && baseline=$rss
            [ "$rss" -gt "$max_rss" ] && max_rss=$rss
        fi
        if [ $((now - minute_start)) -ge 60 ]; then
            f=$(frames)
            rate=$(awk -v n="$((f - minute_frames))" -v t="$((now - minute_start))" 'BEGIN { printf "%.1f", n / t }')
            echo "minute $(((now - start) / 60)): rss ${rss} kB, ${rate} frames/s, errors $(errors), loads $(loads)" >&2
            if [ -z "$rate_min" ] || awk -v a="$rate" -v b="$rate_min" 'BEGIN { exit !(a < b) }'; then rate_min=$rate; fi
            if [ -z "$rate_max" ] || awk -v a="$rate" -v b="$rate_max" 'BEGIN { exit !(a > b) }'; then rate_max=$rate; fi
            minute_frames=$f
            minute_start=$now
        fi
    fi
    sleep 0.2
done
# The last unplug's reconnection may still be under way.
sleep 3
final_rss=$(rss_kb 2>/dev/null || echo 0)
[ -z "$baseline" ] && baseline=$final_rss
[ "$final_rss" -gt "$max_rss" ] && max_rss=$final_rss
growth=$((final_rss - baseline))
peak_growth=$((max_rss - baseline))
error_count=$(errors)
reconnects=$(($(loads) - 1))

verdict=pass
[ "$growth" -ge 1024 ] && verdict=FAIL
[ "$error_count" -ne 0 ] && verdict=FAIL
if [ "$unplug_every" -gt 0 ]; then
    [ "$reconnects" -lt "$unplugs" ] && verdict=FAIL
    name="soak-unplug"
    extra=", unplugs $unplugs, reconnects $reconnects, port lines $(unplug_lines)"
else
    name="soak"
    extra=""
fi
echo "$name: ${seconds} s, rss growth after the first minute ${growth} kB (peak ${peak_growth} kB, goal < 1024)," \
     "error lines ${error_count}, channel ${rate_min:-?}..${rate_max:-?} frames/s per minute${extra}: $verdict"
if [ -n "${KT9_SOAK_KEEP_LOG:-}" ]; then
    sed 's/\x1b\[[0-9;]*m//g' "$run/app.log" >"$KT9_SOAK_KEEP_LOG"
fi
[ "$verdict" = pass ]
