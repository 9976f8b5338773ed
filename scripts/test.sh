#!/usr/bin/env bash
# Sets up, checks the sources' format and layering, then builds and runs
# every test twice: a normal build with all tests (the GUI ones in a private
# Xvfb server; then the Python module's, with pytest), and an AddressSanitizer + UndefinedBehaviorSanitizer build of
# the core libraries with the core tests; then a bounded fuzz run of every
# reader (fuzz/run).
# Exits non-zero when anything fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh" test || exit 1

status=0

echo "== Checks: source format and the libraries' layering"
"$root/scripts/check-format.sh" || status=1
python3 "$root/scripts/check-layering.py" "$root" || status=1

echo "== Normal build: all tests"
if cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
   cmake --build "$root/build" -j "$jobs"; then
  (cd "$root/build" && ctest --output-on-failure -j "$jobs") || status=1
  echo "== Python module: pytest (its tests skip by name when the module was not built)"
  # The interpreter the module was built for (Debian's, whose packages
  # hold pytest and numpy).
  python=$(sed -n 's/^Python_EXECUTABLE:FILEPATH=//p' "$root/build/CMakeCache.txt")
  [ -n "$python" ] || python=$(command -v /usr/bin/python3 || command -v python3)
  PYTHONDONTWRITEBYTECODE=1 TARVEX_BUILD="$root/build" "$python" -m pytest -q -rs -p no:cacheprovider \
    "$root/tests/python" || status=1
else
  echo "Normal build failed"
  status=1
fi

echo "== Sanitizer build: core tests under AddressSanitizer and UndefinedBehaviorSanitizer"
if cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTARVEX_SANITIZE=ON \
         -DTARVEX_GUI=OFF -DTARVEX_BENCH=OFF >/dev/null &&
   cmake --build "$root/build-asan" -j "$jobs"; then
  (cd "$root/build-asan" &&
   ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j "$jobs") || status=1
else
  echo "Sanitizer build failed"
  status=1
fi

echo "== Fuzzing: every reader's harness for a fixed time under AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/fuzz/run" || status=1

if [ $status -eq 0 ]; then echo "All tests passed in both builds and the fuzz run"; else echo "TESTS FAILED"; fi
exit $status
