# Compares two layout files as KLayout reads them: for every top cell of the
# first that holds anything (the second must have one of the same name) and
# every layer, the area of the XOR of the flattened regions, one line
# "CELL L/D xor AREA thick AREA" (the second: of the XOR shrunk by one
# unit; with -rd angles=1 followed by "slanted N", how many polygons of the
# XOR have edges that are not axis-parallel); then "texts A B" with the
# flattened text counts.
# Reader warnings go to standard error, those of the second file after the
# line "reading b".
#   klayout -b -r klayout_xor.py -rd a=FILE -rd b=FILE [-rd strict=0|1] [-rd angles=1]
import sys

import pya


def load(path):
    layout = pya.Layout()
    options = pya.LoadLayoutOptions()
    options.gds2_allow_multi_xy_records = False
    options.gds2_allow_big_records = True
    if "strict" in globals() and path == b:
        options.oasis_expect_strict_mode = int(strict)
    layout.read(path, options)
    return layout


la = load(a)
sys.stderr.write("reading b\n")
sys.stderr.flush()
lb = load(b)
if abs(la.dbu - lb.dbu) > 1e-12:
    print("dbu %g %g" % (la.dbu, lb.dbu))
texts = [0, 0]
for top in la.top_cells():
    if top.bbox().empty():
        continue  # nothing to write, nothing written
    other = lb.cell(top.name)
    if other is None:
        print("missing %s" % top.name)
        continue
    infos = set()
    for layout in (la, lb):
        for li in layout.layer_indexes():
            info = layout.get_info(li)
            infos.add((info.layer, info.datatype))
    for (layer, datatype) in sorted(infos):
        regions = []
        for k, (layout, cell) in enumerate(((la, top), (lb, other))):
            li = layout.find_layer(layer, datatype)
            region = pya.Region()
            if li is not None:
                region = pya.Region(cell.begin_shapes_rec(li))
                shapes = cell.begin_shapes_rec(li)
                shapes.shape_flags = pya.Shapes.STexts
                while not shapes.at_end():
                    texts[k] += 1
                    shapes.next()
            regions.append(region)
        difference = regions[0] ^ regions[1]
        # What is left of the difference once shrunk by one unit: rounding
        # to the grid leaves nothing.
        line = "%s %d/%d xor %d thick %d" % (top.name, layer, datatype, difference.area(), difference.sized(-1).area())
        if "angles" in globals() and int(angles):
            line += " slanted %d" % sum(1 for p in difference.each() if not p.is_rectilinear())
        print(line)
print("texts %d %d" % (texts[0], texts[1]))
