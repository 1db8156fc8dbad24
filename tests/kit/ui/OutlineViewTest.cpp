// The outline view over QTreeView: rows from a data source, expansion and
// selection by item, and a row's text drawn once in the delegate's look.
#include "kit/ui/OutlineView.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// A small tree: "A" with children "A1" and "A2", then "B".
struct Node {
    QString name;
    std::vector<Node*> children;
};

// Uses the address of a Node as the outline item, with null standing for the invisible root. The
// view holds these addresses, so the nodes must not move while it is in use.
class TreeSource : public kit::OutlineViewDataSource {
public:
    TreeSource()
    {
        // The links are made in the body, once all members exist, since a is declared before the
        // children it points to.
        a.children = {&a1, &a2};
        top = {&a, &b};
    }
    kit::OutlineItem child(int index, kit::OutlineItem item) override
    {
        const auto& list = item ? static_cast<const Node*>(item)->children : top;
        // An index outside the list gives null; the cast to size_t comes after the check, so a
        // negative index never wraps round.
        return index >= 0 && index < int(list.size()) ? list[size_t(index)] : nullptr;
    }
    bool isItemExpandable(kit::OutlineItem item) override
    {
        // The root is not reported as expandable, although it has children.
        return item && !static_cast<const Node*>(item)->children.empty();
    }
    int numberOfChildrenOfItem(kit::OutlineItem item) override
    {
        return int(item ? static_cast<const Node*>(item)->children.size() : top.size());
    }
    QVariant objectValueForItem(kit::OutlineItem item) override
    {
        return item ? static_cast<const Node*>(item)->name : QString();
    }

    Node a{QStringLiteral("A"), {}}, a1{QStringLiteral("A1"), {}}, a2{QStringLiteral("A2"), {}},
        b{QStringLiteral("Bold"), {}};
    std::vector<Node*> top;
};

// Lets a test switch the weight between two paintings of the same view.
class Look : public kit::OutlineViewDelegate {
public:
    void willDisplayCell(kit::OutlineView&, kit::OutlineCellAppearance& cell, kit::OutlineItem item) override
    {
        cell.bold = bold;
    }
    bool bold = false;
};

// Records the presses, drags and releases the view hands over.
class Hands : public kit::OutlineViewDelegate {
public:
    // Returns true to take the press. The letters build a short history: "du" is a press and a
    // release, "dm" a press and a drag.
    bool mouseDown(kit::OutlineView&, const kit::Event&) override
    {
        events.push_back('d');
        return true;
    }
    void mouseDragged(kit::OutlineView&, const kit::Event&) override { events.push_back('m'); }
    void mouseUp(kit::OutlineView&, const kit::Event&) override { events.push_back('u'); }
    std::string events;
};

// Delivers the event synchronously, so the delegate has recorded it when the call returns. The
// buttons argument is the state after the event, hence NoButton for a release.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Counts pixels below mid grey. QRect's right and bottom are inclusive, hence <=, and points of
// the rectangle outside the image are skipped.
int darkPixels(const QImage& image, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 128)
                ++n;
    return n;
}

} // namespace

TEST(OutlineView, RowsExpansionAndSelectionByItem)
{
    TreeSource source;
    kit::OutlineView view;
    view.setDataSource(&source);
    view.reloadData();
    EXPECT_EQ(view.numberOfRows(), 2);
    EXPECT_EQ(view.itemAtRow(1), &source.b);
    // A row past the end gives null.
    EXPECT_EQ(view.itemAtRow(5), nullptr);
    view.expandItem(&source.a);
    EXPECT_TRUE(view.isItemExpanded(&source.a));
    EXPECT_EQ(view.numberOfRows(), 4);
    // Expanded, the rows are A, A1, A2, Bold: a2 is row 2, one level below the top.
    EXPECT_EQ(view.rowForItem(&source.a2), 2);
    EXPECT_EQ(view.levelForItem(&source.a2), 1);
    view.selectRow(2, false);
    EXPECT_EQ(view.selectedRow(), 2);
    // Reloading keeps expansion and selection by item.
    view.reloadData();
    // a2 can be found at row 2 again only if a was expanded again too.
    EXPECT_TRUE(view.isItemExpanded(&source.a));
    EXPECT_EQ(view.selectedRow(), 2);
    view.collapseItem(&source.a);
    // The two children are gone from the rows, which leaves A and Bold.
    EXPECT_EQ(view.numberOfRows(), 2);
    view.deselectAll();
    EXPECT_EQ(view.selectedRow(), -1);
    // The view was never shown in this test.
    EXPECT_FALSE(view.isInWindow());
}

