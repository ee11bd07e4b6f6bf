#!/usr/bin/env bash
# Try the assistant without a gimbal. On a fresh Debian 12 machine this
# installs what is missing, builds the assistant, the simulated gimbal and
# kt9-flash, starts the simulated gimbal on a pseudo-terminal and the
# stand-in update server on 127.0.0.1, and the assistant pointed at both (KT9_PORT,
# KT9_CONFIG_URL), so it connects and loads the (simulated) gimbal and talks
# to the (stand-in) server as it would to the real ones.
#
#   scripts/demo.sh                     on a desktop (X11 or Wayland)
#   scripts/demo.sh --xvfb              no display: run on a virtual one
#   scripts/demo.sh --seconds 10        stop by itself after 10 seconds
#   scripts/demo.sh -- --loader mc      options after -- go to the simulated
#                                       gimbal (kt9-sim --help lists them)
#   KT9_SERVER_ARGS="--newer-software 1.10" scripts/demo.sh
#                                       options of the stand-in server
#                                       (kt9-update-server --help)
#
# Log in with demo@example.com / kt9demo. Close the window or press Ctrl+C
# to stop; the simulated gimbal and the server stop too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# The web engine of the remote pages will not start as root inside its sandbox.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

use_xvfb=0
seconds=0
sim_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --xvfb) use_xvfb=1 ;;
        --seconds) shift; seconds=${1:?--seconds needs a number} ;;
        --) shift; sim_args=("$@"); break ;;
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "demo.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

# Fail early, before a long build, when nothing could show the window.
if [ "$use_xvfb" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
demo.sh: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).
The assistant is a desktop program. Run this from a desktop session, or
run it on a virtual display, where it works but cannot be seen:
    scripts/demo.sh --xvfb --seconds 10
MSG
    exit 2
fi

echo "== Installing missing packages"
scripts/deps.sh

echo "== Building the assistant, the simulated gimbal and kt9-flash"
build=$root/build
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target kt9-assistant kt9-sim kt9-update-server kt9-flash -j"$(nproc)"

# In debug mode the assistant writes model.xml into its working directory;
# give it one of its own. (app.conf lives in ~/.local/share/VEX/KT9.)
run=$build/demo
mkdir -p "$run"

sim_pid=""
server_pid=""
xvfb_pid=""
xvfb_dir=""
cleanup() {
    # The X server last: the assistant may still be closing its window.
    for pid in "$sim_pid" "$server_pid" "$xvfb_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    if [ -n "$xvfb_dir" ]; then
        rm -rf "$xvfb_dir" || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts a helper program in the background with its output in LOG and
# waits for its first line that begins with PREFIX. The helper's pid goes
# into the variable named PIDVAR, the rest of that line into VALUEVAR.
start_and_read() {
    local pidvar=$1 valuevar=$2 prefix=$3 log=$4
    shift 4
    "$@" >"$log" 2>&1 &
    local pid=$! value=""
    printf -v "$pidvar" '%s' "$pid"
    for _ in $(seq 1 50); do
        value=$(sed -n "s/^$prefix //p" "$log" | head -n 1)
        [ -n "$value" ] && break
        if ! kill -0 "$pid" 2>/dev/null; then
            cat "$log" >&2
            return 1
        fi
        sleep 0.1
    done
    if [ -z "$value" ]; then
        echo "demo.sh: $(basename "$1") did not report its $prefix line" >&2
        return 1
    fi
    printf -v "$valuevar" '%s' "$value"
}

# The virtual display is this script's own child, not xvfb-run's: xvfb-run
# gives up before stopping its X server when it cannot remove its folder
# (exit 5, the server left running), and leaves the server for init to reap.
# Here the server is stopped and waited for, and the folder removed, on every
# way out.
start_xvfb() {
    xvfb_dir=$(mktemp -d "${TMPDIR:-/tmp}/kt9-demo-xvfb.XXXXXX")
    local auth=$xvfb_dir/Xauthority ready=$xvfb_dir/display n cookie
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    for n in $(seq 99 199); do
        [ -e "/tmp/.X$n-lock" ] && continue
        : >"$auth"
        xauth -q -f "$auth" add ":$n" . "$cookie"
        : >"$ready"
        # -displayfd: the server writes its number there once it takes connections.
        Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -auth "$auth" -displayfd 3 3>"$ready" \
            >"$run/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 1 100); do
            if [ -s "$ready" ]; then
                export DISPLAY=":$n" XAUTHORITY="$auth"
                return 0
            fi
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        # Taken meanwhile by another server, or too slow: the next number.
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    done
    echo "demo.sh: no virtual display could be started (log: $run/xvfb.log)" >&2
    return 1
}

if [ "$use_xvfb" = 1 ]; then
    echo "== Starting a virtual display"
    start_xvfb
    echo "   virtual display $DISPLAY (log: $run/xvfb.log)"
    # Whatever the desktop's session said, the program draws on X11 here.
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
fi

echo "== Starting the simulated gimbal"
start_and_read sim_pid port PORT "$run/sim.log" "$build/tools/sim/kt9-sim" "${sim_args[@]}"
echo "   simulated gimbal on $port (log: $run/sim.log)"

echo "== Starting the stand-in update server"
read -r -a server_args <<< "${KT9_SERVER_ARGS:-}"
# The images it serves go to build/demo/firmware too, for kt9-flash without
# a login (README: "Recovering a gimbal in its loader").
start_and_read server_pid config_url URL "$run/server.log" \
    "$build/tools/update-server/kt9-update-server" --write-images "$run/firmware" "${server_args[@]}"
echo "   update server at $config_url (log: $run/server.log; account demo@example.com / kt9demo)"
echo "   its firmware images are in $run/firmware"

echo "== Starting the assistant (KT9_PORT=$port KT9_CONFIG_URL=$config_url)"
cmd=(env KT9_PORT="$port" KT9_CONFIG_URL="$config_url" "$build/src/app/kt9-assistant")
if [ "$seconds" != 0 ]; then
    # A program that does not end on TERM is killed 10 s later: the run
    # then fails (137) instead of waiting for ever.
    cmd=(timeout -s TERM -k 10 "$seconds" "${cmd[@]}")
fi
if [ "$use_xvfb" = 1 ]; then
    # Without a window to look at, the whole log is what shows the run.
    cmd=(env KT9_LOG="${KT9_LOG:-all}" "${cmd[@]}")
fi
status=0
(cd "$run" && "${cmd[@]}") || status=$?
# timeout's own code for "time is up" is a normal end here.
if [ "$seconds" != 0 ] && [ "$status" = 124 ]; then
    status=0
fi
exit "$status"
