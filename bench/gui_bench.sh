#!/bin/bash
# GUI benchmark: the main frame's GDSII in (105) against tarvex-batch convert
# on the same file in the same run (wall time and peak memory of each), and
# the Load command (103) reopening a large library, timed to the adopted
# window before any drawing, against KLayout loading the GDSII file it was
# converted from (when klayout is installed). Runs the program in a private
# Xvfb server. Then Save DB of that library after one edit (save_bench)
# against write() of the same bytes.
#
#   bench/gui_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:-build}" && pwd)
data=${TARVEX_BENCH_DATA:-/tmp/tarvex-bench}
mkdir -p "$data"
generate "$build" "$data/bench100.gds" 100
quick=${TARVEX_BENCH_QUICK:-0}
[ "$quick" = 1 ] || generate "$build" "$data/bench1000.gds" 1000
# Libraries go to memory when possible: disk writeback noise would hide the
# difference measured.
work=$(mktemp -d -p "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )")
trap 'rm -rf "$work"' EXIT
gui=(xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bench/gui_bench")

# Prints "<seconds> <peak KB>" of the command; the GUI's own timing goes to
# $work/gui.txt.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>> "$work/gui.txt"
    cat "$work/time"
}

printf "%-14s %8s %10s %10s %10s %10s\n" file run batch_s batch_MB gui_s gui_MB
: > "$work/times"
for run in $(seq "$([ "$quick" = 1 ] && echo 3 || echo 7)"); do
    file="$data/bench100.gds"
    cat "$file" > /dev/null
    rm -rf "$work/batch.db" "$work/bench100.db"
    # Each starts with the previous run's library written out.
    sync
    read -r b_s b_kb < <(measure "$build/tools/tarvex-batch" convert "$file" "$work/batch.db")
    sync
    : > "$work/gui.txt"
    (cd "$work" && measure "${gui[@]}" convert "$file" "$work") > /dev/null
    g_s=$(awk '/^convert/ {print $2}' "$work/gui.txt")
    read -r _ g_kb < "$work/time"
    printf "%-14s %8s %10s %10.1f %10s %10.1f\n" bench100.gds "$run" "$b_s" "$(echo "$b_kb/1024" | bc -l)" "$g_s" \
        "$(echo "$g_kb/1024" | bc -l)"
    echo "$b_s $g_s" >> "$work/times"
done
b_med=$(cut -d' ' -f1 "$work/times" | median)
g_med=$(cut -d' ' -f2 "$work/times" | median)
echo "median: batch $b_med s, GUI $g_med s, GUI/batch $(echo "scale=3; $g_med/$b_med" | bc)"

# TARVEX_BENCH_QUICK=1 stops here.
[ "$quick" = 1 ] && exit 0
lib="$data/bench1000.lib"
[ -f "$lib/info" ] || { rm -rf "$lib"; "$build/tools/tarvex-batch" convert "$data/bench1000.gds" "$lib" > /dev/null; }
for run in 1 2 3; do
    : > "$work/gui.txt"
    (cd "$work" && measure "${gui[@]}" load "$lib") > "$work/load"
    read -r _ l_kb < "$work/load"
    echo "reopen bench1000.lib run $run: $(awk '/^load/ {print $2}' "$work/gui.txt") s to the adopted window," \
        "process peak $(echo "$l_kb/1024" | bc) MB"
done
if command -v klayout > /dev/null; then
    echo 'import pya
pya.Layout().read(file)' > "$work/load.py"
    for run in 1 2 3; do
        read -r k_s k_kb < <(measure klayout -b -r "$work/load.py" -rd "file=$data/bench1000.gds")
        echo "KLayout load bench1000.gds run $run: $k_s s, peak $(echo "$k_kb/1024" | bc) MB"
    done
fi

# Save DB after one polygon of the largest cell moved, against write() of
# the bytes it wrote (save_bench: medians of 5 saves and 15 writes).
"$build/bench/save_bench" "$lib" 2>&1 | grep -v '^DB unit' | tee "$work/save"
read -r save_s write_s < <(awk '/^Save DB median/ {print $4, $11}' "$work/save")
row "Save DB of one moved polygon vs write() of the same bytes" "bench1000.lib, its largest cell" "$save_s" \
    "$write_s" s 2.0
