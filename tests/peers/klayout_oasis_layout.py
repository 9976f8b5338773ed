# Writes a layout with KLayout's OASIS writer: placements turned, mirrored
# and magnified, regular and irregular arrays (one wider than 32767
# columns), repeated boxes and polygons that the writer turns into OASIS
# repetitions, 45-degree polygons, paths and texts. Everything lies on
# whole database units, so the merged areas of two readers agree exactly.
#   klayout -b -r klayout_oasis_layout.py -rd out=OUT.oas -rd level=N -rd cblocks=0|1 -rd strict=0|1
import pya

layout = pya.Layout()
layout.dbu = 0.001
l1 = layout.layer(1, 0)
l2 = layout.layer(2, 1)
l3 = layout.layer(3, 0)
l10 = layout.layer(10, 0)

leaf = layout.create_cell("LEAF")
leaf.shapes(l1).insert(pya.Box(0, 0, 2000, 1000))
leaf.shapes(l2).insert(pya.Polygon([pya.Point(0, 0), pya.Point(3000, 0), pya.Point(3000, 3000), pya.Point(2000, 3000),
                                    pya.Point(2000, 1000), pya.Point(0, 1000)]))
leaf.shapes(l10).insert(pya.Text("IN", pya.Trans(500, 500)))

dot = layout.create_cell("DOT")
dot.shapes(l1).insert(pya.Box(0, 0, 4, 4))

wires = layout.create_cell("WIRES")
wires.shapes(l3).insert(pya.Path([pya.Point(0, 0), pya.Point(10000, 0), pya.Point(10000, 3000)], 1000))
wires.shapes(l3).insert(pya.Path([pya.Point(0, 5000), pya.Point(10000, 5000), pya.Point(10000, 8000)], 1000, 500, 500))
wires.shapes(l3).insert(pya.Path([pya.Point(0, 10000), pya.Point(10000, 10000), pya.Point(10000, 13000)], 1000, 500, 1500))
# A diagonal path and a 45-degree polygon.
wires.shapes(l2).insert(pya.Path([pya.Point(0, 20000), pya.Point(4000, 24000)], 1000))
wires.shapes(l2).insert(pya.Polygon([pya.Point(20000, 0), pya.Point(24000, 0), pya.Point(22000, 2000)]))

top = layout.create_cell("TOP")
for t in (pya.Trans(0, 0), pya.Trans(1, False, 20000, 0), pya.Trans(3, True, 40000, 0)):
    top.insert(pya.CellInstArray(leaf.cell_index(), t))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.CplxTrans(2.0, 0, False, 60000, 0)))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(0, 20000), pya.Vector(5000, 0), pya.Vector(0, 4000), 3, 2))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(1, False, 30000, 20000), pya.Vector(10000, 0),
                             pya.Vector(0, 10000), 2, 4))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(2, True, 60000, 20000), pya.Vector(8000, 0),
                             pya.Vector(0, 8000), 2, 2))
top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(0, 70000), pya.Vector(0, 6000), pya.Vector(0, 0), 5, 1))
# Wider than a stored array holds.
top.insert(pya.CellInstArray(dot.cell_index(), pya.Trans(0, -10000), pya.Vector(10, 0), pya.Vector(0, 10), 40000, 2))
top.insert(pya.CellInstArray(wires.cell_index(), pya.Trans(0, 100000)))
# Repeated shapes: a grid, a row at irregular steps, repeated polygons.
for i in range(6):
    for j in range(4):
        top.shapes(l1).insert(pya.Box(200000 + i * 3000, j * 5000, 201000 + i * 3000, 2000 + j * 5000))
for x in (0, 1000, 3500, 4000, 9000, 12500):
    top.shapes(l3).insert(pya.Box(250000 + x, 0, 250500 + x, 700))
    top.shapes(l2).insert(pya.Polygon([pya.Point(250000 + x, 5000), pya.Point(250800 + x, 5000),
                                       pya.Point(250800 + x, 5800), pya.Point(250400 + x, 6200)]))
for k in range(5):
    top.shapes(l10).insert(pya.Text("T", pya.Trans(300000 + 1000 * k, 0)))
top.shapes(l10).insert(pya.Text("TOP", pya.Trans(1000, 1000)))

options = pya.SaveLayoutOptions()
options.format = "OASIS"
options.oasis_compression_level = int(level)
options.oasis_write_cblocks = cblocks == "1"
options.oasis_strict_mode = strict == "1"
layout.write(out, options)
