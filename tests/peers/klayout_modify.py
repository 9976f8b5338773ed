# Writes a changed copy of a layout, as an engineering change leaves one:
# in every cell, of the boxes, polygons and paths in KLayout's order, every
# 11th is deleted, every 7th moved by (37, -23) and every 13th gains a box
# of 50 x 30 units beside its corner. Texts and placements stay.
#   klayout -b -r klayout_modify.py -rd file=IN -rd out=OUT
import pya

layout = pya.Layout()
layout.read(file)
n = 0
for cell in layout.each_cell():
    for li in layout.layer_indexes():
        shapes = cell.shapes(li)
        items = [s for s in shapes.each() if s.is_box() or s.is_polygon() or s.is_path() or s.is_simple_polygon()]
        for s in items:
            n += 1
            if n % 11 == 0:
                shapes.erase(s)
            elif n % 7 == 0:
                s.transform(pya.Trans(pya.Vector(37, -23)))
            elif n % 13 == 0:
                box = s.bbox()
                shapes.insert(pya.Box(box.left - 60, box.bottom, box.left - 10, box.bottom + 30))
layout.write(out)
