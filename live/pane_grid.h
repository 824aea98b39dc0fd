// Where the sixteen panes go for a layout count and a page: pure geometry,
// used by the live page and its tests.
#pragma once

#include <QRect>

#include <array>

namespace pelorin {

constexpr int kPaneCount = 16;

struct GridPlacement {
    int result = 0;                        // the layout count actually used: 1, 4, 6, 9 or 16
    int start = 0;                         // first pane of the page
    std::array<bool, kPaneCount> placed{}; // panes given a cell
    std::array<QRect, kPaneCount> rects{}; // their rectangles, 1 pixel inside the cell
};

// Places panes for `count` windows on `page` in `area`. Panes not placed are
// left out (the page parks them). Counts other than 1, 2-4, 5-6, 9, 14-16
// place nothing and give result 0.
GridPlacement PlacePanes(int count, int page, const QRect& area);

// Next page in the paging rule of the page buttons: stays on the last page.
int NextPage(int page, int layoutCount);

// A rectangle from left, top, right and bottom edges (exclusive right and
// bottom, as the grid's arithmetic uses them).
inline QRect EdgeRect(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

} // namespace pelorin
