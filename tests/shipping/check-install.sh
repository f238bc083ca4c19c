#!/usr/bin/env bash
# Installs the build tree given as $1 into a temporary prefix (with a space in its name, so that the
# desktop entries' quoting is exercised) and checks what a desktop needs: the programs, Tessgate in
# libexec, the icon in the hicolor theme, valid desktop entries of Brelt and Omblet naming the
# installed programs and the icon, Brelt's link handlers, and the refreshed handler cache.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/a prefix"
fail() { echo "install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }

for program in bin/Brelt bin/Omblet libexec/Tessgate; do
  [[ -x "$prefix/$program" ]] || fail "no $program"
done
icon="$prefix/share/icons/hicolor/scalable/apps/brelt.svg"
[[ -f "$icon" ]] || fail "no icon"
grep -q '<svg' "$icon" || fail "the icon is not an SVG"

applications="$prefix/share/applications"
for entry in brelt:Brelt omblet:Omblet; do
  name=${entry%%:*} program=${entry#*:}
  file="$applications/$name.desktop"
  [[ -f "$file" ]] || fail "no $name.desktop"
  desktop-file-validate "$file" || fail "$name.desktop does not validate"
  grep -qx 'Icon=brelt' "$file" || fail "$name.desktop names another icon"
  grep -q "^Exec=\"$prefix/bin/$program\"" "$file" || fail "$name.desktop does not start $prefix/bin/$program"
done
grep -qxF "Exec=\"$prefix/bin/Brelt\" %u" "$applications/brelt.desktop" || fail "Brelt's entry takes no link"
grep -qx 'MimeType=x-scheme-handler/brelt;x-scheme-handler/orvumwidget;' "$applications/brelt.desktop" ||
  fail "Brelt's entry does not handle brelt:// and orvumwidget://"
if grep -q '^MimeType=' "$applications/omblet.desktop"; then fail "Omblet's entry takes links"; fi

# Installed onto the system (no DESTDIR): the desktop's handler cache is refreshed.
if command -v update-desktop-database >/dev/null; then
  grep -qx 'x-scheme-handler/brelt=brelt.desktop;' "$applications/mimeinfo.cache" || fail "brelt:// not in the cache"
  grep -qx 'x-scheme-handler/orvumwidget=brelt.desktop;' "$applications/mimeinfo.cache" ||
    fail "orvumwidget:// not in the cache"
fi
echo "install: ok"
