#!/usr/bin/env bash
# The part every screenshot script shares: builds one screenshot program and
# runs it under Xvfb on a fixed screen, once per extra argument set.
#
#   tools/screenshots/shoot.sh TARGET BUILD_DIR [MODE ...]
# With no MODE the program runs once with the output folder only.
set -euo pipefail
cd "$(dirname "$0")/../.."

target=$1
build_dir=$2
shift 2
out=docs/screenshots

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja >/dev/null
fi
cmake --build "$build_dir" --target "$target"

if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is missing: run scripts/deps.sh first" >&2
    exit 1
fi
mkdir -p "$out"
# The web engine of the remote pages will not start as root inside its sandbox.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
modes=("$@")
[ ${#modes[@]} -eq 0 ] && modes=("")
# A fixed screen, the xcb platform and a plain C locale, so every run draws
# the same pixels (moving channels aside). KT9_SHOT_SCALE scales the program
# (1 unless told), as a desktop set to 150 % or 200 % would.
for mode in "${modes[@]}"; do
    LANG=C.UTF-8 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="${KT9_SHOT_SCALE:-1}" \
        xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        "$build_dir/tools/screenshots/$target" "$out" ${mode:+"$mode"}
done
