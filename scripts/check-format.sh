#!/usr/bin/env bash
# Fails when a C++ source of the repository is not formatted as .clang-format
# says (clang-format 14, the one Debian 12 ships). Format with:
#   git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1
format=$(command -v clang-format-14 || command -v clang-format) || { echo "clang-format is not installed"; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
if "$format" --dry-run -Werror "${files[@]}"; then
  echo "Format: ${#files[@]} files as .clang-format says"
else
  echo "Format: files above differ from .clang-format"
  exit 1
fi
