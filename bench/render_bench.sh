#!/bin/bash
# Drawing benchmark: reopening a converted library and drawing the first
# picture of its top cell (tarvex-batch render, whole view, default
# settings) against KLayout loading the GDSII file and saving an image of
# the same view (a standalone pya.LayoutView: load_layout, max_hier,
# zoom_fit, save_image), whole processes, 3 alternating runs, medians of wall
# time and peak memory. Then the redraw of a window of 1/100 of the area
# after the whole view (render_bench in-process; KLayout times zoom_box and
# save_image in its script), the whole view with map drawing (cell size
# limit 0), and the GUI's Load command to the end of its first drawing
# (Xvfb). Before those, every level drawn (cell size limit 0), whole
# processes, without a memory budget and with one of 256 MB, against the
# KLayout figures of the first picture (which draws every level). Data as
# bench/convert_bench.sh makes it, converted once.
#
#   bench/render_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$(cd "${1:-build}" && pwd)
data=${TARVEX_BENCH_DATA:-/tmp/tarvex-bench}
mkdir -p "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=1600x1000

cat > "$work/klayout.py" <<'PY'
import pya, time
view = pya.LayoutView()
view.load_layout(file, True)
view.max_hier()
view.zoom_fit()
view.save_image(out, 1600, 1000)
if zoom == "1":
    box = view.box()
    w, h, c = box.width() / 10.0, box.height() / 10.0, box.center()
    start = time.time()
    view.zoom_box(pya.DBox(c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2))
    view.save_image(out, 1600, 1000)
    print("zoomed %.3f" % (time.time() - start))
PY

for n in 100 $([ "${TARVEX_BENCH_QUICK:-0}" = 1 ] || echo 1000); do
    gds="$data/bench$n.gds"
    lib="$data/bench$n.lib"
    generate "$build" "$gds" "$n"
    [ -f "$lib/info" ] || { rm -rf "$lib"; "$build/tools/tarvex-batch" convert "$gds" "$lib" > /dev/null; }
    cat "$gds" > /dev/null
    : > "$work/first"
    for run in 1 2 3; do
        read -r t_s t_kb < <(measure env -u DISPLAY "$build/tools/tarvex-batch" render "$lib" --size $size \
                                     --out "$work/tarvex.png")
        k_s=-; k_kb=-
        if command -v klayout > /dev/null; then
            read -r k_s k_kb < <(measure env -u DISPLAY klayout -b -r "$work/klayout.py" -rd "file=$gds" \
                                         -rd "out=$work/klayout.png" -rd zoom=0)
        fi
        echo "bench$n first picture run $run: tarvex $t_s s $((t_kb / 1024)) MB, klayout $k_s s $([ "$k_kb" = - ] && echo - || echo $((k_kb / 1024))) MB"
        echo "$t_s $t_kb $k_s $k_kb" >> "$work/first"
    done
    t_s=$(cut -d' ' -f1 "$work/first" | median); t_kb=$(cut -d' ' -f2 "$work/first" | median)
    k_s=$(cut -d' ' -f3 "$work/first" | median); k_kb=$(cut -d' ' -f4 "$work/first" | median)
    row "Reopen to first picture vs KLayout load and image" "bench$n wall" "$t_s" "$k_s" s 0.1
    row "Reopen to first picture vs KLayout load and image" "bench$n peak RSS" "$(mb "$t_kb")" \
        "$([ "$k_kb" = - ] && echo - || mb "$k_kb")" MB
    if [ "$k_s" != - ]; then
        echo "bench$n first picture median: tarvex $t_s s / KLayout $k_s s = $(echo "scale=3; $t_s/$k_s" | bc)," \
             "peak memory $((t_kb / 1024)) / $((k_kb / 1024)) MB = $(echo "scale=3; $t_kb/$k_kb" | bc)"
    fi

    # Every level drawn, whole processes.
    for budget in 0 256; do
        : > "$work/full"
        for run in 1 2 3; do
            measure env -u DISPLAY "$build/tools/tarvex-batch" $([ $budget = 0 ] || echo --memory-mb $budget) \
                render "$lib" --size $size --cell-size 0 --out "$work/full.png" >> "$work/full"
        done
        f_s=$(cut -d' ' -f1 "$work/full" | median); f_kb=$(cut -d' ' -f2 "$work/full" | median)
        what=$([ $budget = 0 ] && echo "bench$n" || echo "bench$n, $budget MB memory budget")
        row "Every level drawn vs KLayout load and full render" "$what wall" "$f_s" "$k_s" s 0.5
        row "Every level drawn vs KLayout load and full render" "$what peak RSS" "$(mb "$f_kb")" \
            "$([ "$k_kb" = - ] && echo - || mb "$k_kb")" MB 0.25
        echo "$what every level drawn median: $f_s s, peak $((f_kb / 1024)) MB"
    done

    "$build/bench/render_bench" "$lib" $size 2> "$work/render" > /dev/null
    z_t=$(awk '/^whole/ {print $4}' "$work/render"); map_t=$(awk '/^whole/ {print $NF}' "$work/render")
    z_k=-
    if command -v klayout > /dev/null; then
        : > "$work/zk"
        for run in 1 2 3; do
            env -u DISPLAY klayout -b -r "$work/klayout.py" -rd "file=$gds" -rd "out=$work/klayout.png" -rd zoom=1 |
                awk '/^zoomed/ {print $2}' >> "$work/zk"
        done
        z_k=$(median < "$work/zk")
    fi
    row "Zoomed redraw (1/100 of the area) vs KLayout" "bench$n wall" "$z_t" "$z_k" s 1.0
    echo "bench$n zoomed redraw (1/100 of the area) median: tarvex $z_t s, KLayout $z_k s" \
         "$([ "$z_k" = - ] || echo "= $(echo "scale=3; $z_t/$z_k" | bc)")"
    echo "bench$n whole view with map drawing: $map_t s"
    # The fills' cost: the same views with every layer solid (the peer
    # column), medians of three in-process drawings.
    read -r f_whole f_whole_solid f_zoomed f_zoomed_solid f_map f_map_solid < \
        <(awk '/^fills/ {print $3, $5, $7, $9, $11, $13}' "$work/render")
    row "Fill patterns against solid fills (same views, in-process)" "bench$n whole view" "$f_whole" "$f_whole_solid" s
    row "Fill patterns against solid fills (same views, in-process)" "bench$n zoomed 1/100" "$f_zoomed" "$f_zoomed_solid" s
    row "Fill patterns against solid fills (same views, in-process)" "bench$n map drawing" "$f_map" "$f_map_solid" s
    echo "bench$n fills: whole view $f_whole s (solid $f_whole_solid s), zoomed $f_zoomed s (solid $f_zoomed_solid s)," \
         "map drawing $f_map s (solid $f_map_solid s)"
    if command -v xvfb-run > /dev/null; then
        for run in 1 2 3; do
            xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bench/gui_bench" draw "$lib" 2>&1 > /dev/null |
                awk '/^draw/ {print $2}'
        done | median | xargs echo "bench$n GUI Load to the end of the first drawing, median s:"
    fi
done
