#!/usr/bin/env bash
# Installs, through apt-get, whatever building and testing Tarvex needs and is
# missing. Needs root (or sudo) only when something is missing.
set -euo pipefail

# The drawing code writes names and texts: it needs a font.
# The Python module needs the interpreter's headers, pybind11 and numpy.
packages=(g++ make cmake ccache zlib1g-dev libwxgtk3.2-dev libgtest-dev xvfb xauth fonts-dejavu-core
  python3-dev pybind11-dev python3-numpy)
# "setup.sh test" adds the peers the tests compare with (KLayout reads, and
# gdspy writes, the files of the GDSII reader's tests; tclsh reads the DRC
# driver back), clang with libFuzzer for the fuzz run, and the format and
# layering checks' clang-format and Python.
if [ "${1:-}" = test ]; then
  packages+=(klayout python3-gdspy tcl clang-14 libfuzzer-14-dev clang-format-14 python3 python3-pytest)
fi
# "setup.sh bench" adds the peers of the benchmarks (KLayout, Boost's
# polygon and R-tree) and the tools that measure them.
if [ "${1:-}" = bench ]; then
  packages+=(klayout libboost-dev time bc)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "These packages are missing and this is not root: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
