#!/usr/bin/env bash
# Takes the screenshots of the "Info" tab under Xvfb: the tab logged in with
# the serial number of the simulated gimbal, the software-update dialog, the
# announcements window and the error window. Writes docs/screenshots/
# info-logged-in.png, software-update.png, announcements.png, error-window.png.
#
#   tools/screenshots/info-screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${1:-build}
out=docs/screenshots

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja >/dev/null
fi
cmake --build "$build_dir" --target kt9-info-screenshots

if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is missing: run scripts/deps.sh first" >&2
    exit 1
fi
mkdir -p "$out"
# A fixed screen, the xcb platform and a plain C locale, so every run draws
# the same pixels.
LANG=C.UTF-8 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    "$build_dir/tools/screenshots/kt9-info-screenshots" "$out"
