/*
 * Lays panes out as grids for the live page. PlacePanes fixes the first pane of the page, picks
 * the grid for the count, and hands each cell to place, which skips indices past the last pane and
 * insets the cell by one pixel on every side. NextPage walks the pages.
 */
#include "live/pane_grid.h"

namespace pelorin {
namespace {

void place(GridPlacement& g, int pane, int left, int top, int right, int bottom) {
    if (pane < 0 || pane >= kPaneCount) return; // a cell past the last pane stays empty
    g.placed[pane] = true;
    g.rects[pane] = EdgeRect(left + 1, top + 1, right - 1, bottom - 1);
}

} // namespace

GridPlacement PlacePanes(int n, int page, const QRect& area) {
    GridPlacement g;
    const int L = area.left(), T = area.top();
    const int W = area.width(), H = area.height();
    int start = page * n;
    // A page past the end is pulled back: 4 panes on page 4 give start 16, which becomes 12.
    if (start >= kPaneCount) start = kPaneCount - n;
    g.start = start;

    if (n == 1) {
        place(g, start, L, T, L + W, T + H);
        g.result = 1;
    } else if (n >= 2 && n <= 4) {
        // Integer division leaves the remainder pixels unused: a width of 641 gives cells of 320.
        const int w = W / 2, h = H / 2;
        for (int k = 0; k < n; ++k) {
            const int x = L + (k % 2) * w, y = T + (k / 2) * h;
            place(g, start + k, x, y, x + w, y + h);
        }
        g.result = 4;
    } else if (n == 5 || n == 6) {
        const int w = W / 3, h = H / 3;
        place(g, start, L, T, L + 2 * w, T + 2 * h);
        place(g, start + 1, L + 2 * w, T, L + 3 * w, T + h);
        place(g, start + 2, L + 2 * w, T + h, L + 3 * w, T + 2 * h);
        // The three bottom cells follow the large one and the two on the right, so a count of 5
        // still places six panes.
        for (int j = 0; j < 3; ++j)
            place(g, start + 3 + j, L + j * w, T + 2 * h, L + (j + 1) * w, T + 3 * h);
        g.result = 6;
    } else if (n == 9) {
        const int w = W / 3, h = H / 3;
        for (int k = 0; k < 9; ++k) {
            const int x = L + (k % 3) * w, y = T + (k / 3) * h;
            place(g, start + k, x, y, x + w, y + h);
        }
        g.result = 9;
    } else if (n >= 14 && n <= 16) {
        const int w = W / 4, h = H / 4;
        // Every pane is placed from pane 0 whatever the page, while g.start still reports the
        // page's start.
        for (int k = 0; k < kPaneCount; ++k) {
            const int x = L + (k % 4) * w, y = T + (k / 4) * h;
            place(g, k, x, y, x + w, y + h);
        }
        g.result = 16;
    }
    return g;
}

int NextPage(int page, int layoutCount) {
    ++page;
    const int pages = kPaneCount / layoutCount;
    // With 9 windows there is one whole page and 16 % 9 leaves 7, so page 1 is the last and
    // repeats. With 4 windows, page 3 is the last.
    if (page >= pages) page = kPaneCount % layoutCount != 0 ? pages : pages - 1;
    return page;
}

} // namespace pelorin
