# Checks extracted areas against KLayout's reading of the original. For each
# check, per layer of the original's cell, the region under the box
# (flattened) is compared with what the extracted file holds, one line
# "FILE L/D xor AREA thick AREA outside N", where thick is the XOR shrunk
# by one unit (rounding leaves nothing) and outside counts extracted
# polygons wholly outside the box; then "FILE ghosts N", references to
# cells the file does not define, and for hierarchical files "FILE
# placements outside N".
#   klayout -b -r klayout_area_check.py -rd a=ORIGINAL -rd cell=NAME
#       -rd checks="X1,Y1,X2,Y2 FILE MODE;..."  (database units)
# MODE: flat; hier (whole shapes reaching into the box, child cells shared
# by placements: only the cell's own shapes and placements are counted
# outside); L/D (polygon text of that one layer).
import pya

la = pya.Layout()
la.read(a)
top = la.cell(cell)


def original(clip, layer, datatype):
    li = la.find_layer(layer, datatype)
    if li is None:
        return pya.Region()
    return pya.Region(top.begin_shapes_rec(li)) & clip


def report(name, clip, hierarchical, key, mine, theirs, counted):
    counted.merged_semantics = False
    outside = counted.outside(clip).count()
    counted.merged_semantics = True
    difference = ((mine & clip) if hierarchical else mine) ^ theirs
    print("%s %d/%d xor %d thick %d outside %d"
          % (name, key[0], key[1], difference.area(), difference.sized(-1).area(), outside))


def polygon_text(path):
    words = open(path).read().split()
    region = pya.Region()
    at = 0
    while at < len(words):
        n = int(words[at])
        region.insert(pya.Polygon([pya.Point(int(words[at + 1 + 2 * k]), int(words[at + 2 + 2 * k]))
                                   for k in range(n)]))
        at += 1 + 2 * n
    return region


for check in checks.split(";"):
    area, path, mode = check.split(" ")
    x1, y1, x2, y2 = [int(v) for v in area.split(",")]
    clip = pya.Region(pya.Box(x1, y1, x2, y2))
    name = path.split("/")[-1] + "@" + area
    if "/" in mode:
        key = tuple(int(v) for v in mode.split("/"))
        mine = polygon_text(path)
        report(name, clip, False, key, mine, original(clip, key[0], key[1]), mine)
        print("%s ghosts 0" % name)
        continue
    hierarchical = mode == "hier"
    lb = pya.Layout()
    lb.read(path)
    other = lb.cell(cell)
    keys = set()
    for layout in (la, lb):
        for li in layout.layer_indexes():
            info = layout.get_info(li)
            keys.add((info.layer, info.datatype))
    for key in sorted(keys):
        mine, own = pya.Region(), pya.Region()
        li = lb.find_layer(key[0], key[1])
        if li is not None and other is not None:
            mine = pya.Region(other.begin_shapes_rec(li))
            own = pya.Region(other.shapes(li))
        report(name, clip, hierarchical, key, mine, original(clip, key[0], key[1]) if other else pya.Region(),
               own if hierarchical else mine)
    if hierarchical and other is not None:
        missing = 0
        for inst in other.each_inst():
            child = lb.cell(inst.cell_index).bbox()
            for element in inst.cell_inst.each_cplx_trans():
                if not child.transformed(element).overlaps(clip.bbox()):
                    missing += 1
        print("%s placements outside %d" % (name, missing))
    print("%s ghosts %d" % (name, sum(1 for c in lb.each_cell() if c.is_ghost_cell())))
