# The exact area of the union (non-zero winding) of every any-angle layer of
# a layout, all top cells flattened together, with rational arithmetic: no
# crossing is rounded. Slow (quadratic in the worst case), for test data.
# Prints "L/D AREA KLAYOUT_MERGED_AREA TOP..." per layer, AREA to a tenth.
#   klayout -b -r exact_union_area.py -rd file=FILE
from fractions import Fraction


def rings_of(layout, layer):
    rings, any_angle = [], False
    for top in layout.top_cells():
        it = top.begin_shapes_rec(layer)
        while not it.at_end():
            shape = it.shape()
            if shape.is_polygon() or shape.is_box() or shape.is_path() or shape.is_simple_polygon():
                p = shape.polygon.transformed(it.trans())
                hull = [[(q.x, q.y) for q in p.each_point_hull()]]
                for r in hull + [[(q.x, q.y) for q in p.each_point_hole(h)] for h in range(p.holes())]:
                    rings.append(r)
                    any_angle = any_angle or any(
                        r[i][0] != r[i - 1][0] and r[i][1] != r[i - 1][1] for i in range(len(r)))
            it.next()
    return rings, any_angle


def union_area(rings):
    # Edges left to right with their winding direction; every vertex and
    # every proper crossing is a slab boundary, and within a slab the edges
    # are ordered at its middle and summed as trapezoids where the winding
    # is not zero (KLayout's rings: hulls one way, holes the other).
    edges, xs = [], set()
    for r in rings:
        for i in range(len(r)):
            a, b = r[i], r[(i + 1) % len(r)]
            xs.add(Fraction(a[0]))
            if a[0] != b[0]:
                edges.append((a[0], a[1], b[0], b[1], 1) if a[0] < b[0] else (b[0], b[1], a[0], a[1], -1))
    edges.sort()
    for i, (x1, y1, x2, y2, _) in enumerate(edges):
        for u1, v1, u2, v2, _ in edges[i + 1:]:
            if u1 >= x2:
                break
            d = (x2 - x1) * (v2 - v1) - (y2 - y1) * (u2 - u1)
            if d == 0:
                continue
            t = (u1 - x1) * (v2 - v1) - (v1 - y1) * (u2 - u1)
            s = (u1 - x1) * (y2 - y1) - (v1 - y1) * (x2 - x1)
            if d < 0:
                d, t, s = -d, -t, -s
            if 0 < t < d and 0 < s < d:
                xs.add(x1 + Fraction(t * (x2 - x1), d))

    def y_at(e, x):
        x1, y1, x2, y2, _ = edges[e]
        return y1 + Fraction((y2 - y1) * (x.numerator - x1 * x.denominator), (x2 - x1) * x.denominator)

    xs = sorted(xs)
    starts = sorted(range(len(edges)), key=lambda k: edges[k][0])
    area, next_start, active = Fraction(0), 0, []
    for a, b in zip(xs, xs[1:]):
        m = (a + b) / 2
        while next_start < len(starts) and edges[starts[next_start]][0] <= m:
            active.append(starts[next_start])
            next_start += 1
        active = [e for e in active if edges[e][2] >= m]
        cuts = sorted((y_at(e, m), e, edges[e][4]) for e in active)
        winding = 0
        for (_, lower, direction), (_, upper, _) in zip(cuts, cuts[1:]):
            winding += direction
            if winding != 0:
                area += ((y_at(upper, a) - y_at(lower, a)) + (y_at(upper, b) - y_at(lower, b))) / 2 * (b - a)
    return area


layout = pya.Layout()
layout.read(file)
for layer in layout.layer_indexes():
    rings, any_angle = rings_of(layout, layer)
    if not any_angle:
        continue
    area = union_area(rings)
    tenths = area * 10 // 1
    region = pya.Region()
    for top in layout.top_cells():
        region.insert(top.begin_shapes_rec(layer))
    info = layout.get_info(layer)
    print("%d/%d %d.%d %d %s" % (info.layer, info.datatype, tenths // 10, tenths % 10, region.merged().area(),
                                 " ".join(c.name for c in layout.top_cells())))
