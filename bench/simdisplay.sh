# Sourced by the benchmarks that run the real program on a display of its
# own beside the simulated gimbal (basic_cpu.sh, basic_callgrind.sh).
#
#   start_sim_and_display BUILD_DIR
#
# makes a run folder ($run, removed on exit), starts kt9-sim ($sim_pid, its
# pty in $port) and an Xvfb of its own ($xvfb_pid on $display). The caller
# starts the program and sets $app_pid; the exit trap ends all three.

run=""
sim_pid=""
xvfb_pid=""
app_pid=""

cleanup() {
    for pid in "$app_pid" "$sim_pid" "$xvfb_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    [ -z "$run" ] || rm -rf "$run"
}

start_sim_and_display() {
    local build=$1
    run=$(mktemp -d)
    trap cleanup EXIT
    "$build/tools/sim/kt9-sim" >"$run/sim.log" 2>&1 &
    sim_pid=$!
    port=""
    for _ in $(seq 1 50); do
        port=$(sed -n 's/^PORT //p' "$run/sim.log" | head -n 1)
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "kt9-sim gave no port" >&2; exit 1; }

    # A display of its own, so nothing else draws on it.
    display=:$((90 + RANDOM % 400))
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    mkdir -p "$run/home" "$run/cwd"
}
