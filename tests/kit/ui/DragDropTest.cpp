// Drag destinations on views: the callback protocol, type filtering, and the
// same through Qt's drag events.
#include "kit/ui/DragDrop.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

using namespace kit;

namespace {

// A destination that answers with a fixed operation and writes the name of each callback to a log
// held by the fixture, so that tests can compare the exact order of calls. It also keeps what it
// learned about the drop for checks afterwards.
class DropView : public View {
public:
    DropView(Rect frame, std::vector<std::string>* log, DragOperation answer)
        : View(frame), log_(log), answer_(answer) {}
    DragOperation draggingEntered(const DraggingInfo& info) override
    {
        log_->push_back("entered");
        // The dragging location is in window coordinates, which a null view stands for in the
        // conversion; the result is in this view's own coordinates.
        lastLocation = convertPoint(info.draggingLocation(), nullptr);
        return answer_;
    }
    void draggingExited(const DraggingInfo*) override { log_->push_back("exited"); }
    bool prepareForDragOperation(const DraggingInfo&) override
    {
        log_->push_back("prepare");
        return prepare;
    }
    bool performDragOperation(const DraggingInfo& info) override
    {
        log_->push_back("perform");
        auto pb = info.draggingPasteboard();
        // A missing board or a board without text gives an empty string, the same value as when no
        // drop was performed.
        received = pb ? pb->stringForType(NSStringPboardType).value_or(QString()) : QString();
        local = info.isLocal();
        return true;
    }
    void concludeDragOperation(const DraggingInfo&) override { log_->push_back("conclude"); }
    void draggingEnded(const DraggingInfo&) override { log_->push_back("ended"); }

    // The answer of prepareForDragOperation; false ends the protocol before the perform step.
    bool prepare = true;
    QString received;
    bool local = false;
    Point lastLocation;

private:
    std::vector<std::string>* log_;
    DragOperation answer_;
};

// Makes a board with one text type. The type is declared before its string is set, and the unique
// name keeps boards of different tests apart.
std::shared_ptr<Pasteboard> textBoard(const QString& text)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({NSStringPboardType}, nullptr);
    pb->setString(text, NSStringPboardType);
    return pb;
}

struct DropFixture : ::testing::Test {
    std::vector<std::string> log;
    View* root = new View(Rect(0, 0, 200, 200));
    std::unique_ptr<ViewHost> host = std::make_unique<ViewHost>(root);
    // The host gets the size of the root view, so widget and view points differ only by the
    // direction of y: widget y 150 is view y 50.
    void SetUp() override { host->resize(200, 200); }
};

} // namespace

TEST_F(DropFixture, AcceptedDropRunsTheWholeProtocol)
{
    auto* target = new DropView(Rect(50, 50, 100, 100), &log, DragOperationCopy);
    target->registerForDraggedTypes({NSStringPboardType});
    root->addSubview(target);
    auto* child = new View(Rect(10, 10, 20, 20)); // not registered: its superview takes the drop
    target->addSubview(child);
    // The child covers 60 to 80 on both axes of the root, so the point (65, 65) hits it first and
    // the search goes up to the target. The target starts at 50, which gives the local point (15,
    // 15). The source offers copy and move, and the result is the copy that the target chose.
    const DragOperation op = host->simulateDrop(Point(65, 65), textBoard(QStringLiteral("dropped")),
                                                DragOperationCopy | DragOperationMove, nullptr);
    EXPECT_EQ(op, DragOperationCopy);
    EXPECT_EQ(log, (std::vector<std::string>{"entered", "prepare", "perform", "conclude", "ended"}));
    EXPECT_EQ(target->received, QStringLiteral("dropped"));
    EXPECT_EQ(target->lastLocation, Point(15, 15));
}

TEST_F(DropFixture, RefusalsAndUnregisteredTypesPerformNothing)
{
    struct Case {
        const char* name;
        DragOperation answer;
        QStringList registered;
        DragOperation sourceMask;
        bool prepare;
        std::vector<std::string> expected;
    };
    // The cases stop at different stages. A type that is not registered gives no callback at all.
    // An answer of none, or one that the source does not offer, ends with "exited". A refusal in
    // prepare comes after the drop itself, so it ends with "ended", without "perform" or
    // "conclude".
    const std::vector<Case> cases = {
        {"entered refuses", DragOperationNone, {NSStringPboardType}, DragOperationEvery, true, {"entered", "exited"}},
        {"type not registered", DragOperationCopy, {NSTIFFPboardType}, DragOperationEvery, true, {}},
        {"operation outside the source mask", DragOperationCopy, {NSStringPboardType}, DragOperationMove, true,
         {"entered", "exited"}},
        {"prepare refuses", DragOperationCopy, {NSStringPboardType}, DragOperationEvery, false,
         {"entered", "prepare", "ended"}},
    };
    for (const Case& c : cases) {
        // The log belongs to the fixture and is shared by all cases, so the calls of the case
        // before must be dropped.
        log.clear();
        auto* target = new DropView(Rect(0, 0, 200, 200), &log, c.answer);
        target->registerForDraggedTypes(c.registered);
        target->prepare = c.prepare;
        root->addSubview(target);
        const DragOperation op = host->simulateDrop(Point(20, 20), textBoard(QStringLiteral("x")), c.sourceMask, nullptr);
        EXPECT_EQ(op, DragOperationNone) << c.name;
        EXPECT_EQ(log, c.expected) << c.name;
        EXPECT_TRUE(target->received.isEmpty()) << c.name;
        // Each target covers the whole root, so it is taken out to leave the point free for the
        // target of the next case.
        target->removeFromSuperview();
    }
}

