// A new user's road through Edit in the real main window: drag out a
// rectangle, type along the disc's circle, colour, move, rotate with Shift,
// align, copy for other programs, drop a picture file, undo every step by
// its name, save, close and read the design again. And the system
// clipboard both ways: what the Edit menu's Copy offers other programs, and
// what Paste takes from them.
#include "MainWindowFixture.h"

#include "canvas/QBDesignFocusView.h"
#include "canvas/QBEditFunctionView.h"
#include "canvas/QBPassThroughView.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/ImageRep.h"
#include "kit/print/FakePrinterBackend.h"
#include "kit/print/PrintInfo.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/ColorWell.h"
#include "kit/ui/Event.h"
#include "kit/ui/MainMenu.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBImageItem.h"
#include "model/QBRectItem.h"
#include "printing/WFPaperFunctionView.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintLabel.h"
#include "shell/QBFunctionHolderView.h"
#include "controls/QBFunctionRegistry.h"
#include "controls/QBMatrix.h"
#include "shell/QBiAppFocusView.h"
#include "shell/QBiAppWindowController.h"
#include "support/TestEnv.h"
#include "support/PendingSaves.h"
#include "text/QBTextItem.h"
#include "text/QBTextMenus.h"
#include "text/QBTextModelHooks.h"
#include "text/QBTextRectItem.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <cmath>

namespace {

QString named(const char* key)
{
    return QBLocalizedString(QString::fromLatin1(key));
}

class EditRoadTest : public apptest::MainWindowFixture {
protected:
    void SetUp() override
    {
        // The registrations main() makes.
        QBImageItem::registerItemClass();
        QBTextModelHooks::install();
        withEditPanel = true;
        withTextMenus = true;
        windowSize = QSize(1100, 760);
        MainWindowFixture::SetUp();
    }

    // As the library shows its selected design: the document host, then
    // the panels.
    void show()
    {
        controller->functionHolder()->setCurrentFunction(kQBEditFunction);
        controller->focusView()->setDocument(design);
        controller->functionHolder()->setDocument(design);
    }

    QBEditFunctionView* panel() const { return dynamic_cast<QBEditFunctionView*>(window()->widgetWithTag(109)); }
    QBObjectList& items() const { return design->currentObjectList(); }

    // A named disc design, shown in Edit.
    void editNewDesign(const QString& name)
    {
        design = std::make_shared<QBDesignDocument>();
        design->setName(name);
        design->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
        show();
        ASSERT_TRUE(canvas());
        ASSERT_TRUE(qmtest::waitUntil([&] { return canvas()->frame().width() > canvas()->labelSize().width; }));
        canvas()->setZoom(1.0f);
        undo()->removeAllActions();
    }

    // ---- the user's hands
    void send(kit::EventType type, kit::Point labelPoint, kit::ModifierFlags m = 0, int clicks = 1)
    {
        window()->sendEvent(
            kit::Event::mouseEvent(type, canvas()->convertPointToView(labelPoint, nullptr), m, clicks, window()));
    }
    void click(kit::Point p)
    {
        send(kit::LeftMouseDown, p);
        send(kit::LeftMouseUp, p);
        undo()->endEventGroupingNow();
    }
    // Shift, when asked, comes after the press (a Shift press toggles the selection).
    void drag(kit::Point from, kit::Point to, kit::ModifierFlags whileMoving = 0)
    {
        send(kit::LeftMouseDown, from);
        for (int i = 1; i <= 4; ++i) {
            const float t = i / 4.0f;
            send(kit::LeftMouseDragged, kit::Point(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t),
                 whileMoving);
        }
        send(kit::LeftMouseUp, to, whileMoving);
        undo()->endEventGroupingNow();
    }
    void key(unsigned short code, const QString& chars)
    {
        window()->sendEvent(
            kit::Event::keyEvent(kit::KeyDown, kit::ZeroPoint, 0, chars, chars, false, code, window()));
    }
    // A cell of one of the panel's tool matrices, clicked.
    bool chooseTool(int tag)
    {
        for (QBMatrix* matrix : {panel()->toolMatrix(), panel()->selectionMatrix()}) {
            for (kit::ButtonCell* cell : matrix->cells()) {
                if (cell->tag() != tag)
                    continue;
                int row = 0, column = 0;
                matrix->getRowColumnOfCell(cell, &row, &column);
                const QPointF c = QRectF(matrix->cellFrameAtRow(row, column)).center();
                matrix->mouseDown(kit::Point(float(c.x()), float(c.y())));
                matrix->mouseUp(kit::Point(float(c.x()), float(c.y())));
                return canvas()->paletteItem() == tag;
            }
        }
        return false;
    }
    QString undoTitle()
    {
        auto item = kit::MainMenu::itemWithAction(QStringLiteral("undo:"));
        item->menu()->validateItem(*item);
        return item->isEnabled() ? item->title() : QString();
    }

