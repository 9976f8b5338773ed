#!/bin/bash
# Export benchmark: tarvex-batch export of libraries converted from the
# generator's 100 MB and 1 GB GDSII files, to GDSII and to OASIS, against
# KLayout writing the same layout (loaded first; the write alone timed, with
# its default options, and OASIS with CBLOCKs for the size). Then
# tarvex-batch optimize on the 100 MB library, whose flat cell is 2 mm wide.
# Data files are made once into $TARVEX_BENCH_DATA and kept.
#
#   bench/export_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
data=${TARVEX_BENCH_DATA:-/tmp/tarvex-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"

write_script="$work/write.py"
cat > "$write_script" <<'PY'
import time
import pya
layout = pya.Layout()
layout.read(file)
options = pya.SaveLayoutOptions()
options.format = fmt
options.oasis_write_cblocks = cblocks == "1"
start = time.time()
layout.write(out, options)
print("%.2f" % (time.time() - start))
PY

# Bytes as megabytes.
mbytes() { echo "scale=1; $1/1000000" | bc | sed "s/^\./0./"; }

printf "%-12s %-7s %10s %10s %10s %12s %12s\n" layout format tarvex_s tarvex_MB klayout_s tarvex_MB_file klayout_MB_file
for size in 100 $([ "${TARVEX_BENCH_QUICK:-0}" = 1 ] || echo 1000); do
    gds="$data/bench$size.gds"
    generate "$build" "$gds" "$size"
    lib="$work/bench$size.db"
    "$build/tools/tarvex-batch" convert "$gds" "$lib" > /dev/null
    for format in gds oas; do
        read -r t_s t_kb < <(measure "$build/tools/tarvex-batch" export "$lib" "$work/out.$format")
        ours=$(stat -c %s "$work/out.$format")
        k_s=-; theirs=-
        if command -v klayout > /dev/null; then
            name=$([ $format = gds ] && echo GDS2 || echo OASIS)
            k_s=$(klayout -b -r "$write_script" -rd "file=$gds" -rd "out=$work/k.$format" -rd "fmt=$name" -rd cblocks=0 | tail -1)
            theirs=$(mbytes "$(stat -c %s "$work/k.$format")")
        fi
        printf "%-12s %-7s %10s %10.1f %10s %12s %12s\n" "bench$size" "$format" "$t_s" "$(echo "$t_kb/1024" | bc -l)" \
            "$k_s" "$(mbytes "$ours")" "$theirs"
        row "Export vs KLayout write" "bench$size $format wall" "$t_s" "$k_s" s 1.0
        row "Export vs KLayout write" "bench$size $format size" "$(mbytes "$ours")" "$theirs" MB \
            "$([ $format = oas ] && echo 1.5 || echo -)"
        rm -f "$work/out.$format" "$work/k.$format"
    done
    if command -v klayout > /dev/null; then
        klayout -b -r "$write_script" -rd "file=$gds" -rd "out=$work/kc.oas" -rd fmt=OASIS -rd cblocks=1 > /dev/null
        echo "bench$size KLayout OASIS with CBLOCKs: $(mbytes "$(stat -c %s "$work/kc.oas")") MB"
        rm -f "$work/kc.oas"
    fi
    if [ "$size" = 100 ]; then
        read -r o_s o_kb < <(measure "$build/tools/tarvex-batch" optimize "$lib")
        echo "bench$size optimize: $o_s s, $(echo "$o_kb/1024" | bc) MB peak"
    fi
    rm -rf "$lib"
done
