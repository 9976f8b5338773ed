/*
 * Checks the geometry value types. These are Rect growth and validity, the eight-orientation
 * transform Trans with offset and magnification, and AccurateDouble's snapping. Trans is tested
 * for apply, compose, reverse, half rounding and saturation. Mapped applies a transform to a copy
 * of a point. kProbes mixes zero, unit and large coordinates of both signs, so each orientation is
 * tested on both axes.
 */
#include <gtest/gtest.h>

#include <climits>

#include "foundation/GeomTypes.h"

namespace {

Point Mapped(const Trans& t, Point p)
{
    t.Apply(p.x, p.y);
    return p;
}

const Point kProbes[] = {{3, 5}, {-7, 2}, {0, 0}, {123456, -654321}, {1, 0}, {0, 1}};

}  // namespace

TEST(Rect, EncloseAndValidity)
{
    Rect r;
    r.Enclose(4, 7);
    // A single point gives a box of zero width and height, which IsValid rejects even though it is
    // no longer empty.
    EXPECT_FALSE(r.IsValid()) << "one point is a degenerate box";
    EXPECT_EQ(r, (Rect{4, 7, 4, 7}));
    r.Enclose(-2, 9);
    EXPECT_TRUE(r.IsValid());
    EXPECT_EQ(r, (Rect{-2, 7, 4, 9}));

    const Rect before = r;
    r.Enclose(Rect::Empty());
    r.Enclose(Rect{0, 0, 0, 100});  // zero width: not valid, ignored
    EXPECT_EQ(r, before);

    Rect empty;
    empty.Enclose(Rect{5, 5, 5, 6});
    EXPECT_EQ(empty, Rect::Empty()) << "an invalid argument leaves even an empty target unchanged";
    empty.Enclose(Rect{1, 2, 3, 4});
    EXPECT_EQ(empty, (Rect{1, 2, 3, 4}));
    empty.Enclose(Rect{-10, 3, 2, 40});
    EXPECT_EQ(empty, (Rect{-10, 2, 3, 40}));
}

TEST(Trans, OrientationImages)
{
    // Orientations 0 to 3 turn (3,5) by 0, 90, 180 and 270 degrees counterclockwise; 4 to 7 first
    // negate x, giving (-3,5), then turn by the same steps.
    const Point expected[8] = {{3, 5}, {-5, 3}, {-3, -5}, {5, -3}, {-3, 5}, {-5, -3}, {3, -5}, {5, 3}};
    for (uint8_t o = 0; o < 8; ++o) {
        SCOPED_TRACE(int(o));
        const Point p = Mapped(Trans(0, 0, 1.0f, o), {3, 5});
        EXPECT_EQ(p.x, expected[o].x);
        EXPECT_EQ(p.y, expected[o].y);
    }
    // kMR180 sends (3,5) to (3,-5), and the offset (10,-20) then gives (13,-25).
    const Point shifted = Mapped(Trans(10, -20, 1.0f, kMR180), {3, 5});
    EXPECT_EQ(shifted.x, 13);
    EXPECT_EQ(shifted.y, -25);
}

TEST(Trans, CompositionTableMatchesComposedMaps)
{
    for (uint8_t a = 0; a < 8; ++a) {
        for (uint8_t b = 0; b < 8; ++b) {
            SCOPED_TRACE(testing::Message() << "a=" << int(a) << " b=" << int(b));
            const Trans inner(17, -4, 1.0f, a), outer(-300, 55, 1.0f, b);
            Trans composed = inner;
            // inner.Compose(outer) must equal applying inner and then outer, point by point, and
            // its orientation must match the table entry kOrientCompose[a][b].
            composed.Compose(outer);
            EXPECT_EQ(composed.orient, kOrientCompose[a][b]);
            for (const Point& p : kProbes) {
                const Point viaBoth = Mapped(outer, Mapped(inner, p));
                const Point viaComposed = Mapped(composed, p);
                EXPECT_EQ(viaComposed.x, viaBoth.x);
                EXPECT_EQ(viaComposed.y, viaBoth.y);
            }
        }
    }
    // Order matters: turning 90 degrees and then negating x sends (3,5) to (5,3), orientation 7,
    // while the reverse order gives (-5,-3), orientation 5.
    EXPECT_EQ(kOrientCompose[1][4], 7);
    EXPECT_EQ(kOrientCompose[4][1], 5);
}