    // A file manager's drop of `paths` on a label point, through the window
    // as the platform delivers it. Answers whether the drop was taken.
    bool dropFiles(const QStringList& paths, kit::Point labelPoint)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        kit::ViewHost* host = canvas()->host();
        QWidget* top = window()->widget();
        const QPointF at =
            host->mapTo(top, host->widgetPointFromBase(canvas()->convertPointToView(labelPoint, nullptr)).toPoint());
        QWindow* handle = top->windowHandle();
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(at.toPoint(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at.toPoint(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        if (!move.isAccepted() || move.dropAction() != Qt::CopyAction)
            return false;
        QDropEvent drop(at, offered, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &drop);
        undo()->endEventGroupingNow();
        return drop.isAccepted();
    }

};

std::vector<kit::Point> pointsOf(const QBGraphicsItem& item)
{
    return item.points();
}

void expectSamePoints(const std::vector<kit::Point>& a, const std::vector<kit::Point>& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, 1e-2) << what << " point " << i;
        EXPECT_NEAR(a[i].y, b[i].y, 1e-2) << what << " point " << i;
    }
}

TEST_F(EditRoadTest, FromAnEmptyDiscToASavedDesignAndBack)
{
    editNewDesign(QStringLiteral("Road Test"));
    ASSERT_TRUE(panel());
    const kit::Point centre = canvas()->specCenter();
    std::vector<QString> steps;
    const auto stepNamed = [&](const char* key) {
        steps.push_back(QStringLiteral("Undo ") + named(key));
        EXPECT_EQ(undoTitle().toStdString(), steps.back().toStdString()) << key;
    };

    // Drag out a rectangle.
    ASSERT_TRUE(chooseTool(8));
    drag({60, 120}, {120, 160});
    ASSERT_EQ(items().size(), 1u);
    const QBGraphicsItemPtr rect = items()[0];
    ASSERT_TRUE(dynamic_cast<QBRectItem*>(rect.get()));
    EXPECT_EQ(rect->drawnBounds(), kit::Rect(60, 120, 60, 40));
    stepNamed("MenuAdd");

    // Circular text along the disc, typed in place.
    ASSERT_TRUE(chooseTool(4));
    click({centre.x, 40});
    ASSERT_EQ(items().size(), 2u);
    const QBGraphicsItemPtr circle = items()[1];
    auto* circular = dynamic_cast<QBTextItem*>(circle.get());
    ASSERT_TRUE(circular);
    ASSERT_FALSE(dynamic_cast<QBTextRectItem*>(circle.get()));
    stepNamed("MenuAdd");
    canvas()->select({circle});
    key(36, QStringLiteral("\r")); // Return edits the one selected text
    ASSERT_NE(canvas()->itemWithFirstResponder(), nullptr);
    for (const QChar c : QStringLiteral("Side A"))
        key(0, QString(c));
    EXPECT_EQ(circular->textStorage()->string(), QStringLiteral("Side A"));
    // A click on the empty label ends the editing and the burst of typing,
    // one step (the editor's own, which carries no name of its own).
    click({centre.x, centre.y + 70});
    EXPECT_EQ(canvas()->itemWithFirstResponder(), nullptr);
    EXPECT_EQ(undo()->groupingLevel(), 0);
    steps.push_back(undoTitle());

    // Colour the rectangle from the panel's colour well.
    click({90, 140});
    ASSERT_EQ(canvas()->selection(), QBObjectList{rect});
    panel()->colorWell()->setColor(kit::Color::calibratedRGB(0.8f, 0.1f, 0.1f, 1));
    panel()->color();
    undo()->endEventGroupingNow();
    EXPECT_NEAR(std::static_pointer_cast<QBRectItem>(rect)->color().redComponent(), 0.8, 0.01);
    stepNamed("MenuSetColor");

    // Move it.
    drag({90, 140}, {110, 150});
    EXPECT_EQ(rect->drawnBounds(), kit::Rect(80, 130, 60, 40));
    stepNamed("MenuMove");

    // Rotate it about the label centre with Shift, by about 40 degrees: the
    // angle steps to 45.
    ASSERT_TRUE(chooseTool(1));
    canvas()->select({rect});
    const kit::Point from(rect->drawnBounds().midX(), rect->drawnBounds().midY());
    const float r = std::hypot(from.x - centre.x, from.y - centre.y);
    const float a0 = std::atan2(from.y - centre.y, from.x - centre.x);
    const float a1 = a0 + 40.0f * float(M_PI) / 180.0f;
    drag(from, {centre.x + r * std::cos(a1), centre.y + r * std::sin(a1)}, kit::ShiftKeyMask);
    float rotation = 0;
    rect->boundsWithRotation(&rotation);
    EXPECT_NEAR(std::abs(rotation), 45.0f, 1e-2) << rotation;
    stepNamed("MenuRotate");

    // Align both on their left edges from the panel.
    ASSERT_TRUE(chooseTool(0));
    canvas()->select({rect, circle});
    panel()->alignButton(0)->click();
    undo()->endEventGroupingNow();
    EXPECT_NEAR(QBDesignFocusView::alignmentBounds(*rect).minX(), QBDesignFocusView::alignmentBounds(*circle).minX(),
                0.01);
    stepNamed("MenuAlign");

    // Copy the text alone: text and RTF for other programs.
    canvas()->select({circle});
    ASSERT_TRUE(choose("copy:"));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_TRUE(mime->formats().contains(QStringLiteral("text/plain")));
    EXPECT_TRUE(mime->formats().contains(QStringLiteral("text/rtf")));
    EXPECT_EQ(QString::fromUtf8(mime->data(QStringLiteral("text/plain"))), QStringLiteral("Side A"));
    const std::optional<kit::MutableAttributedString> rtf = kit::RTFReader::read(mime->data(QStringLiteral("text/rtf")));
    ASSERT_TRUE(rtf);
    EXPECT_EQ(rtf->string(), QStringLiteral("Side A"));

    // Copy both: a drawing program gets a PDF of their union.
    canvas()->select({rect, circle});
    ASSERT_TRUE(choose("copy:"));
    mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->formats().contains(QStringLiteral("application/pdf")));
    std::unique_ptr<Poppler::Document> pdf = Poppler::Document::loadFromData(mime->data(QStringLiteral("application/pdf")));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 1);
    const kit::Rect u = rect->drawnBounds().unionWith(circle->drawnBounds());
    EXPECT_NEAR(pdf->page(0)->pageSizeF().width(), u.width(), 1.0);
    EXPECT_NEAR(pdf->page(0)->pageSizeF().height(), u.height(), 1.0);
    // Copying is no step.
    EXPECT_EQ(undoTitle(), steps.back());

    // Drop a PNG file from a file manager.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString png = tree.path(QStringLiteral("home/Pictures/leaf.png"));
    ASSERT_TRUE(qmtest::writeFile(png, qmtest::encodeImage(picture, "png")));
    ASSERT_TRUE(dropFiles({png}, centre));
    ASSERT_EQ(items().size(), 3u);
    const QBGraphicsItemPtr image = items()[2];
    auto* imageItem = dynamic_cast<QBImageItem*>(image.get());
    ASSERT_TRUE(imageItem && imageItem->imageRep());
    EXPECT_EQ(imageItem->imageRep()->pixelsWide(), 40);
    stepNamed("MenuAdd");
    EXPECT_TRUE(QFile::exists(png));

    // Undo each step by name, newest first, then redo them all.
    const std::vector<std::vector<kit::Point>> finalPoints = {pointsOf(*rect), pointsOf(*circle), pointsOf(*image)};
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        EXPECT_EQ(undoTitle().toStdString(), it->toStdString());
        ASSERT_TRUE(choose("undo:"));
    }
    EXPECT_TRUE(undoTitle().isEmpty());
    EXPECT_TRUE(items().empty());
    for (size_t i = 0; i < steps.size(); ++i)
        ASSERT_TRUE(choose("redo:"));
    ASSERT_EQ(items().size(), 3u);
    EXPECT_EQ(circular->textStorage()->string(), QStringLiteral("Side A"));
    expectSamePoints(pointsOf(*rect), finalPoints[0], "rectangle after redo");
    expectSamePoints(pointsOf(*image), finalPoints[2], "picture after redo");

    // Save, close the window, and read the design again from its package.
    ASSERT_TRUE(test::savedToDisk(*design));
    controller.reset();
    design.reset();
    auto reopened = std::make_shared<QBDesignDocument>();
    reopened->setName(QStringLiteral("Road Test"));
    reopened->loadIfNecessary();
    ASSERT_TRUE(reopened->loadedFromFile());
    openWindow();
    design = reopened;
    show();
    ASSERT_TRUE(canvas());
    ASSERT_EQ(items().size(), 3u);
    auto* rect2 = dynamic_cast<QBRectItem*>(items()[0].get());
    auto* circle2 = dynamic_cast<QBTextItem*>(items()[1].get());
    auto* image2 = dynamic_cast<QBImageItem*>(items()[2].get());
    ASSERT_TRUE(rect2 && circle2 && image2);
    expectSamePoints(pointsOf(*rect2), finalPoints[0], "rectangle read back");
    expectSamePoints(pointsOf(*circle2), finalPoints[1], "circular text read back");
    expectSamePoints(pointsOf(*image2), finalPoints[2], "picture read back");
    EXPECT_NEAR(rect2->color().redComponent(), 0.8, 0.01);
    EXPECT_EQ(circle2->textStorage()->string(), QStringLiteral("Side A"));
    ASSERT_TRUE(image2->imageRep());
    EXPECT_EQ(image2->imageRep()->pixelsWide(), 40);
    EXPECT_EQ(image2->imageRep()->pixelsHigh(), 30);
}

