# Writes a layout with gdspy: paths of types 0, 2 and 4, references turned,
# mirrored and magnified, arrays and labels. All of it axis-parallel, so the
# merged areas of two readers must agree exactly.
#   python3 gdspy_layout.py OUT.gds
import sys
import gdspy

lib = gdspy.GdsLibrary(unit=1e-6, precision=1e-9)
def new_cell(name):
    cell = gdspy.Cell(name)
    lib.add(cell)
    return cell


leaf = new_cell("LEAF")
leaf.add(gdspy.Rectangle((0, 0), (2, 1), layer=1))
leaf.add(gdspy.Polygon([(0, 0), (3, 0), (3, 3), (2, 3), (2, 1), (0, 1)], layer=2, datatype=1))
leaf.add(gdspy.Label("IN", (0.5, 0.5), layer=10))

wires = new_cell("WIRES")
for ends, layer, y in (("flush", 3, 0), ("extended", 4, 5), ((0.5, 1.5), 5, 10)):
    wires.add(gdspy.FlexPath([(0, y), (10, y), (10, y + 3)], 1, ends=ends, layer=layer, gdsii_path=True))

top = new_cell("TOP")
top.add(gdspy.CellReference(leaf, (0, 0)))
top.add(gdspy.CellReference(leaf, (20, 0), rotation=90))
top.add(gdspy.CellReference(leaf, (40, 0), x_reflection=True, rotation=270))
top.add(gdspy.CellReference(leaf, (60, 0), magnification=2))
top.add(gdspy.CellArray(leaf, 3, 2, (5, 4), (0, 20)))
top.add(gdspy.CellArray(leaf, 2, 4, (10, 10), (30, 20), rotation=90))
top.add(gdspy.CellArray(leaf, 2, 2, (8, 8), (60, 20), x_reflection=True))
top.add(gdspy.CellReference(wires, (0, 60)))
top.add(gdspy.Label("TOP", (1, 1), layer=10))
lib.write_gds(sys.argv[1])
