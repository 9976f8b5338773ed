#!/bin/sh
# Installs the build into a scratch prefix and checks what lands there: both
# programs (which run from there), the desktop entry naming them and the icon.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/tarvex bin/tarvex-batch share/applications/tarvex.desktop share/icons/hicolor/scalable/apps/tarvex.svg; do
    [ -f "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
"$prefix/bin/tarvex-batch" --help | grep -q "tarvex-batch convert FILE" || { echo "tarvex-batch --help"; exit 1; }
env -u DISPLAY "$prefix/bin/tarvex" --help | grep -q "Usage: tarvex \[FILE | DIRECTORY\]" || { echo "tarvex --help"; exit 1; }
grep -qx "Exec=tarvex %f" "$prefix/share/applications/tarvex.desktop"
grep -qx "Icon=tarvex" "$prefix/share/applications/tarvex.desktop"
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$prefix/share/applications/tarvex.desktop"; fi
echo "installed and checked"
