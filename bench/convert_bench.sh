#!/bin/bash
# Conversion benchmark: tarvex-batch convert against KLayout loading the same
# file (when klayout is installed) and against cat of the warm file. The
# GDSII files come from gds_gen; KLayout writes them again as OASIS, plain
# and with compressed blocks and strict name tables. Data files are made once
# into $TARVEX_BENCH_DATA and kept.
#
#   bench/convert_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build=${1:-build}
data=${TARVEX_BENCH_DATA:-/tmp/tarvex-bench}
mkdir -p "$data"

[ -f "$data/bench100.gds" ] || "$build/bench/gds_gen" "$data/bench100.gds" 100
[ -f "$data/bench1000.gds" ] || "$build/bench/gds_gen" "$data/bench1000.gds" 1000
[ -f "$data/bench100.gds.gz" ] || gzip -1 -c "$data/bench100.gds" > "$data/bench100.gds.gz"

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

files="bench100.gds bench100.gds.gz bench1000.gds"
if command -v klayout > /dev/null; then
    for size in 100 1000; do
        [ -f "$data/bench$size.oas" ] ||
            klayout -b -r "$oasis_script" -rd "file=$data/bench$size.gds" -rd "out=$data/bench$size.oas" -rd cblocks=0
        [ -f "$data/bench$size.cblocks.oas" ] ||
            klayout -b -r "$oasis_script" -rd "file=$data/bench$size.gds" -rd "out=$data/bench$size.cblocks.oas" -rd cblocks=1
    done
    files="$files bench100.oas bench100.cblocks.oas bench1000.oas bench1000.cblocks.oas"
fi

# Prints "<seconds> <peak KB>" of the command.
measure() {
    /usr/bin/time -f "%e %M" -o /tmp/tarvex-bench-time "$@" > /dev/null 2>&1
    cat /tmp/tarvex-bench-time
}

printf "%-22s %10s %10s %10s %12s %10s %10s %10s\n" file MB cat_s tarvex_s tarvex_MB klayout_s klayout_MB lib/file
for name in $files; do
    file="$data/$name"
    cat "$file" > /dev/null
    read -r cat_s _ < <(measure cat "$file")
    rm -rf "$data/$name.db"
    read -r t_s t_kb < <(measure "$build/tools/tarvex-batch" convert "$file" "$data/$name.db")
    k_s=-; k_kb=-
    if command -v klayout > /dev/null; then
        read -r k_s k_kb < <(measure klayout -b -r "$klayout_script" -rd "file=$file")
    fi
    file_bytes=$(stat -c %s "$file")
    lib_bytes=$(du -sb "$data/$name.db" | cut -f1)
    rm -rf "$data/$name.db"
    printf "%-22s %10.1f %10s %10s %12.1f %10s %10s %10.3f\n" "$name" "$(echo "$file_bytes/1000000" | bc -l)" \
        "$cat_s" "$t_s" "$(echo "$t_kb/1024" | bc -l)" "$k_s" \
        "$( [ "$k_kb" = - ] && echo - || echo "$k_kb/1024" | bc)" "$(echo "$lib_bytes/$file_bytes" | bc -l)"
done
