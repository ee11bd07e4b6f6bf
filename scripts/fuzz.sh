#!/usr/bin/env bash
# Builds every libFuzzer target of fuzz/ (clang, ASan, UBSan) and runs each
# for SECONDS (default 60), two at a time, each on a copy of its seed corpus
# fuzz/corpus/<name>/ so the committed corpus never grows. Prints one line a
# target and exits non-zero when any target found something.
#
#   scripts/fuzz.sh [SECONDS]
#
# Environment: KT9_FUZZ_BUILD (the build tree, default build-fuzz),
# KT9_FUZZ_JOBS (targets at a time, default 2), KT9_FUZZ_ONLY (a regular
# expression: run only the targets it matches).
set -euo pipefail

seconds="${1:-60}"
# libFuzzer reads 0 as "no limit".
case "$seconds" in
'' | *[!0-9]* | 0) echo "usage: $0 [SECONDS]   (SECONDS at least 1)" >&2; exit 2 ;;
esac
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KT9_FUZZ_BUILD:-$here/build-fuzz}"
jobs="${KT9_FUZZ_JOBS:-2}"
work="$build/fuzz-work"

# clang's fuzzer runtime comes in a package of its own on Debian; a test link
# is the one check that covers every way it can be missing.
fuzzer_links() {
    local dir
    dir="$(mktemp -d)"
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$dir/t.cpp"
    local ok=1
    command -v clang++ >/dev/null 2>&1 \
        && clang++ -fsanitize=fuzzer,address,undefined "$dir/t.cpp" -o "$dir/t" >/dev/null 2>&1 || ok=0
    rm -rf "$dir"
    [ "$ok" = 1 ]
}
if ! fuzzer_links; then
    echo "Installing clang and its fuzzer runtime"
    KT9_WITH_FUZZ=1 KT9_WITH_WEBENGINE=0 "$here/scripts/deps.sh"
    fuzzer_links || { echo "clang cannot link a libFuzzer target" >&2; exit 2; }
fi

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKT9_FUZZ=ON \
    -DKT9_BUILD_TESTS=OFF -DKT9_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null

# Every fuzz_* target the fuzz tree defines, so a new one joins by being added there.
mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if [ -n "${KT9_FUZZ_ONLY:-}" ]; then
    mapfile -t targets < <(printf '%s\n' "${targets[@]}" | grep -E "$KT9_FUZZ_ONLY" || true)
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets found" >&2; exit 2; }
echo "Building ${targets[*]}"
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 \
    || { tail -n 30 "$build/fuzz-build.log" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work"

# Runs one target in its own folder: corpus copy, artifacts and log.
run_one() {
    local name="$1" short="${1#fuzz_}" dir="$work/$1"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    # The seeds sit under the target's name without its prefix, or with it.
    local seeds
    for seeds in "$here/fuzz/corpus/$short" "$here/fuzz/corpus/$name"; do
        if [ -d "$seeds" ]; then
            cp -r "$seeds/." "$dir/corpus/"
            break
        fi
    done
    (
        cd "$dir"
        UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
            "$build/fuzz/$name" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$dir/artifacts/" corpus >"$dir/log" 2>&1
    ) && echo 0 >"$dir/rc" || echo $? >"$dir/rc"
}

# One line a target: name, executions, exec/s, cov, ft, corpus size, result.
report_one() {
    local name="$1" dir="$work/$1"
    local rc runs rate status cov ft corp result artifact
    rc="$(cat "$dir/rc")"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -n 1)"
    status="$(grep -E '^#[0-9]+[[:space:]]' "$dir/log" | tail -n 1 || true)"
    [ -n "$runs" ] || runs="$(printf '%s' "$status" | sed -n 's/^#\([0-9]*\).*/\1/p')"
    cov="$(printf '%s' "$status" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')"
    ft="$(printf '%s' "$status" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')"
    corp="$(printf '%s' "$status" | sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p')"
    artifact="$(find "$dir/artifacts" -type f | head -n 1)"
    if [ "$rc" = 0 ] && [ -z "$artifact" ]; then
        result="ok"
    elif [ -n "$artifact" ]; then
        result="CRASH $artifact (log $dir/log)"
    else
        result="CRASH exit $rc, no artifact (log $dir/log)"
    fi
    printf '%-22s runs %-10s exec/s %-7s cov %-6s ft %-7s corpus %-12s %s\n' \
        "$name" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
    [ "$result" = ok ]
}

echo "Running ${#targets[@]} targets for ${seconds} s each, $jobs at a time"
for ((i = 0; i < ${#targets[@]}; i += jobs)); do
    batch=("${targets[@]:i:jobs}")
    pids=()
    for t in "${batch[@]}"; do
        run_one "$t" &
        pids+=($!)
    done
    for p in "${pids[@]}"; do
        wait "$p" || true
    done
done

failed=0
for t in "${targets[@]}"; do
    report_one "$t" || failed=1
done
exit "$failed"
