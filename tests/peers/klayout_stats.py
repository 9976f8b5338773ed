# Per layer of the flattened top cell: polygon count and merged area in
# database units, one line "L/D polygons N area A".
#   klayout -b -r klayout_stats.py -rd file=IN.gds
import pya

layout = pya.Layout()
layout.read(file)
top = layout.top_cell()
for li in layout.layer_indexes():
    info = layout.get_info(li)
    region = pya.Region(top.begin_shapes_rec(li))
    if region.is_empty():
        continue
    print("%d/%d polygons %d area %d" % (info.layer, info.datatype, region.count(), region.merged().area()))
