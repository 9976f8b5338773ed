#!/bin/bash
# Python module benchmark: a whole Python process that opens the 100 MB (and
# 1 GB) hierarchy and fetches every polygon of layer 2/0 in a window of
# 1/100 of the chip (a tenth of its width and height, at its centre) as
# numpy arrays (Cell.polygons: the points and where each ring starts),
# against KLayout's Python (the GDSII loaded, then
# Region(begin_shapes_rec_overlapping)) and gdspy (the file read, then
# get_polygons filtered to the window). Tarvex opens the library directory
# converted once beforehand: that is how it is used. Then the whole layer
# of the largest layout streamed through shapes(), in polygons per second,
# against tarvex-batch extract --flatten of the same. Medians of
# $TARVEX_BENCH_RUNS runs (default 3); TARVEX_BENCH_QUICK=1 keeps to 100 MB.
#
#   bench/python_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
data=${TARVEX_BENCH_DATA:-/tmp/tarvex-bench}
runs=${TARVEX_BENCH_RUNS:-3}
python=/usr/bin/python3
mkdir -p "$data"
if ! ls "$build"/python/tarvex*.so > /dev/null 2>&1; then
    echo "python_bench: the tarvex module was not built in $build"
    exit 0
fi

sizes=100
[ "${TARVEX_BENCH_QUICK:-0}" = 1 ] || sizes="100 1000"
script=$(mktemp -d)
trap 'rm -rf "$script"' EXIT

# The window: a tenth of the top cell's width and height at its centre,
# printed as x1 y1 x2 y2 in database units.
cat > "$script/window.py" <<'PY'
import sys
import tarvex
with tarvex.open(sys.argv[1]) as lib:
    x1, y1, x2, y2 = lib.top_cells[0].bbox
    cx, cy, w, h = (x1 + x2) // 2, (y1 + y2) // 2, (x2 - x1) // 10, (y2 - y1) // 10
    print(cx - w // 2, cy - h // 2, cx + w // 2, cy + h // 2)
PY
cat > "$script/tarvex_window.py" <<'PY'
import sys
import tarvex
directory, window = sys.argv[1], tuple(map(int, sys.argv[2:6]))
with tarvex.open(directory) as lib:
    points, starts = lib.top_cells[0].polygons((2, 0), window=window)
print(len(starts) - 1)
PY
cat > "$script/tarvex_layer.py" <<'PY'
import sys, time
import tarvex
start = time.monotonic()
with tarvex.open(sys.argv[1]) as lib:
    n = sum(1 for _ in lib.top_cells[0].shapes(layers=[(2, 0)]))
print(n, n / (time.monotonic() - start))
PY
cat > "$script/klayout_window.py" <<'PY'
import pya
layout = pya.Layout()
layout.read(path)
x1, y1, x2, y2 = map(int, window.split())
li = layout.find_layer(2, 0)
top = layout.top_cell()
region = pya.Region(top.begin_shapes_rec_overlapping(li, pya.Box(x1, y1, x2, y2))) & pya.Region(pya.Box(x1, y1, x2, y2))
print(region.count())
PY
cat > "$script/gdspy_window.py" <<'PY'
import sys
import gdspy
lib = gdspy.GdsLibrary(infile=sys.argv[1])
scale = lib.precision / lib.unit  # database units into gdspy's user units
x1, y1, x2, y2 = (int(v) * scale for v in sys.argv[2:6])
polygons = lib.top_level()[0].get_polygons(by_spec=True).get((2, 0), [])
kept = [p for p in polygons
        if p[:, 0].max() >= x1 and p[:, 0].min() <= x2 and p[:, 1].max() >= y1 and p[:, 1].min() <= y2]
print(len(kept))
PY

printf "%-16s %9s %9s %11s %11s %9s %9s %8s %8s\n" layout tarvex_s tarvex_MB klayout_s klayout_MB gdspy_s gdspy_MB wall/KL RSS/KL
largest=
for size in $sizes; do
    generate "$build" "$data/bench$size.gds" "$size"
    library="$data/bench$size.pydb"
    [ -d "$library" ] || "$build/tools/tarvex-batch" convert "$data/bench$size.gds" "$library" > /dev/null
    largest=$library
    window=$(PYTHONPATH="$build/python" "$python" "$script/window.py" "$library")
    t_s=() t_kb=() k_s=() k_kb=() g_s=() g_kb=()
    for ((run = 0; run < runs; ++run)); do
        # shellcheck disable=SC2086
        read -r s kb < <(PYTHONPATH="$build/python" measure "$python" "$script/tarvex_window.py" "$library" $window)
        t_s+=("$s") t_kb+=("$kb")
        if command -v klayout > /dev/null; then
            read -r s kb < <(measure klayout -b -r "$script/klayout_window.py" -rd "path=$data/bench$size.gds" \
                -rd "window=$window")
            k_s+=("$s") k_kb+=("$kb")
        fi
        if "$python" -c "import gdspy" 2> /dev/null && [ "$size" = 100 ]; then
            # shellcheck disable=SC2086
            read -r s kb < <(measure "$python" "$script/gdspy_window.py" "$data/bench$size.gds" $window)
            g_s+=("$s") g_kb+=("$kb")
        fi
    done
    tarvex_s=$(printf "%s\n" "${t_s[@]}" | median) tarvex_kb=$(printf "%s\n" "${t_kb[@]}" | median)
    klayout_s=- klayout_kb=- gdspy_s=- gdspy_kb=- wall=- rss=-
    if [ ${#k_s[@]} -gt 0 ]; then
        klayout_s=$(printf "%s\n" "${k_s[@]}" | median) klayout_kb=$(printf "%s\n" "${k_kb[@]}" | median)
        wall=$(echo "scale=4; $tarvex_s / $klayout_s" | bc) rss=$(echo "scale=4; $tarvex_kb / $klayout_kb" | bc)
    fi
    if [ ${#g_s[@]} -gt 0 ]; then
        gdspy_s=$(printf "%s\n" "${g_s[@]}" | median) gdspy_kb=$(printf "%s\n" "${g_kb[@]}" | median)
    fi
    printf "%-16s %9s %9s %11s %11s %9s %9s %8s %8s\n" "bench$size" "$tarvex_s" "$(mb "$tarvex_kb")" "$klayout_s" \
        "$([ "$klayout_kb" = - ] && echo - || mb "$klayout_kb")" "$gdspy_s" \
        "$([ "$gdspy_kb" = - ] && echo - || mb "$gdspy_kb")" "$wall" "$rss"
    row "Python module" "bench$size, window of 1/100 on 2/0: wall" "$tarvex_s" "$klayout_s" s 0.05
    row "Python module" "bench$size, window of 1/100 on 2/0: peak RSS" "$(mb "$tarvex_kb")" \
        "$([ "$klayout_kb" = - ] && echo - || mb "$klayout_kb")" MB 0.1
done

read -r polygons rate < <(PYTHONPATH="$build/python" "$python" "$script/tarvex_layer.py" "$largest")
start=$(date +%s.%N)
"$build/tools/tarvex-batch" extract "$largest" "$script/layer.oas" --flatten --layers 2/0 > /dev/null
extract_rate=$(echo "$polygons / ($(date +%s.%N) - $start)" | bc)
printf "whole layer 2/0 of %s: %d polygons, shapes() %.0f polygons/s, extract --flatten %s polygons/s\n" \
    "$(basename "$largest")" "$polygons" "$rate" "$extract_rate"
