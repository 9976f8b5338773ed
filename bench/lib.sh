# Helpers shared by the benchmark scripts (sourced).

# Prints "<seconds> <peak KB>" of one run of the command (output discarded).
measure() {
    local timing
    timing=$(mktemp)
    /usr/bin/time -f "%e %M" -o "$timing" "$@" > /dev/null 2>&1 || true
    tail -1 "$timing"
    rm -f "$timing"
}

# The median of the numbers on standard input ("-" when there are none).
median() { sort -g | awk '{v[NR] = $1} END {print NR ? v[int((NR + 1) / 2)] : "-"}'; }

# row SECTION WHAT OURS PEER UNIT [TARGET]
# One row of bench/run's results table, appended to $TARVEX_BENCH_ROWS when
# bench/run collects them: both figures, their ratio ours/peer and whether
# it is within the target (at most TARGET). A peer figure of "-" means the
# peer is not installed: the row says so instead of a ratio.
row() {
    [ -n "${TARVEX_BENCH_ROWS:-}" ] || return 0
    local section=$1 what=$2 ours=$3 peer=$4 unit=$5 target=${6:--} ratio=- met=-
    if [ "$peer" = - ]; then
        peer=missing
    elif [ "$ours" != - ] && [ "$(echo "$peer > 0" | bc)" = 1 ]; then
        ratio=$(echo "scale=3; $ours / $peer" | bc | sed 's/^\./0./')
        if [ "$target" != - ]; then
            met=$([ "$(echo "$ratio <= $target" | bc)" = 1 ] && echo met || echo missed)
        fi
    fi
    printf "%s|%s|%s|%s|%s|%s|%s|%s\n" "$section" "$what" "$ours" "$peer" "$unit" "$ratio" "$target" "$met" \
        >> "$TARVEX_BENCH_ROWS"
}

# generate BUILD_DIR FILE GDS_GEN_ARGS...
# Makes a benchmark layout once: gds_gen writes beside FILE and the finished
# file is renamed into place, so an interrupted run leaves no partial layout
# for the next run to measure.
generate() {
    local build=$1 file=$2
    shift 2
    [ -f "$file" ] && return 0
    "$build/bench/gds_gen" "$file.part" "$@" && mv "$file.part" "$file"
}

# Kilobytes as megabytes with one decimal.
mb() { echo "scale=1; $1 / 1024" | bc | sed 's/^\./0./'; }
