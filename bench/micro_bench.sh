#!/bin/bash
# The library benchmarks against their peers, as rows of bench/run's table:
# BIO reads against read() into a buffer (bio_bench), the union of 1,000,000
# rectangles against Boost.Polygon (boolean_bench) and DSTree window queries
# against Boost.Geometry's R-tree (dstree_bench, 1 and 10 million boxes).
# The last two are built only where Boost is installed; their rows then say
# the peer is missing. TARVEX_BENCH_QUICK=1 reads 256 MB instead of 1 GB and
# queries 1 million boxes only.
#
#   bench/micro_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-build}
quick=${TARVEX_BENCH_QUICK:-0}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$build/bench/bio_bench" "$([ "$quick" = 1 ] && echo 256 || echo 1024)" | tee "$out"
raw=$(awk -F: '/^read\(\) 64 KiB/ {print $2}' "$out" | awk '{print $1}')
words=$(awk -F: '/^BIO Read\(unsigned/ {print $2}' "$out" | awk '{print $1}')
raw_chained=$(awk -F: '/^read\(\) of chained/ {print $2}' "$out" | awk '{print $1}')
chained=$(awk -F: '/^BIO ReadCInt/ {print $2}' "$out" | awk '{print $1}')
row "BIO reads vs read() into a buffer" "4-byte values, whole file" "$words" "$raw" s
row "BIO reads vs read() into a buffer" "chained integers decoded, whole file" "$chained" "$raw_chained" s

if [ -x "$build/bench/boolean_bench" ]; then
    "$build/bench/boolean_bench" | tee "$out"
    # Medians of the three runs of each.
    figure() { awk -v who="$1" -v f="$2" '$1 == "rectangles" && $2 == "n=1000000" && $3 == who {print $f}' "$out" | median; }
    row "Boolean union of 1,000,000 rectangles vs Boost.Polygon" "wall" "$(figure Tarvex 4)" "$(figure Boost.Polygon 4)" s 1.0
    row "Boolean union of 1,000,000 rectangles vs Boost.Polygon" "added peak memory" "$(figure Tarvex 8)" \
        "$(figure Boost.Polygon 8)" MB
else
    echo "boolean_bench not built (Boost missing)"
    row "Boolean union of 1,000,000 rectangles vs Boost.Polygon" "wall" - - s 1.0
fi

if [ -x "$build/bench/dstree_bench" ]; then
    # shellcheck disable=SC2046
    "$build/bench/dstree_bench" 1000000 $([ "$quick" = 1 ] || echo 10000000) | tee "$out"
    awk '/^== / {n = $2} /^query/ {print n, $2, $4, $10}' "$out" | while read -r n window ours peer; do
        row "DSTree window queries vs Boost.Geometry R-tree" "$n boxes, $window per window, 10,000 queries" \
            "$ours" "$peer" s 1.5
    done
else
    echo "dstree_bench not built (Boost missing)"
    row "DSTree window queries vs Boost.Geometry R-tree" "queries" - - s 1.5
fi
