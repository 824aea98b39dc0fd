// Where panes go for every layout count and page, and how paging stops.
#include "live/pane_grid.h"

#include <gtest/gtest.h>

#include <set>

using namespace pelorin;

namespace {

// Every PlacePanes call uses this area, and the exact rects below are worked out from its left
// 240, top 1 and its 1000 by 900 size.
const QRect kArea = EdgeRect(240, 1, 1240, 901); // 1000 x 900

// Collects the indices a placement marks as placed, so a whole page can be compared with one set.
std::set<int> placedPanes(const GridPlacement& g) {
    std::set<int> out;
    for (int i = 0; i < kPaneCount; ++i)
        if (g.placed[std::size_t(i)]) out.insert(i);
    return out;
}

std::set<int> range(int first, int last) {
    std::set<int> out;
    for (int i = first; i <= last; ++i)
        out.insert(i);
    return out;
}

} // namespace

TEST(PaneGrid, EveryCountAndPagePlacesItsPanesInsideTheAreaWithoutOverlap) {
    // result is the layout actually used. A page past the last shows the last page: count 1 at
    // page 16 shows pane 15. Counts between layouts round up: 2 to 4, 5 to 6, 14 to 16. A count of
    // 7 gives 0 with nothing placed.
    struct Case {
        int count, page, result;
        std::set<int> panes;
    } cases[] = {
        {1, 0, 1, {0}},
        {1, 7, 1, {7}},
        {1, 15, 1, {15}},
        {1, 16, 1, {15}},
        {4, 0, 4, range(0, 3)},
        {4, 3, 4, range(12, 15)},
        {4, 4, 4, range(12, 15)},
        {6, 0, 6, range(0, 5)},
        {6, 1, 6, range(6, 11)},
        {6, 2, 6, range(12, 15)},
        {9, 0, 9, range(0, 8)},
        {9, 1, 9, range(9, 15)},
        {16, 0, 16, range(0, 15)},
        {16, 1, 16, range(0, 15)},
        {2, 0, 4, range(0, 1)},
        {5, 0, 6, range(0, 5)},
        {14, 0, 16, range(0, 15)},
        {7, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const GridPlacement g = PlacePanes(c.count, c.page, kArea);
        SCOPED_TRACE(testing::Message() << c.count << " windows, page " << c.page);
        EXPECT_EQ(g.result, c.result);
        EXPECT_EQ(placedPanes(g), c.panes);
        // Each placed pane must lie inside the area and have a width. Each pair, taken once, must
        // not overlap.
        for (int a : c.panes) {
            const QRect ra = g.rects[std::size_t(a)];
            EXPECT_TRUE(kArea.contains(ra)) << a;
            EXPECT_GT(ra.width(), 0);
            for (int b : c.panes) {
                if (a < b) {
                    EXPECT_FALSE(ra.intersects(g.rects[std::size_t(b)])) << a << " " << b;
                }
            }
        }
    }
}

TEST(PaneGrid, SixWindowsFromPaneTwelveFillTheBigCellTheRightCellsAndOneBottomCell) {
    const GridPlacement g = PlacePanes(6, 2, kArea);
    // A third of the area is 333 by 300. Pane 12 takes the top-left two by two cells, 13 and 14
    // the right column, and 15 the bottom-left cell, each inset by one pixel.
    const int w = 1000 / 3, h = 900 / 3, L = 240, T = 1;
    EXPECT_EQ(g.rects[12], EdgeRect(L + 1, T + 1, L + 2 * w - 1, T + 2 * h - 1));
    EXPECT_EQ(g.rects[13], EdgeRect(L + 2 * w + 1, T + 1, L + 3 * w - 1, T + h - 1));
    EXPECT_EQ(g.rects[14], EdgeRect(L + 2 * w + 1, T + h + 1, L + 3 * w - 1, T + 2 * h - 1));
    EXPECT_EQ(g.rects[15], EdgeRect(L + 1, T + 2 * h + 1, L + w - 1, T + 3 * h - 1));
}

TEST(PaneGrid, GridCellsAreOnePixelInsideTheirCells) {
    const GridPlacement four = PlacePanes(4, 1, kArea);
    // Pane 7 is the fourth pane of four-pane page 1, so it takes the bottom-right 500 by 450
    // quadrant.
    EXPECT_EQ(four.rects[7], EdgeRect(240 + 500 + 1, 1 + 450 + 1, 240 + 1000 - 1, 1 + 900 - 1));
    const GridPlacement sixteen = PlacePanes(16, 0, kArea);
    EXPECT_EQ(sixteen.rects[5], EdgeRect(240 + 250 + 1, 1 + 225 + 1, 240 + 500 - 1, 1 + 450 - 1));
}

TEST(PaneGrid, NextPageStopsAtTheLastPage) {
    struct Case {
        int count, page, next;
    } cases[] = {
        {1, 0, 1}, {1, 14, 15}, {1, 15, 15}, {4, 2, 3}, {4, 3, 3},  {6, 0, 1},
        {6, 1, 2}, {6, 2, 2},   {9, 0, 1},   {9, 1, 1}, {16, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextPage(c.page, c.count), c.next) << c.count << " " << c.page;
}
