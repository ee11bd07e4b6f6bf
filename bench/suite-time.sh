#!/usr/bin/env bash
# Times CI's test command (.ci/run) on fresh clones of this commit and of a
# reference commit, one after the other on the same machine, so the two wall
# times are comparable. Packages must already be installed (a first run of
# scripts/deps.sh does that); nothing is cached between the clones.
#
#   bench/suite-time.sh OUT_DIR [REFERENCE_COMMIT]    (default reference: cd3a47d)
#
# Writes OUT_DIR/suite_head and OUT_DIR/suite_ref ("SECONDS EXIT_CODE") and
# each run's output beside them.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: bench/suite-time.sh OUT_DIR [REFERENCE_COMMIT]}
ref=${2:-cd3a47d}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

time_suite head "$(git -C "$root" rev-parse HEAD)"
time_suite ref "$ref"
cat "$out/suite_head" "$out/suite_ref"
