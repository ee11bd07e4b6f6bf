#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 system and shows that the
# installed program starts and connects to the simulated gimbal. Not part of
# the test suite: it needs root and the network.
#
#   sudo scripts/check-package.sh DEB [KT9_SIM]
#
# The clean system is a minbase debootstrap of bookworm, made once in
# $KT9_CLEAN_ROOT (default /var/tmp/kt9-bookworm) from the mirror apt uses
# here, and copied afresh for every run so no run sees another's packages.
# kt9-sim (not packaged) runs outside on a pseudo-terminal that the chroot
# sees through the bind-mounted /dev/pts. lintian, when installed, checks
# the package first; its errors fail the run.
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "${1:?usage: check-package.sh DEB [KT9_SIM]}")
sim=${2:-$root_dir/build/tools/sim/kt9-sim}
clean=${KT9_CLEAN_ROOT:-/var/tmp/kt9-bookworm}
seconds=${KT9_CONNECT_SECONDS:-60}

[ "$(id -u)" = 0 ] || { echo "check-package.sh needs root (chroot, mounts)" >&2; exit 1; }
[ -f "$deb" ] || { echo "no package $deb" >&2; exit 1; }
[ -x "$sim" ] || { echo "no simulator $sim (build kt9-sim or pass its path)" >&2; exit 1; }

if command -v lintian >/dev/null; then
    echo "== lintian $(basename "$deb")"
    lintian --fail-on error "$deb" || { echo "lintian found errors" >&2; exit 1; }
fi

mirror() {
    # The first Debian archive address in apt's sources, either format.
    local m
    m=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -v '^\s*#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | grep -v security | head -n1 | tr -d ' ')
    echo "${m:-http://deb.debian.org/debian}"
}
if [ ! -x "$clean/usr/bin/apt-get" ]; then
    command -v debootstrap >/dev/null || { echo "debootstrap is missing (apt-get install debootstrap)" >&2; exit 1; }
    echo "== debootstrap bookworm into $clean from $(mirror)"
    debootstrap --variant=minbase bookworm "$clean" "$(mirror)" >/dev/null
fi

work=$(mktemp -d /var/tmp/kt9-check.XXXXXX)
chroot_dir=$work/root
mounts=()
sim_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
    done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
mount_bind() {
    mount --bind "$1" "$chroot_dir$1"
    mounts+=("$chroot_dir$1")
}

echo "== a fresh copy of the clean system"
cp -a "$clean" "$chroot_dir"
mount -t proc proc "$chroot_dir/proc"
mounts+=("$chroot_dir/proc")
mount_bind /dev
mount_bind /dev/pts
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
cp "$deb" "$chroot_dir/tmp/"
in_root() { chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "== apt-get install ./$(basename "$deb")"
in_root apt-get update -qq
before=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; echo "apt-get install failed" >&2; exit 1; }
grep -E '^(Setting up kt9-assistant|[0-9]+ upgraded)' "$work/apt.log"
after=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
echo "packages: $before before, $after after"
if in_root dpkg-query -W -f='${Package}\n' | grep -E -- '-dev$|^build-essential$|^g\+\+'; then
    echo "a development package came with the install (above)" >&2
    exit 1
fi
in_root dpkg -L kt9-assistant | grep -E 'bin/|rules.d/|\.desktop$|\.qm$|config\.xml$|\.so$'

echo "== kt9-sim outside, kt9-assistant inside the chroot"
"$sim" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 100); do
    grep -q '^PORT ' "$work/sim.out" && break
    sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$work/sim.out")
[ -n "$port" ] || { cat "$work/sim.err" >&2; echo "the simulator gave no port" >&2; exit 1; }
echo "simulated gimbal on $port"

log=$chroot_dir/tmp/kt9.log
mkdir -p "$chroot_dir/tmp/home/runtime"
chmod 700 "$chroot_dir/tmp/home/runtime"
chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/home/runtime \
    LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen KT9_LOG=all KT9_PORT="$port" \
    /usr/bin/kt9-assistant >"$log" 2>&1 &
app_pid=$!
connected=0
for _ in $(seq 1 $((seconds * 10))); do
    if grep -q 'parameter load finished' "$log"; then
        connected=1
        break
    fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$app_pid" 2>/dev/null || true
status=0
wait "$app_pid" || status=$?
app_pid=""
echo "-- the installed program's log (connection lines):"
grep -iE 'data folder|language|port|connect|link|version|parameter load' "$log" | head -n 40
if [ "$connected" != 1 ]; then
    echo "-- whole log:" >&2
    cat "$log" >&2
    echo "the installed program did not connect within ${seconds}s" >&2
    exit 1
fi
echo "the installed program ended with $status after TERM"
echo "package installs on a clean Debian 12 and the installed program connects"
