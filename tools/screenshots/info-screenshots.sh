#!/usr/bin/env bash
# Takes the screenshots of the "Info" tab under Xvfb: the tab logged in
# against the stand-in update server, the software-update dialog, the
# announcements window and the error window. Writes docs/screenshots/
# info-logged-in.png, software-update.png, announcements.png, error-window.png.
#
#   tools/screenshots/info-screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
exec "$(dirname "$0")/shoot.sh" kt9-info-screenshots "${1:-build}"