TEST_F(DropFixture, LeavingWithoutDroppingTellsTheTarget)
{
    auto* target = new DropView(Rect(0, 0, 100, 100), &log, DragOperationCopy);
    target->registerForDraggedTypes({NSStringPboardType});
    root->addSubview(target);
    // The last argument makes the simulated drag leave instead of drop, so neither "prepare" nor
    // "ended" may appear.
    host->simulateDrop(Point(10, 10), textBoard(QStringLiteral("x")), DragOperationCopy, nullptr, false);
    EXPECT_EQ(log, (std::vector<std::string>{"entered", "exited"}));
}

// A drag of this process comes back from the X server with a MIME object of
// its own that holds only standard types; the destination still gets the
// source's board, with its private types.
TEST_F(DropFixture, ALocalDragArrivingWithAnotherMimeObjectKeepsItsBoard)
{
    auto* target = new DropView(Rect(0, 0, 200, 100), &log, DragOperationCopy);
    // Only the private type is registered, while the MIME object built below carries plain text
    // alone. The drag can therefore be accepted only if the types are read from the source's own
    // board.
    target->registerForDraggedTypes({QStringLiteral("PrivateRowPboardType")});
    root->addSubview(target);
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({QStringLiteral("PrivateRowPboardType"), NSStringPboardType}, nullptr);
    pb->setString(QStringLiteral("row 3"), NSStringPboardType);
    QWidget source;
    LocalDrag drag;
    drag.sourceWidget = &source;
    drag.pasteboard = pb;
    drag.localMask = DragOperationCopy;
    // This hands over the address of a local variable, so it has to be withdrawn before the test
    // returns. It must stay set through enter, move and drop, since each of them is delivered with
    // the other MIME object.
    setCurrentLocalDrag(&drag);
    QMimeData copy;
    copy.setText(QStringLiteral("row 3"));
    const QPointF at(40, 150);
    const Qt::DropActions offered = Qt::CopyAction;
    QDragEnterEvent enter(at.toPoint(), offered, &copy, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host.get(), &enter);
    QDragMoveEvent move(at.toPoint(), offered, &copy, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host.get(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(at, offered, &copy, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host.get(), &drop);
    // Withdrawn as soon as the drop has been delivered, so a later drag does not find this one.
    setCurrentLocalDrag(nullptr);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(target->received, QStringLiteral("row 3"));
    // The destination must also be told that the drag began in this process, although the MIME
    // object did not show it.
    EXPECT_TRUE(target->local);
}

TEST_F(DropFixture, QtDragEventsReachTheDestination)
{
    auto* target = new DropView(Rect(0, 0, 200, 100), &log, DragOperationCopy);
    target->registerForDraggedTypes({NSStringPboardType});
    root->addSubview(target);
    auto pb = textBoard(QStringLiteral("from Qt"));
    // The MIME object belongs to the caller, and Qt's events keep only a pointer to it, so it has
    // to outlive both events below.
    std::unique_ptr<QMimeData> mime(pb->createMimeData());
    const QPointF at(40, 150); // widget y 150 is y 50 from the bottom: inside the target
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Copy and move are offered, the target answers copy, and Qt must be told that single action.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(target->received, QStringLiteral("from Qt"));
    EXPECT_EQ(log.back(), "ended");
}

TEST(DragOperations, MapToQtActionsBothWays)
{
    EXPECT_EQ(dropActionsFromOperations(DragOperationCopy), Qt::CopyAction);
    // The operations are bits, so a mask of two becomes a set of two Qt actions.
    EXPECT_EQ(dropActionsFromOperations(DragOperationMove | DragOperationLink), Qt::MoveAction | Qt::LinkAction);
    EXPECT_EQ(dropActionsFromOperations(DragOperationNone), Qt::DropActions());
    EXPECT_TRUE(operationsFromDropActions(Qt::CopyAction) & DragOperationCopy);
    EXPECT_FALSE(operationsFromDropActions(Qt::CopyAction) & DragOperationMove);
    // Qt has no generic action, so a generic operation is carried out as a copy.
    EXPECT_EQ(dropActionFromOperation(DragOperationGeneric), Qt::CopyAction);
    EXPECT_EQ(dropActionFromOperation(DragOperationNone), Qt::IgnoreAction);
    // The raw value is fixed too, so that renumbering the operations is noticed here.
    EXPECT_EQ(DragOperationMove, 16u);
}