TEST_F(EditRoadTest, RedoPastACircularTextsCreationBringsBackItsTypedText)
{
    // As a user does it: the tool's click makes the text, Return opens it, Select All and typing replace it, a click away ends it.
    editNewDesign(QStringLiteral("Redo Road"));
    const kit::Point centre = canvas()->specCenter();
    ASSERT_TRUE(chooseTool(4));
    click({centre.x, 40});
    ASSERT_EQ(items().size(), 1u);
    const QBGraphicsItemPtr circle = items()[0];
    canvas()->select({circle});
    key(36, QStringLiteral("\r"));
    ASSERT_NE(canvas()->itemWithFirstResponder(), nullptr);
    ASSERT_TRUE(choose("selectAll:"));
    for (const QChar c : QStringLiteral("Side B"))
        key(0, QString(c));
    click({centre.x, centre.y + 70});
    ASSERT_EQ(canvas()->itemWithFirstResponder(), nullptr);
    auto text = [&] {
        auto* t = items().empty() ? nullptr : dynamic_cast<QBTextItem*>(items()[0].get());
        return t ? t->textStorage()->string() : QString();
    };
    EXPECT_EQ(text(), QStringLiteral("Side B"));
    int undone = 0;
    while (!items().empty() && undone < 6) {
        ASSERT_TRUE(choose("undo:"));
        ++undone;
    }
    ASSERT_TRUE(items().empty());
    for (int i = 0; i < undone; ++i)
        ASSERT_TRUE(choose("redo:"));
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0], circle);
    EXPECT_EQ(text(), QStringLiteral("Side B"));
}

