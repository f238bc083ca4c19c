#!/usr/bin/env bash
# Builds the Debian package of the build tree given as $1 with cpack in a temporary folder (the
# tree's own binaries, no rebuild) and checks it with dpkg-deb: the control fields with the
# dependencies dpkg-shlibdeps found, the files under /usr, and the desktop entries naming
# /usr/bin. Prints how long cpack took.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

started=$(date +%s%N)
cpack --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
shopt -s nullglob
debs=("$tmp"/*.deb)
((${#debs[@]} == 1)) || fail "expected one .deb, found ${#debs[@]}"
deb=${debs[0]}

info=$(dpkg-deb -I "$deb")
grep -qx ' Package: brelt' <<<"$info" || fail "package name"
depends=$(grep '^ Depends: ' <<<"$info") || fail "no Depends line"
for needed in libc6 libqt6widgets6 libqt6dbus6 libqt6svg6 libxcb1 libpq5 libsqlite3-0 libcurl4 xdg-utils xwayland; do
  grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/Brelt ./usr/bin/Omblet ./usr/libexec/Tessgate ./usr/share/applications/brelt.desktop \
            ./usr/share/applications/omblet.desktop ./usr/share/icons/hicolor/scalable/apps/brelt.svg; do
  grep -q " $file\$" <<<"$contents" || fail "no $file"
done
# Caches belong to the system's triggers, never to the package.
if grep -q 'mimeinfo.cache\|icon-theme.cache' <<<"$contents"; then fail "the package ships a desktop cache"; fi

dpkg-deb -x "$deb" "$tmp/root"
grep -qxF 'Exec=/usr/bin/Brelt %u' "$tmp/root/usr/share/applications/brelt.desktop" || fail "Brelt's entry Exec"
grep -qxF 'Exec=/usr/bin/Omblet' "$tmp/root/usr/share/applications/omblet.desktop" || fail "Omblet's entry Exec"
# Stripped programs: no symbol table and no debug information in the package.
for program in usr/bin/Brelt usr/bin/Omblet usr/libexec/Tessgate; do
  sections=$(readelf -S --wide "$tmp/root/$program")
  if grep -q '\.debug_info\|\.symtab' <<<"$sections"; then fail "$program is not stripped"; fi
done
installed_kib=$(dpkg-deb -f "$deb" Installed-Size)
echo "package: $(stat -c %s "$deb") bytes, installed ${installed_kib} KiB"
echo "package: ok, $(basename "$deb"), cpack took ${elapsed_ms} ms"
