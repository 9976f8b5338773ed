#!/bin/bash
# Extraction benchmark: areas of 1 % and 10 % of the top cell of the
# generator's 1 GB GDSII, converted once, extracted by hierarchy and
# flattened to GDSII with tarvex-batch extract, against KLayout cutting the
# same areas from the loaded layout (Layout.clip plus write; per-layer
# Region & box plus write). KLayout's load is timed apart; its peak RSS is
# that of the whole run. Data files are made once into $TARVEX_BENCH_DATA.
#
#   bench/extract_bench.sh [BUILD_DIR] [SIZE_MB]     (default: build 1000)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
size=${2:-1000}
data=${TARVEX_BENCH_DATA:-/tmp/tarvex-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"
gds="$data/bench$size.gds"
generate "$build" "$gds" "$size"
lib="$work/bench$size.db"
"$build/tools/tarvex-batch" convert "$gds" "$lib" > /dev/null

read -r x0 y0 x1 y1 < <("$build/tools/tarvex-batch" dump "$lib" | awk '$3 == "TOP" && $4 == "bbox" { print $5, $6, $7, $8 }')
# A centred square-ish window of the fraction of the area.
area() {
    awk -v f="$1" -v x0="$x0" -v y0="$y0" -v x1="$x1" -v y1="$y1" 'BEGIN {
        s = sqrt(f); w = (x1 - x0) * s; h = (y1 - y0) * s; cx = (x0 + x1) / 2; cy = (y0 + y1) / 2
        printf "%d %d %d %d\n", cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2 }'
}

cat > "$work/clip.py" <<'PY'
import resource, time
import pya
start = time.time()
layout = pya.Layout()
layout.read(file)
print("load %.2f" % (time.time() - start))
top = layout.top_cell()
for entry in areas.split(";"):
    name, x1, y1, x2, y2 = entry.split(",")
    box = pya.Box(int(x1), int(y1), int(x2), int(y2))
    start = time.time()
    clipped = layout.clip(top.cell_index(), box)
    options = pya.SaveLayoutOptions()
    options.format = "GDS2"
    options.select_cell(clipped)
    layout.write(out + "/k_hier_" + name + ".gds", options)
    hier = time.time() - start
    start = time.time()
    flat = pya.Layout()
    flat.dbu = layout.dbu
    cell = flat.create_cell(top.name)
    clip = pya.Region(box)
    for li in layout.layer_indexes():
        info = layout.get_info(li)
        cell.shapes(flat.layer(info)).insert(pya.Region(top.begin_shapes_rec(li)) & clip)
    flat.write(out + "/k_flat_" + name + ".gds")
    print("%s hier %.2f flat %.2f" % (name, hier, time.time() - start))
print("rss %d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
PY

areas=""
for pct in 1 10; do
    read -r a b c d < <(area "0.$(printf %02d "$pct")")
    areas="$areas${areas:+;}p$pct,$a,$b,$c,$d"
done
declare -A k_hier k_flat
k_load=- k_rss=-
if command -v klayout > /dev/null; then
    while read -r word rest; do
        case $word in
        load) k_load=$rest ;;
        rss) k_rss=$((rest / 1024)) ;;
        p*) read -r _ h _ f <<< "$rest"; k_hier[$word]=$h; k_flat[$word]=$f ;;
        esac
    done < <(klayout -b -r "$work/clip.py" -rd "file=$gds" -rd "out=$work" -rd "areas=$areas")
fi
echo "KLayout load: $k_load s, peak RSS of the whole run: $k_rss MB"
printf "%-6s %-5s %10s %10s %10s %8s\n" area kind tarvex_s tarvex_MB klayout_s ratio
IFS=';' read -r -a entries <<< "$areas"
for entry in "${entries[@]}"; do
    IFS=',' read -r name a b c d <<< "$entry"
    for kind in hier flat; do
        flag=$([ $kind = flat ] && echo --flatten || true)
        read -r t_s t_kb < <(measure "$build/tools/tarvex-batch" extract "$lib" "$work/t_$kind.gds" --area "$a" "$b" "$c" "$d" --dbu $flag)
        if [ $kind = hier ]; then k=${k_hier[$name]:--}; else k=${k_flat[$name]:--}; fi
        ratio=-
        [ "$k" != - ] && ratio=$(echo "scale=2; $t_s / $k" | bc)
        printf "%-6s %-5s %10s %10.1f %10s %8s\n" "$name" "$kind" "$t_s" "$(echo "$t_kb/1024" | bc -l)" "$k" "$ratio"
    done
done