TEST_F(EditRoadTest, PasteTakesTextAndPicturesFromOtherPrograms)
{
    editNewDesign(QStringLiteral("Pasted"));
    // Another program's plain text.
    auto* text = new QMimeData;
    text->setData(QStringLiteral("text/plain"), QStringLiteral("Über alles").toUtf8());
    QGuiApplication::clipboard()->setMimeData(text);
    ASSERT_TRUE(choose("paste:"));
    ASSERT_EQ(items().size(), 1u);
    auto* box = dynamic_cast<QBTextRectItem*>(items()[0].get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->textStorage()->string(), QStringLiteral("Über alles"));
    EXPECT_EQ(undoTitle(), QStringLiteral("Undo ") + named("MenuPaste"));

    // Another program's picture.
    QImage picture(24, 12, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    auto* image = new QMimeData;
    image->setData(QStringLiteral("image/png"), qmtest::encodeImage(picture, "png"));
    QGuiApplication::clipboard()->setMimeData(image);
    ASSERT_TRUE(choose("paste:"));
    ASSERT_EQ(items().size(), 2u);
    auto* item = dynamic_cast<QBImageItem*>(items()[1].get());
    ASSERT_TRUE(item && item->imageRep());
    EXPECT_EQ(item->imageRep()->pixelsWide(), 24);
    EXPECT_EQ(item->imageRep()->pixelsHigh(), 12);

    // A picture with transparency keeps the PNG it was given, not a
    // larger conversion of it (opaque ones are drawn afresh, as JPEG).
    QImage clear(24, 12, QImage::Format_ARGB32);
    clear.fill(QColor(0, 0, 255, 120));
    const QByteArray clearPng = qmtest::encodeImage(clear, "png");
    auto* translucent = new QMimeData;
    translucent->setData(QStringLiteral("image/png"), clearPng);
    QGuiApplication::clipboard()->setMimeData(translucent);
    ASSERT_TRUE(choose("paste:"));
    ASSERT_EQ(items().size(), 3u);
    auto* kept = dynamic_cast<QBImageItem*>(items()[2].get());
    ASSERT_TRUE(kept && kept->imageRep());
    EXPECT_EQ(kept->imageRep()->data(), clearPng);

    // Something the canvas cannot take leaves Paste off.
    auto* other = new QMimeData;
    other->setData(QStringLiteral("application/x-something"), "x");
    QGuiApplication::clipboard()->setMimeData(other);
    auto paste = kit::MainMenu::itemWithAction(QStringLiteral("paste:"));
    ASSERT_TRUE(paste && paste->menu());
    paste->menu()->validateItem(*paste);
    EXPECT_FALSE(paste->isEnabled());
}

TEST_F(EditRoadTest, CopiedPictureReachesOtherProgramsAsPNGAndTIFF)
{
    editNewDesign(QStringLiteral("Picture"));
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    auto item = QBImageItem::imageItemWithImage(kit::ImageRep::imageRepWithData(qmtest::encodeImage(picture, "png")));
    item->setLayer(1);
    items().push_back(item);
    canvas()->select({item});
    ASSERT_TRUE(choose("copy:"));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    for (const char* format : {"image/png", "image/tiff", "application/pdf"}) {
        EXPECT_TRUE(mime->formats().contains(QString::fromLatin1(format))) << format;
    }
    QImage png;
    ASSERT_TRUE(png.loadFromData(mime->data(QStringLiteral("image/png")), "PNG"));
    EXPECT_EQ(png.size(), QSize(16, 8));
    // Each carries what its name says, whatever the picture was made from.
    const QByteArray tiffBytes = mime->data(QStringLiteral("image/tiff"));
    EXPECT_TRUE(tiffBytes.startsWith("II*") || tiffBytes.startsWith("MM")) << tiffBytes.left(8).toHex().toStdString();
    EXPECT_TRUE(mime->data(QStringLiteral("image/png")).startsWith("\x89PNG"));
    QImage tiff;
    ASSERT_TRUE(tiff.loadFromData(tiffBytes, "TIFF"));
    EXPECT_EQ(tiff.size(), QSize(16, 8));
    // Our private type stays inside the process.
    for (const QString& f : mime->formats())
        EXPECT_FALSE(f.contains(QStringLiteral("QBGraphicsItem"))) << f.toStdString();
}

} // namespace
