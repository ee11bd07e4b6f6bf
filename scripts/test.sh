#!/usr/bin/env bash
# Builds the assistant and every test, then runs the whole suite under CTest.
# On a fresh Debian 12 machine it first installs what is missing.
#
# First the layer check (includes point down, rooted at src/), then two stages:
#   1. a ThreadSanitizer tree (build-tsan/) with the test executables whose
#      code runs on several threads, run with the label "tsan";
#   2. the normal tree (build/) with everything, the whole suite.
# KT9_SKIP_TSAN=1 skips stage 1. CTEST_ARGS passes options to both ctest runs;
# KT9_TEST_JOBS sets how many tests run at once (default: two per core, one
# per core in the sanitized stage).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

# The layering first: it takes a second and says exactly which include is off.
python3 scripts/check_layers.py

jobs=$(nproc)
# Past the core count: automoc, links and test discovery wait on the disk, and
# beside other work more jobs win the build a fairer share of the machine.
build_jobs=$((jobs + 2))
# Most tests wait on ptys, sockets and child processes rather than the CPU,
# and the flashes through the simulated gimbal are ticked only once their
# link has settled, so a starved test waits rather than fails: two per core.
# The sanitized tests spend their time on the CPU, five to fifteen times the
# plain ones', so that stage keeps one per core.
test_jobs=${KT9_TEST_JOBS:-$((jobs * 2))}
tsan_test_jobs=${KT9_TEST_JOBS:-$jobs}
# Line tables are all the sanitizer's and GoogleTest's reports need; full
# debug info costs a quarter of every compile and most of every link.
# lld links the test executables for a fifth of the default ld's CPU time.
# KT9_SUITE_ONLY keeps the benchmarks and the README's screenshot tools out of
# `all`: no test runs them.
config=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKT9_SUITE_ONLY=ON)
if command -v ld.lld >/dev/null; then
    linker=-fuse-ld=lld
    config+=(-DCMAKE_EXE_LINKER_FLAGS=$linker -DCMAKE_SHARED_LINKER_FLAGS=$linker -DCMAKE_MODULE_LINKER_FLAGS=$linker)
fi
optimised=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# The sanitized tree takes the -O1 its authors recommend, which compiles the
# program's code for a sixth less than -O2.
sanitized=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")

# CTest starts the longest tests first once it knows their times; a fresh tree
# does not, and would end on one long test. The committed times seed it; the
# tree's own runs replace them.
seed_costs() { # tree cost-file
    local dest=$1/Testing/Temporary/CTestCostData.txt
    if [ ! -s "$dest" ]; then
        mkdir -p "$(dirname "$dest")"
        cp "$2" "$dest"
    fi
}
export QT_QPA_PLATFORM=offscreen
# The web engine of the remote pages will not start as root inside its sandbox.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

if [ "${KT9_SKIP_TSAN:-0}" != 1 ]; then
    echo "== ThreadSanitizer stage"
    cmake -S . -B build-tsan "${config[@]}" "${sanitized[@]}" -DKT9_TSAN=ON -DKT9_BUILD_BENCH=OFF >/dev/null
    cmake --build build-tsan --target kt9_tsan_tests -j"$build_jobs"
    seed_costs build-tsan tests/ctest-costs.txt
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
        ctest --test-dir build-tsan -L tsan --output-on-failure -j"$tsan_test_jobs" ${CTEST_ARGS:-}
fi

echo "== Full suite"
cmake -S . -B build "${config[@]}" "${optimised[@]}" >/dev/null
cmake --build build -j"$build_jobs"
seed_costs build tests/ctest-costs.txt
ctest --test-dir build --output-on-failure -j"$test_jobs" ${CTEST_ARGS:-}
