#!/usr/bin/env bash
# Takes the screenshot of the "Internal" tab of debug mode under Xvfb: a
# gimbal image part-way through its upload to the simulated gimbal. Writes
# docs/screenshots/internal-upload.png.
#
#   tools/screenshots/internal-screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
exec "$(dirname "$0")/shoot.sh" kt9-internal-screenshots "${1:-build}"
