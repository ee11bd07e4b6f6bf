#!/usr/bin/env bash
# Takes every tab and the firmware updater at 100 %, 150 % and 200 %, in
# English and Simplified Chinese, under Xvfb, to see that nothing is clipped
# or blurred at any scale. Writes docs/screenshots/scaling/VIEW-LANGUAGE-PERCENT.png.
#
#   tools/screenshots/scale-screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
here="$(dirname "$0")"
for scale in 1 1.5 2; do
    KT9_SHOT_SCALE=$scale "$here/shoot.sh" kt9-scale-screenshots "${1:-build}" en zh_CN en-internal zh_CN-internal
done
