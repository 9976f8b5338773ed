# The area of the XOR between a polygon file and KLayout's own edit of one
# cell's layer (the cell's own shapes, not its instances), printed as
# "xor AREA of AREA" (the second: the area KLayout's result covers).
#   klayout -b -r klayout_edit_check.py -rd gds=FILE -rd cell=NAME
#       -rd layer=L/D -rd poly=FILE -rd op=merge|subtract|size [-rd arg=...]
# subtract takes "x1 y1 x2 y2", size the amount; both in database units.
import pya

layout = pya.Layout()
layout.read(gds)
source = layout.cell(cell)
number, datatype = (int(v) for v in layer.split("/"))
region = pya.Region(source.shapes(layout.find_layer(number, datatype)))
if op == "merge":
    expected = region.merged()
elif op == "subtract":
    x1, y1, x2, y2 = (int(v) for v in arg.split())
    expected = region - pya.Region(pya.Box(x1, y1, x2, y2))
elif op == "size":
    expected = region.sized(int(arg))
else:
    raise ValueError(op)

ours = pya.Region()
with open(poly) as f:
    values = f.read().split()
i = 0
while i < len(values):
    n = int(values[i])
    points = [pya.Point(int(values[i + 1 + 2 * k]), int(values[i + 2 + 2 * k])) for k in range(n)]
    ours.insert(pya.Polygon(points))
    i += 1 + 2 * n
print("xor %d of %d" % ((expected ^ ours.merged()).area(), expected.area()))
