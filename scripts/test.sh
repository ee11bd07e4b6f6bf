#!/usr/bin/env bash
# Builds the assistant and every test, then runs the whole suite under CTest.
# On a fresh Debian 12 machine it first installs what is missing.
#
# First the layer check (includes point down, rooted at src/), then two stages:
#   1. a ThreadSanitizer tree (build-tsan/) with the test executables whose
#      code runs on several threads, run with the label "tsan";
#   2. the normal tree (build/) with everything, the whole suite.
# KT9_SKIP_TSAN=1 skips stage 1. CTEST_ARGS passes options to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

# The layering first: it takes a second and says exactly which include is off.
python3 scripts/check_layers.py

jobs=$(nproc)
# Line tables are all the sanitizer's and GoogleTest's reports need; full
# debug info costs a quarter of every compile and most of every link.
config=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
export QT_QPA_PLATFORM=offscreen
# The web engine of the remote pages will not start as root inside its sandbox.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [ "${KT9_SKIP_TSAN:-0}" != 1 ]; then
    echo "== ThreadSanitizer stage"
    cmake -S . -B build-tsan "${config[@]}" -DKT9_TSAN=ON -DKT9_BUILD_BENCH=OFF >/dev/null
    cmake --build build-tsan --target kt9_tsan_tests -j"$jobs"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
        ctest --test-dir build-tsan -L tsan --output-on-failure -j"$jobs" ${CTEST_ARGS:-}
fi

echo "== Full suite"
cmake -S . -B build "${config[@]}" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" ${CTEST_ARGS:-}
