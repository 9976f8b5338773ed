#!/usr/bin/env bash
# Sets up, builds and starts tarvex. The log "tarvex.log" is written in the
# directory this is started from.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target tarvex -j "$(nproc)"
exec "$root/build/app/tarvex"
