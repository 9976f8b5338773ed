#!/bin/bash
# Conversion benchmark: tarvex-batch convert against KLayout loading the same
# file (when klayout is installed), against a walk of the file's records that
# decodes nothing (GDSII only) and against cat of the warm file. The GDSII
# files come from gds_gen: 100 MB and 1 GB hierarchies of standard cells, a
# 300 MB flat cell of distinct shapes (mostly boxes), a 315 MB one with a
# tenth of its bytes in polygons of up to 4,000 vertices and a 1 GB routed
# chip; KLayout writes them again as OASIS, plain and (the hierarchies) with
# compressed blocks and strict name tables. Data files are made once into $TARVEX_BENCH_DATA and
# kept. Each figure is the median of $TARVEX_BENCH_RUNS runs (default 3),
# the tools taking turns.
#
# TARVEX_BENCH_QUICK=1 keeps to the 100 MB files.
#
#   bench/convert_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
data=${TARVEX_BENCH_DATA:-/tmp/tarvex-bench}
runs=${TARVEX_BENCH_RUNS:-3}
quick=${TARVEX_BENCH_QUICK:-0}
mkdir -p "$data"

generated="bench100 bench1000 flat300 flatpoly315 chip1000"
[ "$quick" = 1 ] && generated="bench100"
for name in $generated; do
    case $name in
    bench100) args="100" ;; bench1000) args="1000" ;; flat300) args="300 flat" ;; flatpoly315) args="315 flatpoly" ;; chip1000) args="1000 chip" ;;
    esac
    # shellcheck disable=SC2086
    generate "$build" "$data/$name.gds" $args
done
[ -f "$data/bench100.gds.gz" ] ||
    { gzip -1 -c "$data/bench100.gds" > "$data/bench100.gds.gz.part" && mv "$data/bench100.gds.gz.part" "$data/bench100.gds.gz"; }

klayout_script=$(mktemp --suffix=.py)
oasis_script=$(mktemp --suffix=.py)
trap 'rm -f "$klayout_script" "$oasis_script"' EXIT
cat > "$klayout_script" <<'PY'
import pya
layout = pya.Layout()
layout.read(file)
PY
cat > "$oasis_script" <<'PY'
import pya
layout = pya.Layout()
layout.read(file)
options = pya.SaveLayoutOptions()
options.format = "OASIS"
options.oasis_write_cblocks = cblocks == "1"
options.oasis_strict_mode = cblocks == "1"
layout.write(out, options)
PY

files="bench100.gds bench100.gds.gz"
for name in $generated; do [ "$name" = bench100 ] || files="$files $name.gds"; done
# oasis NAME OUT CBLOCKS: KLayout's OASIS of NAME.gds, made once and renamed
# into place when complete.
oasis() {
    [ -f "$data/$2" ] ||
        { klayout -b -r "$oasis_script" -rd "file=$data/$1.gds" -rd "out=$data/$2.part" -rd "cblocks=$3" &&
            mv "$data/$2.part" "$data/$2"; }
    files="$files $2"
}
if command -v klayout > /dev/null; then
    for name in $generated; do oasis "$name" "$name.oas" 0; done
    for name in bench100 $([ "$quick" = 1 ] || echo bench1000); do oasis "$name" "$name.cblocks.oas" 1; done
fi


printf "%-22s %8s %7s %7s %9s %10s %10s %11s %8s %8s %8s\n" file MB cat_s walk_s tarvex_s tarvex_MB klayout_s klayout_MB \
    wall/KL RSS/KL lib/file
for name in $files; do
    file="$data/$name"
    cat "$file" > /dev/null
    read -r cat_s _ < <(measure cat "$file")
    walk_s=-
    case "$name" in *.gds | *.gds.gz) read -r walk_s _ < <(measure "$build/bench/gds_walk" "$file") ;; esac
    t_s=() t_kb=() k_s=() k_kb=()
    for ((run = 0; run < runs; ++run)); do
        rm -rf "$data/$name.db"
        read -r s kb < <(measure "$build/tools/tarvex-batch" convert "$file" "$data/$name.db")
        t_s+=("$s") t_kb+=("$kb")
        if command -v klayout > /dev/null; then
            read -r s kb < <(measure klayout -b -r "$klayout_script" -rd "file=$file")
            k_s+=("$s") k_kb+=("$kb")
        fi
    done
    file_bytes=$(stat -c %s "$file")
    lib_bytes=$(du -sb "$data/$name.db" | cut -f1)
    rm -rf "$data/$name.db"
    ts=$(printf "%s\n" "${t_s[@]}" | median) tkb=$(printf "%s\n" "${t_kb[@]}" | median)
    ks=- kmb=- wall=- rss=-
    if [ ${#k_s[@]} -gt 0 ]; then
        ks=$(printf "%s\n" "${k_s[@]}" | median) kkb=$(printf "%s\n" "${k_kb[@]}" | median)
        kmb=$(echo "$kkb/1024" | bc)
        wall=$(echo "scale=2; $ts/$ks" | bc) rss=$(echo "scale=2; $tkb/$kkb" | bc)
    fi
    printf "%-22s %8.1f %7s %7s %9s %10.1f %10s %11s %8s %8s %8.3f\n" "$name" "$(echo "$file_bytes/1000000" | bc -l)" \
        "$cat_s" "$walk_s" "$ts" "$(echo "$tkb/1024" | bc -l)" "$ks" "$kmb" "$wall" "$rss" \
        "$(echo "$lib_bytes/$file_bytes" | bc -l)"
    case $name in
    *.oas) section="OASIS conversion vs KLayout load" rss_target=0.99 ;;
    *) section="GDSII conversion vs KLayout load" rss_target=0.25 ;;
    esac
    # A flat cell is where the structure writer's sorting shows.
    case $name in flat*.gds) wall_target=0.5 ;; *) wall_target=1.0 ;; esac
    row "$section" "$name wall" "$ts" "$ks" s "$wall_target"
    row "$section" "$name peak RSS" "$(mb "$tkb")" "$([ "$ks" = - ] && echo - || mb "$kkb")" MB "$rss_target"
done