TEST(OutlineView, ARowsTextIsDrawnOnceInTheDelegatesWeight)
{
    TreeSource source;
    Look look;
    kit::OutlineView view;
    view.setDataSource(&source);
    view.setOutlineDelegate(&look);
    view.resize(200, 120);
    view.reloadData();
    view.show();
    ASSERT_TRUE(qmtest::waitUntil([&] { return view.isVisible(); }));
    // Row 1 is b, as nothing is expanded, so its text can be compared with the reference.
    const QRect row = view.rectOfRow(1);

    // The same text drawn once in the view's font, as the reference.
    auto reference = [&](bool bold) {
        QImage image(row.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font = view.font();
        font.setBold(bold);
        p.setFont(font);
        p.setPen(Qt::black);
        // The left inset keeps the text off the edge; only the number of dark pixels is compared,
        // not their position.
        p.drawText(image.rect().adjusted(9, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, source.b.name);
        p.end();
        return darkPixels(image, image.rect());
    };
    for (bool bold : {false, true}) {
        look.bold = bold;
        view.viewport()->update();
        const QImage shot = view.viewport()->grab().toImage();
        const int drawn = darkPixels(shot, row);
        const int once = reference(bold);
        // Guards the comparison: without any dark pixel in the reference, the bounds below would
        // mean nothing.
        ASSERT_GT(once, 0);
        // A band rather than equality, since the two paintings may differ slightly at the edges.
        // For a reference of 100 pixels, 71 to 129 pass; text drawn twice side by side would come
        // near 200.
        EXPECT_LT(drawn, once * 13 / 10) << "bold " << bold;
        EXPECT_GT(drawn, once * 7 / 10) << "bold " << bold;
    }
}

// A release is reported only when the pointer did not drag since the press,
// so that a click can act on release (renaming) and a drag never does.
TEST(OutlineView, AReleaseAfterADragIsNotAClick)
{
    TreeSource source;
    Hands hands;
    kit::OutlineView view;
    view.setDataSource(&source);
    view.setOutlineDelegate(&hands);
    view.resize(200, 120);
    view.reloadData();
    QWidget* vp = view.viewport();
    const QPoint at = view.rectOfRow(1).center();
    // Five pixels beyond Qt's drag threshold, so one move to this point is enough to start a drag.
    const QPoint far = at + QPoint(QApplication::startDragDistance() + 5, 0);
    struct Case {
        std::vector<QPoint> moves;
        std::string events;
    };
    // No move or a move of one pixel still counts as a click. The last case goes far and comes
    // back to the start: once a drag has begun, returning does not turn it into a click, and the
    // way back adds no second "m".
    for (const Case& c : {Case{{}, "du"}, Case{{at + QPoint(1, 0)}, "du"}, Case{{far}, "dm"}, Case{{far, at}, "dm"}}) {
        hands.events.clear();
        sendMouse(vp, QEvent::MouseButtonPress, at, Qt::LeftButton);
        for (const QPoint& p : c.moves)
            sendMouse(vp, QEvent::MouseMove, p, Qt::LeftButton);
        // Released where the pointer last was, so the release position agrees with the moves
        // before it.
        sendMouse(vp, QEvent::MouseButtonRelease, c.moves.empty() ? at : c.moves.back(), Qt::NoButton);
        EXPECT_EQ(hands.events, c.events) << c.moves.size();
    }
}