TEST(Trans, ReverseThenApplyIsIdentity)
{
    const Point offsets[] = {{0, 0}, {10, -3}, {-100000, 2500000}, {7, 7}};
    for (uint8_t o = 0; o < 8; ++o) {
        for (const Point& off : offsets) {
            const Trans t(off.x, off.y, 1.0f, o);
            Trans inverse = t;
            inverse.Reverse();
            for (const Point& p : kProbes) {
                SCOPED_TRACE(testing::Message() << "orient " << int(o) << " offset " << off.x << "," << off.y);
                const Point back = Mapped(inverse, Mapped(t, p));
                EXPECT_EQ(back.x, p.x);
                EXPECT_EQ(back.y, p.y);
            }
        }
    }
}

TEST(Trans, MagnificationAndRounding)
{
    const Trans t(10, 0, 2.0f, kR0);
    const Point p = Mapped(t, {3, 4});
    // (3,4) doubled is (6,8), and the offset adds 10 to x.
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 8);
    Trans inverse = t;
    inverse.Reverse();
    EXPECT_EQ(inverse.mag, 0.5f);
    // The inverse offset is the forward one scaled by 1/2 and negated: -10 times 0.5 gives -5.
    EXPECT_EQ(inverse.x, -5);
    EXPECT_EQ(inverse.y, 0);
    const Point back = Mapped(inverse, p);
    EXPECT_EQ(back.x, 3);
    EXPECT_EQ(back.y, 4);

    // Halves round up, also below zero.
    const Point half = Mapped(Trans(0, 0, 0.5f, kR0), {-5, 5});
    // -5 times 0.5 is -2.5, which rounds up to -2; 5 times 0.5 is 2.5, which rounds up to 3.
    EXPECT_EQ(half.x, -2);
    EXPECT_EQ(half.y, 3);

    // 1.0000001 is within the tolerance: no scaling even of a large coordinate.
    const Point big = Mapped(Trans(0, 0, 1.0000001f, kR0), {100000000, -100000000});
    EXPECT_EQ(big.x, 100000000);
    EXPECT_EQ(big.y, -100000000);
    const Point scaled = Mapped(Trans(0, 0, 1.000001f, kR0), {100000000, 0});
    EXPECT_NE(scaled.x, 100000000);

    Trans inner(5, 5, 2.0f, kR0);
    inner.Compose(Trans(0, 0, 3.0f, kR90));
    // Magnifications multiply when transforms compose: 2 times 3 is 6.
    EXPECT_EQ(inner.mag, 6.0f);
}

TEST(Trans, SaturatesInsteadOfOverflowing)
{
    Point p = Mapped(Trans(INT_MAX, 0, 1.0f, kR0), {10, 0});
    EXPECT_EQ(p.x, INT_MAX);
    p = Mapped(Trans(0, 0, 1.0f, kR180), {INT_MIN, INT_MIN});
    // Turning INT_MIN by 180 degrees would need -INT_MIN, so the result is clamped to INT_MAX.
    EXPECT_EQ(p.x, INT_MAX);
    EXPECT_EQ(p.y, INT_MAX);
    p = Mapped(Trans(0, 0, 4.0f, kR0), {-1000000000, 1000000000});
    EXPECT_EQ(p.x, INT_MIN);
    EXPECT_EQ(p.y, INT_MAX);
    Rect r{-10, -10, 10, 10};
    Trans(INT_MIN, 0, 1.0f, kR0).Apply(r);
    EXPECT_EQ(r.x0, INT_MIN);
    // x0 would fall 10 below INT_MIN and is clamped to it, while x1 fits exactly.
    EXPECT_EQ(r.x1, INT_MIN + 10);
}

TEST(Trans, ApplyToRectNormalises)
{
    Rect r{1, 2, 5, 10};
    Trans(100, 0, 1.0f, kR90).Apply(r);
    // R90 maps (1,2)-(5,10) to x from -10 to -2 and y from 1 to 5; adding 100 to x and reordering
    // the corners gives (90,1)-(98,5).
    EXPECT_EQ(r, (Rect{90, 1, 98, 5}));
}

TEST(AccurateDouble, SnapsOnlyNearTheCommonRatios)
{
    // Values next to 1, 0.1, 10, 2 and 0.5 snap to them, while 1.001 and 0.001 are kept as given.
    EXPECT_EQ(AccurateDouble(0.99999995), 1.0);
    EXPECT_EQ(AccurateDouble(1.001), 1.001);
    EXPECT_EQ(AccurateDouble(0.1 + 1e-9), 0.1);
    EXPECT_EQ(AccurateDouble(10.0000001), 10.0);
    EXPECT_EQ(AccurateDouble(2.0 - 1e-8), 2.0);
    EXPECT_EQ(AccurateDouble(0.5 + 1e-8), 0.5);
    EXPECT_EQ(AccurateDouble(0.001), 0.001);
}
