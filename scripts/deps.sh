#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need,
# skipping what is already there. Runs apt-get through sudo when not root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
    libgl-dev libudev-dev libminizip-dev zlib1g-dev
    libcpp-httplib-dev qtkeychain-qt6-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 xvfb xauth fonts-dejavu-core fonts-wqy-microhei
    clang libclang-rt-14-dev
    # The test command's linker.
    lld
    # The login test's real keyring: a Secret Service on a bus of the test's own.
    gnome-keyring dbus-daemon
)
if [ "${KT9_WITH_WEBENGINE:-1}" = 1 ]; then
    packages+=(qt6-webengine-dev)
fi
# scripts/fuzz.sh: clang, and its fuzzer and sanitizer runtimes, which
# clang only recommends.
if [ "${KT9_WITH_FUZZ:-0}" = 1 ]; then
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
