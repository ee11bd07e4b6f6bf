#!/usr/bin/env bash
# Takes the README's screenshots under Xvfb: the splash while it waits for a
# gimbal, the main window connected to the simulated gimbal (Basic tab) and a
# message box over it. Writes docs/screenshots/splash.png, main-window.png and
# message-box.png.
#
#   tools/screenshots/app-screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${1:-build}
out=docs/screenshots

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja >/dev/null
fi
cmake --build "$build_dir" --target kt9-app-screenshots

if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is missing: run scripts/deps.sh first" >&2
    exit 1
fi
mkdir -p "$out"
# A fixed screen, the xcb platform and a plain C locale, so every run draws
# the same pixels.
LANG=C.UTF-8 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    "$build_dir/tools/screenshots/kt9-app-screenshots" "$out"
