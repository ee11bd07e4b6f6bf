#!/usr/bin/env bash
# Takes the README's screenshots under Xvfb: the splash while it waits for a
# gimbal, the main window connected to the simulated gimbal (Basic tab) and a
# message box over it. Writes docs/screenshots/splash.png, main-window.png and
# message-box.png.
#
#   tools/screenshots/app-screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
exec "$(dirname "$0")/shoot.sh" kt9-app-screenshots "${1:-build}"
