#!/usr/bin/env bash
# Builds the assistant and every test, then runs the whole suite under CTest.
# On a fresh Debian 12 machine it first installs what is missing.
#   scripts/test.sh            normal build in build/
#   KT9_TSAN=1 scripts/test.sh  ThreadSanitizer build in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build
extra=()
if [ "${KT9_TSAN:-0}" = 1 ]; then
    build=build-tsan
    extra+=(-DKT9_TSAN=ON -DKT9_BUILD_BENCH=OFF)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
