#!/usr/bin/env bash
# Times CI's test command (.ci/run) on fresh clones, one after the other on
# the same machine: this commit on the idle machine, this commit again beside
# two busy loops (CI's machine may be shared), and a reference commit on the
# idle machine, so the wall times are comparable. Packages must already be
# installed (a first run of scripts/deps.sh does that); nothing is cached
# between the clones.
#
#   bench/suite-time.sh OUT_DIR [REFERENCE_COMMIT|none]    (default reference: cd3a47d)
#
# Writes OUT_DIR/suite_head, suite_busy and suite_ref ("SECONDS EXIT_CODE")
# and each run's output beside them; "none" leaves the reference out.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: bench/suite-time.sh OUT_DIR [REFERENCE_COMMIT]}
ref=${2:-cd3a47d}
mkdir -p "$out"
work=$(mktemp -d)
loops=()
stop_loops() {
    [ ${#loops[@]} = 0 ] || kill "${loops[@]}" 2>/dev/null
    loops=()
}
trap 'stop_loops; rm -rf "$work"' EXIT

time_suite() { # name commit
    local dir=$work/$1
    git clone -q "$root" "$dir" && git -C "$dir" checkout -q "$2" || { echo "0 clone-failed" >"$out/suite_$1"; return; }
    local start end rc
    start=$(date +%s)
    (cd "$dir" && env -u CCACHE_DIR CCACHE_DISABLE=1 bash .ci/run) >"$out/suite_$1.log" 2>&1
    rc=$?
    end=$(date +%s)
    echo "$((end - start)) $rc" >"$out/suite_$1"
    rm -rf "$dir"
}

head=$(git -C "$root" rev-parse HEAD)
time_suite head "$head"
for _ in 1 2; do
    yes >/dev/null &
    loops+=($!)
done
time_suite busy "$head"
stop_loops
[ "$ref" = none ] || time_suite ref "$ref"
for name in head busy ref; do
    [ ! -f "$out/suite_$name" ] || echo "$name $(cat "$out/suite_$name")"
done
