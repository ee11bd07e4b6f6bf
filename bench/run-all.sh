#!/usr/bin/env bash
# Builds the benchmarks, runs every one of them and writes
# docs/PERFORMANCE.md: each figure against a reference measured in the same
# run (a pty round trip, md5sum of the same file, a bare Qt window, a minimal
# blocking client, a build of an earlier commit), with its goal beside it. The raw output of every program is kept in BUILD_DIR/bench-run.
#
#   bench/run-all.sh [--quick] [--suite] [BUILD_DIR]     (default BUILD_DIR: build-bench)
#
# A new BUILD_DIR is configured as a Release tree; an existing one keeps its
# build type and gets the benchmarks switched on. --quick shortens the
# repeated runs (for trying the script, not for the page). The whole run takes
# about twenty minutes on a two-core machine (the reference build, from the
# compiler cache, and the two callgrind runs included); --suite adds CI's test
# command on fresh clones, idle and beside two busy loops (about forty minutes
# more). KT9_BENCH_REFERENCE names another commit for the Basic tab's
# reference, KT9_SUITE_REFERENCE one for the suite's ("none": no reference).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

quick=0
suite=0
build_dir=build-bench
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --suite) suite=1 ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) build_dir=$1 ;;
    esac
    shift
done

if [ -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build_dir" -DKT9_BUILD_BENCH=ON >/dev/null || exit 1
else
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKT9_BUILD_BENCH=ON \
        $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) >/dev/null || exit 1
fi
build=$(cd "$build_dir" && pwd)
targets=(kt9-assistant kt9-sim kt9-flash bench_bare_window bench_decode_file bench_codec bench_link
         bench_protocol bench_pages bench_upgrade bench_app bench_basic bench_online bench_updater bench_flashtool
         bench_report)
echo "building: ${targets[*]}"
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build/bench-build.log" 2>&1 || {
    tail -n 30 "$build/bench-build.log" >&2
    echo "the benchmarks did not build (log: $build/bench-build.log)" >&2
    exit 1
}

out=$build/bench-run
rm -rf "$out"
mkdir -p "$out"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

if [ "$quick" = 1 ]; then
    app_runs=2; decode_runs=2; flash_runs=1; cpu_runs=1; cpu_seconds=10; gb_time=0.05
else
    app_runs=7; decode_runs=5; flash_runs=3; cpu_runs=3; cpu_seconds=30; gb_time=0.5
fi

date -u +"%Y-%m-%d %H:%M UTC" >"$out/date"
if [ "$quick" = 1 ]; then echo "quick (shortened runs; not for comparison)" >"$out/mode"; else echo "full" >"$out/mode"; fi
nproc >"$out/nproc"
cut -d' ' -f1-3 /proc/loadavg >"$out/load_start"
grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //' >"$out/cpu"
git -C "$root" describe --always --dirty 2>/dev/null >"$out/commit" || echo unknown >"$out/commit"

# One benchmark: its output to FILE, a bound on its time, a note when it fails.
run() {
    local name=$1 limit=$2
    shift 2
    echo "running $name"
    if ! timeout "$limit" "$@" >"$out/$name.txt" 2>"$out/$name.err"; then
        echo "$name did not finish cleanly (exit or time-out after ${limit}s); see $out/$name.err" | tee -a "$out/failures"
    fi
}

# The decoder against md5sum of the same files, at two sizes for its scaling.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for mib in 16 128; do
    "$build/bench/bench_decode_file" --write "$scratch/stream$mib" "$mib" || echo "cannot write the $mib MiB stream" >>"$out/failures"
    md5sum "$scratch/stream$mib" >/dev/null # into the page cache for both
    run "decode_$mib" 120 "$build/bench/bench_decode_file" "$scratch/stream$mib" "$decode_runs"
    best=""
    for _ in $(seq 1 "$decode_runs"); do
        t0=$(date +%s.%N)
        md5sum "$scratch/stream$mib" >/dev/null
        t1=$(date +%s.%N)
        best=$(awk -v b="$best" -v t="$(awk -v a="$t0" -v c="$t1" 'BEGIN{print c-a}')" \
            'BEGIN { print (b == "" || t < b) ? t : b }')
    done
    printf 'bytes %s\nseconds %s\n' "$(stat -c %s "$scratch/stream$mib")" "$best" >"$out/md5sum_$mib.txt"
