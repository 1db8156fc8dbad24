// Fits an element grid to the visible width of the scroll view that shows
// it, and shows the vertical scroller only while the grid needs it.
#pragma once

namespace kit {
class ScrollView;
}

class QBElementGridFitter {
public:
    // After the scroll view reflected its clip view; `reflecting` guards
    // against re-entry while the grid changes its own frame.
    static void refit(kit::ScrollView& scrollView, bool& reflecting);
};
