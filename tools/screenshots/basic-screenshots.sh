#!/usr/bin/env bash
# Takes the screenshots of the "Basic" tab under Xvfb: the main window
# connected to the simulated gimbal with its channels moving, in normal mode
# and in debug mode (gimbal page and calibration page), after an unplug, and
# in Simplified Chinese. Writes docs/screenshots/basic-normal.png,
# basic-disconnected.png, basic-debug-gimbal.png, basic-debug-calibration.png
# and basic-zh_CN.png.
#
#   tools/screenshots/basic-screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${1:-build}
out=docs/screenshots

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja >/dev/null
fi
cmake --build "$build_dir" --target kt9-basic-screenshots

if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is missing: run scripts/deps.sh first" >&2
    exit 1
fi
mkdir -p "$out"
# A fixed screen, the xcb platform and a plain C locale, so every run draws
# the same pixels (the channels move, so their positions differ run to run).
for mode in normal debug zh_CN; do
    LANG=C.UTF-8 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 \
        xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
        "$build_dir/tools/screenshots/kt9-basic-screenshots" "$out" "$mode"
done
