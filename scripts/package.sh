#!/usr/bin/env bash
# Builds the Debian package kt9-assistant_<version>_amd64.deb: a Release tree
# in build-pkg/ with the prefix /usr, then CPack. Prints the package's path.
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-pkg}
jobs=${JOBS:-$(nproc)}

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Tests and benchmarks are not packaged; leaving them out halves the build.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKT9_BUILD_TESTS=OFF -DKT9_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs" >&2
(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$build/package" >&2)

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$build/package/kt9-assistant_${version}_amd64.deb
[ -f "$deb" ] || { echo "cpack did not make $deb" >&2; exit 1; }
echo "$deb"