done
rm -f "$scratch"/stream*

gb=(--benchmark_min_time="$gb_time")
run bench_codec 240 "$build/bench/bench_codec" "${gb[@]}" --benchmark_filter='CleanMaxFrames|MixedWithDamage|ScalingChunked/(1|16)$'
run bench_link 120 "$build/bench/bench_link" "${gb[@]}"
run bench_protocol 120 "$build/bench/bench_protocol" "${gb[@]}"
run bench_pages 120 "$build/bench/bench_pages" "${gb[@]}"
run bench_online 120 "$build/bench/bench_online" "${gb[@]}"
run bench_report 120 "$build/bench/bench_report" "${gb[@]}"
run bench_upgrade 180 "$build/bench/bench_upgrade" --benchmark_min_time=0.01
run bench_updater 180 "$build/bench/bench_updater"
run bench_flashtool 240 "$build/bench/bench_flashtool" --runs "$flash_runs"
run bench_app 240 "$build/bench/bench_app" "$app_runs"
run bench_basic 120 "$build/bench/bench_basic" --seconds "$cpu_seconds"

# The Basic tab's reference is the program as it was before its CPU work
# (commit $reference), built from a clone of its own beside this build, with
# the same build type and the same compiler cache.
reference=${KT9_BENCH_REFERENCE:-cd3a47d}
ref_src=$build/reference-src
ref_build=$build/reference-build
ref_ok=0
echo "building the reference $reference"
if { [ -d "$ref_src/.git" ] || git clone -q --shared "$root" "$ref_src"; } &&
    git -C "$ref_src" checkout -q "$reference" 2>/dev/null &&
    cmake -S "$ref_src" -B "$ref_build" -G Ninja -DCMAKE_BUILD_TYPE="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")" \
        $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) >/dev/null &&
    cmake --build "$ref_build" -j"$(nproc)" --target kt9-assistant kt9-sim >"$build/bench-reference-build.log" 2>&1; then
    ref_ok=1
    echo "$reference" >"$out/reference"
else
    echo "the reference $reference did not build (log: $build/bench-reference-build.log)" | tee -a "$out/failures"
fi

# The Basic tab in the real program under Xvfb, several runs, each beside a
# run of the reference (the machine is shared: the page takes the medians),
# and a bare window idling there as long.
if command -v Xvfb >/dev/null; then
    for i in $(seq 1 "$cpu_runs"); do
        run "basic_cpu_$i" $((cpu_seconds + 90)) "$root/bench/basic_cpu.sh" --seconds "$cpu_seconds" "$build"
        [ "$ref_ok" = 0 ] ||
            run "basic_cpu_ref_$i" $((cpu_seconds + 90)) "$root/bench/basic_cpu.sh" --seconds "$cpu_seconds" "$ref_build"
    done
    run bare_cpu $((cpu_seconds + 30)) "$root/bench/bare_cpu.sh" --seconds "$cpu_seconds" "$build"
    # Instructions per channel frame hardly move with the machine's load:
    # the same comparison, steady on a busy machine too.
    if command -v valgrind >/dev/null && [ "$ref_ok" = 1 ]; then
        run basic_callgrind 900 "$root/bench/basic_callgrind.sh" --seconds "$cpu_seconds" "$build"
        run basic_callgrind_ref 900 "$root/bench/basic_callgrind.sh" --seconds "$cpu_seconds" "$ref_build"
    fi
else
    echo "Xvfb is missing: no Basic tab CPU figure" | tee -a "$out/failures"
fi

if [ "$suite" = 1 ]; then
    echo "timing the suite on fresh clones of this commit, idle and busy, and of ${KT9_SUITE_REFERENCE:-$reference}"
    "$root/bench/suite-time.sh" "$out" "${KT9_SUITE_REFERENCE:-$reference}" || echo "the suite could not be timed" | tee -a "$out/failures"
fi

cut -d' ' -f1-3 /proc/loadavg >"$out/load_end"
python3 "$root/bench/perfpage.py" "$out" "$root/bench/gaps.md" >"$root/docs/PERFORMANCE.md" || exit 1
echo "wrote docs/PERFORMANCE.md"
[ ! -s "$out/failures" ] || { cat "$out/failures" >&2; exit 1; }
