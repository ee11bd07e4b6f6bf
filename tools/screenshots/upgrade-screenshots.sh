#!/usr/bin/env bash
# Takes the screenshot of the "Upgrade" tab under Xvfb: the module versions
# of the simulated gimbal, the main controller's button announcing a newer
# firmware; and the firmware updater flashing, done, and offline offering
# the image it kept. Writes docs/screenshots/upgrade-tab.png, updater-*.png.
#
#   tools/screenshots/upgrade-screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
exec "$(dirname "$0")/shoot.sh" kt9-upgrade-screenshots "${1:-build}"
