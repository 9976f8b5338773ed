#!/bin/bash
# Comparison benchmark: tarvex-batch xor of two GDSII files (both converted
# first, as the command does) against KLayout loading both and computing,
# per layer, Region ^ Region of the top cells, in deep (hierarchical) mode
# and, for the 100 MB files, flat; the faster KLayout mode counts. Both use
# every core. The pairs come from gds_gen: the 100 MB and 1 GB hierarchies
# against their eco variant (two standard cells and one routing box
# changed), and the 100 MB hierarchy against its seed variant (every shape
# moved: nothing in common). Medians of $TARVEX_BENCH_RUNS runs (default 3).
#
# TARVEX_BENCH_QUICK=1 keeps to the 100 MB pairs.
#
#   bench/xor_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
data=${TARVEX_BENCH_DATA:-/tmp/tarvex-bench}
runs=${TARVEX_BENCH_RUNS:-3}
quick=${TARVEX_BENCH_QUICK:-0}
threads=$(nproc)
mkdir -p "$data"

generate "$build" "$data/bench100.gds" 100
generate "$build" "$data/bench100.eco.gds" 100 hier eco 1
generate "$build" "$data/bench100.seed.gds" 100 hier seed 7
pairs="bench100.gds:bench100.eco.gds bench100.gds:bench100.seed.gds"
if [ "$quick" != 1 ]; then
    generate "$build" "$data/bench1000.gds" 1000
    generate "$build" "$data/bench1000.eco.gds" 1000 hier eco 1
    pairs="$pairs bench1000.gds:bench1000.eco.gds"
fi

script=$(mktemp --suffix=.py)
trap 'rm -f "$script"' EXIT
cat > "$script" <<'PY'
import pya
def load(path):
    layout = pya.Layout()
    layout.read(path)
    return layout
la, lb = load(a), load(b)
ta, tb = la.top_cell(), lb.top_cell()
dss = None
if mode == "deep":
    dss = pya.DeepShapeStore()
    dss.threads = int(threads)
keys = set()
for layout in (la, lb):
    for li in layout.layer_indexes():
        info = layout.get_info(li)
        keys.add((info.layer, info.datatype))
for (layer, datatype) in sorted(keys):
    regions = []
    for layout, top in ((la, ta), (lb, tb)):
        li = layout.find_layer(layer, datatype)
        if li is None:
            regions.append(pya.Region())
        elif dss is not None:
            regions.append(pya.Region(top.begin_shapes_rec(li), dss))
        else:
            regions.append(pya.Region(top.begin_shapes_rec(li)))
    d = regions[0] ^ regions[1]
    print("%d/%d polygons %d area %d" % (layer, datatype, d.count(), d.area()))
PY

printf "%-34s %9s %9s %11s %11s %9s %9s %8s %8s\n" pair tarvex_s tarvex_MB klayout_s klayout_MB kl_mode 1thread_s wall/KL RSS/KL
for pair in $pairs; do
    a=$data/${pair%%:*} b=$data/${pair##*:}
    t_s=() t_kb=() one_s=()
    for ((run = 0; run < runs; ++run)); do
        read -r s kb < <(measure "$build/tools/tarvex-batch" xor "$a" "$b" --threads "$threads")
        t_s+=("$s") t_kb+=("$kb")
        read -r s _ < <(measure "$build/tools/tarvex-batch" xor "$a" "$b" --threads 1)
        one_s+=("$s")
    done
    tarvex_s=$(printf "%s\n" "${t_s[@]}" | median) tarvex_kb=$(printf "%s\n" "${t_kb[@]}" | median)
    single_s=$(printf "%s\n" "${one_s[@]}" | median)
    "$build/tools/tarvex-batch" xor "$a" "$b" 2>&1 >/dev/null | tail -1
    klayout_s=- klayout_kb=- kl_mode=-
    if command -v klayout > /dev/null; then
        modes="deep"
        case "$pair" in bench100*) modes="deep flat" ;; esac
        for mode in $modes; do
            k_s=() k_kb=()
            for ((run = 0; run < runs; ++run)); do
                read -r s kb < <(measure klayout -b -r "$script" -rd "a=$a" -rd "b=$b" -rd "mode=$mode" -rd "threads=$threads")
                k_s+=("$s") k_kb+=("$kb")
            done
            s=$(printf "%s\n" "${k_s[@]}" | median) kb=$(printf "%s\n" "${k_kb[@]}" | median)
            if [ "$klayout_s" = - ] || [ "$(echo "$s < $klayout_s" | bc)" = 1 ]; then
                klayout_s=$s klayout_kb=$kb kl_mode=$mode
            fi
        done
    fi
    wall=- rss=-
    if [ "$klayout_s" != - ]; then
        wall=$(echo "scale=3; $tarvex_s / $klayout_s" | bc)
        rss=$(echo "scale=3; $tarvex_kb / $klayout_kb" | bc)
    fi
    printf "%-34s %9s %9s %11s %11s %9s %9s %8s %8s\n" "$pair" "$tarvex_s" "$(mb "$tarvex_kb")" "$klayout_s" \
        "$([ "$klayout_kb" = - ] && echo - || mb "$klayout_kb")" "$kl_mode" "$single_s" "$wall" "$rss"
    case "$pair" in
    *seed*) wall_target=1.0 rss_target=0.25 what="100 MB against an unrelated layout" ;;
    bench1000*) wall_target=0.5 rss_target=0.1 what="1 GB against its ECO" ;;
    *) wall_target=0.5 rss_target=0.1 what="100 MB against its ECO" ;;
    esac
    row "Comparison (xor)" "$what: wall" "$tarvex_s" "$klayout_s" s "$wall_target"
    row "Comparison (xor)" "$what: peak RSS" "$(mb "$tarvex_kb")" \
        "$([ "$klayout_kb" = - ] && echo - || mb "$klayout_kb")" MB "$rss_target"
done
