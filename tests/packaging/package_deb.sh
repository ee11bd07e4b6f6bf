#!/usr/bin/env bash
# Builds the Debian package from a build tree with CPack and checks what a
# user would get: every part of the program in its installed place, nothing
# of the development tools, the udev rule where udev reads packaged rules,
# and run-time dependencies that dpkg-shlibdeps computed from the binaries.
#   package_deb.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2

for tool in dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool not found (package dpkg-dev): the package cannot be built here"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*" >&2
    exit 1
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
fi
shopt -s nullglob
debs=("$work"/out/kt9-assistant_*_amd64.deb)
[ ${#debs[@]} = 1 ] || fail "expected one kt9-assistant_<version>_amd64.deb, found: $(ls "$work/out")"
deb=${debs[0]}

version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "kt9-assistant_${version}_amd64.deb" ] || fail "file name $(basename "$deb") does not carry version $version"
# lintian and dpkg take the changelog's newest entry for the package's history:
# a version bump that forgets it ships a package that contradicts itself.
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/kt9-assistant/changelog.gz | gzip -dc |
    sed -n '1s/^kt9-assistant (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] || fail "changelog's newest entry is '$changelog_version', the package is $version"

# Paths as the package lists them, without the leading "./".
dpkg-deb --contents "$deb" >"$work/contents"
awk '{ print $6 }' "$work/contents" | sed 's|^\./||' >"$work/files"
expect=(
    usr/bin/kt9-assistant
    usr/bin/kt9-flash
    usr/share/applications/kt9-assistant.desktop
    usr/share/kt9-assistant/config.xml
    usr/share/kt9-assistant/language/kt9_zh_CN.qm
    usr/share/kt9-assistant/doc/Gimbal/en_US/Gimbal.html
    usr/share/kt9-assistant/doc/en_US/errorcode/1.txt
    usr/share/icons/hicolor/48x48/apps/kt9-assistant.png
    usr/share/icons/hicolor/128x128/apps/kt9-assistant.png
    usr/share/doc/kt9-assistant/copyright
    usr/share/doc/kt9-assistant/changelog.gz
    lib/udev/rules.d/70-kt9-gimbal.rules
)
for f in "${expect[@]}"; do
    grep -qxF "$f" "$work/files" || fail "missing from the package: /$f"
done
# The plugin's folder follows the build's library folder (lib or the multiarch one).
grep -qE '^usr/lib/([^/]+/)?kt9-assistant/kt9_webview\.so$' "$work/files" || fail "missing from the package: the web view plugin"

# Only the two programs; the simulator, the update server, the other tools
# and the tests stay out.
programs=$(grep '^usr/bin/.' "$work/files" | grep -v '/$' | sort | tr '\n' ' ')
[ "$programs" = "usr/bin/kt9-assistant usr/bin/kt9-flash " ] || fail "programs in the package: $programs"
if grep -E '^(usr/local|usr/lib/udev|bin|etc)/' "$work/files"; then
    fail "files outside the places a Debian package uses (above)"
fi
if awk '$2 != "root/root"' "$work/contents" | grep .; then
    fail "files not owned by root (above)"
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Computed, so versioned from the symbols used, and reaching the web engine
# through the plugin that nothing links.
for need in 'libc6 (>= ' 'libqt6core6 (>= ' 'libqt6widgets6 (>= ' 'libqt6network6 (>= ' 'libqt6xml6 (>= ' \
    'libudev1 (>= ' 'libminizip1 (>= ' 'libqt6webenginewidgets6 (>= ' 'libqt6webenginecore6-bin'; do
    [[ "$depends" == *"$need"* ]] || fail "Depends lacks '$need'"
done
if tr ',' '\n' <<<"$depends" | grep -E -- '-dev\b|\$\{'; then
    fail "Depends names a development package or an unexpanded field (above)"
fi
for field in Maintainer Description Section Homepage; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the control file lacks $field"
done
echo "package complete: $(basename "$deb")"
