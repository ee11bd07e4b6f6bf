#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every part lands
# in its place and that the installed program finds its data there: with the
# stored language Chinese it must find config.xml and the translation under
# share/kt9-assistant.
#   install_tree.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

expect=(
    bin/kt9-assistant
    share/kt9-assistant/config.xml
    share/kt9-assistant/language/kt9_zh_CN.qm
    share/kt9-assistant/doc/en_US/errorcode/1.txt
    share/kt9-assistant/doc/Gimbal/en_US/Gimbal.html
    share/applications/kt9-assistant.desktop
    share/icons/hicolor/48x48/apps/kt9-assistant.png
    share/icons/hicolor/128x128/apps/kt9-assistant.png
    lib/udev/rules.d/70-kt9-gimbal.rules
)
for f in "${expect[@]}"; do
    if [ ! -f "$prefix/$f" ]; then
        echo "missing after install: $f" >&2
        exit 1
    fi
done
if [ -e "$prefix/bin/config.xml" ] || [ -e "$prefix/bin/doc" ]; then
    echo "data installed beside the program instead of under share/" >&2
    exit 1
fi

# The installed program, started from elsewhere, with Chinese stored.
home=$work/home
mkdir -p "$home/config/VEX" "$home/runtime" "$home/cwd"
chmod 700 "$home/runtime"
# 58: Chinese as the settings store keeps it (QLocale::Chinese).
printf '[General]\nlanguage=58\n' >"$home/config/VEX/KT9.conf"
log=$work/run.log
(cd "$home/cwd" && exec env HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
    QT_QPA_PLATFORM=offscreen KT9_LOG=all KT9_PORT=/nonexistent "$prefix/bin/kt9-assistant" >"$log" 2>&1) &
pid=$!
for _ in $(seq 1 100); do
    grep -q "splash shown" "$log" && break
    sleep 0.05
done
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
if ! grep -q "App set language : Chinese" "$log"; then
    echo "the installed program did not load its translation:" >&2
    cat "$log" >&2
    exit 1
fi
if [ "$status" != 0 ]; then
    echo "the installed program ended with $status" >&2
    cat "$log" >&2
    exit 1
fi
echo "install tree complete; the installed program found its data"
