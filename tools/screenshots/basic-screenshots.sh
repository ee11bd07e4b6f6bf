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
exec "$(dirname "$0")/shoot.sh" kt9-basic-screenshots "${1:-build}" normal debug zh_CN
