/*
 * Builds the tool panel of a label design window and links it to the design canvas in both
 * directions. The constructor registers actions by name, makes the controls that send them, and
 * then sets a starting state with nothing enabled. A user's choice runs an action handler, which
 * updates the panel and forwards the choice to the canvas that focusView() finds at that moment,
 * or to nothing if there is none. State coming the other way arrives through the setters, which
 * mostly change just the controls. enableButtonsFor() decides what is usable whenever the
 * document, the view type or the canvas changes.
 */
#include "canvas/QBEditFunctionView.h"
#include "model/services/WFImportImageControllerInterface.h"

#include "canvas/QBDesignFocusView.h"
#include "canvas/QBOtherHoleSizePanel.h"
#include "common/QBLocalizedString.h"
#include "kit/graphics/Image.h"
#include "kit/textsystem/AttributedString.h"
#include "kit/textsystem/FontManager.h"
#include "kit/ui/ButtonCell.h"
#include "kit/ui/ColorWell.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"
#include "model/QBID3TagSubstitution.h"
#include "model/QBLabelSpec.h"
#include "model/QBTagProcessor.h"
#include "model/WFTrackTag.h"
#include "model/WFTracks.h"
#include "controls/QBButtonMenuCell.h"
#include "controls/QBFunctionRegistry.h"
#include "controls/QBMatrix.h"
#include "text/QBEditTextView.h"
#include "kit/textsystem/TextStorage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Serves both as the key the panel is registered under and as the value setFunction() waits for,
// so the two stay in step.
constexpr int kEditFunction = 2;
// The slider is an integer control; its units are thousandths of a value.
constexpr double kSliderScale = 1000.0;

// The constructor registers handlers under these names and makeControls() gives the same names to
// the controls. A name that differs on one side would leave its control without a handler.
constexpr char kChangedToolAction[] = "changedTool:";
constexpr char kChangedFillStrokeAction[] = "changedFillStroke:";
constexpr char kChangedHoleSizeAction[] = "changedHoleSize:";
constexpr char kSetCircularTextAction[] = "setCircularText:";
constexpr char kInsertTagAction[] = "insertTag:";
constexpr char kChangedFormatChoiceAction[] = "changedFormatChoice:";
constexpr char kChangedTextOptionsAction[] = "changedTextOptions:";
constexpr char kChangedLayerAction[] = "changedLayer:";
constexpr char kColorAction[] = "color:";

// Localized keys.
constexpr char kID3TagsKey[] = "ID3TAGS";
// %1 takes a tag from the ID3TAGS list here, and a number from 0 to 4 in the key below. The
// results are keys for the string table, not text to show.
constexpr char kColumnFormat[] = "Column%1";
constexpr char kTrackFormatKey[] = "TrackFormat%1";

// Fill and stroke items offered: 0 filled, then widths as item tags.
const int kFillStrokeTags[] = {0, 1001, 1002, 1005, 1, 2, 3, 4, 6, 8};
// Added before a whole-point width is truncated, so a float just under its value keeps its number:
// 1.9995 becomes 2.0005 and gives 2, not 1.
constexpr float kWidthTolerance = 0.001f;

// The tools of the two matrices, by tag.
struct ToolCell {
    // Picks the drawing in toolIcon() and is also the palette number sent to the canvas, so
    // changing a tag changes which tool the canvas is given.
    int tag;
    const char* title;
};
// Tags up to 2 belong to this matrix and higher ones to the creation matrix. setPaletteItem()
// chooses the matrix by that split, so a new tool's tag must fall on the right side of it.
const ToolCell kSelectionTools[] = {{0, "Select"}, {1, "Rotate about label centre"}, {2, "Rotate"}};
const ToolCell kCreationTools[] = {{3, "Text box"}, {4, "Circular text"}, {6, "Line"}, {7, "Oval"},
                                   {8, "Rectangle"}};

QImage blankIcon(int w, int h)
{
    // A QImage made from a size has undefined pixels, so the transparent fill is needed before
    // anything is painted on it.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// 8 x 8 points: a grey square for filled, else a black line of the width.
QImage fillStrokeIcon(int tag)
{
    QImage image = blankIcon(16, 16);
    QPainter p(&image);
    // The image is 16 pixels square; doubling the scale lets the drawing below use 8 x 8 point
    // coordinates with two pixels to a point.
    p.scale(2, 2);
    if (tag == 0) {
        p.fillRect(QRectF(0, 0, 8, 8), QColor(128, 128, 128));
    } else {
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is as wide as the stroke it stands for: tag 1005 draws half a point, which is
        // one pixel here. The flat cap keeps thick lines from growing beyond their end points.
        QPen pen(Qt::black, double(QBEditFunctionView::strokeWidthForTag(tag)));
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        // (0, 3) to (8, 3) in y-up points is 5 from the top.
        p.drawLine(QPointF(0, 5), QPointF(8, 5));
    }
    return image;
}

// A disc with its hole: 0 none (a plain cover), 1 large, 2 small, 3 other.
QImage holeIcon(int type)
{
    QImage image = blankIcon(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (type == 0) {
        p.setPen(QPen(Qt::darkGray, 1.5));
        p.setBrush(QColor(235, 235, 235));
        p.drawRect(QRectF(4, 4, 24, 24));
        return image;
    }
    QPainterPath disc;
    disc.addEllipse(QRectF(2, 2, 28, 28));
    // These are diameters, halved below because addEllipse() with a centre takes radii. Type 1
    // thus cuts a hole of radius 7, type 2 of radius 3 and type 3 of radius 5.
    const double hole = type == 1 ? 14 : type == 2 ? 6 : 10;
    QPainterPath inner;
    inner.addEllipse(QPointF(16, 16), hole / 2, hole / 2);
    p.setPen(QPen(Qt::darkGray, 1.2));
    p.setBrush(QColor(200, 210, 225));
    // The hole is cut out of the path rather than painted over, so it stays transparent and shows
    // whatever background the menu has.
    p.drawPath(disc.subtracted(inner));
    if (type == 3) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 9, 9);
    }
    return image;
}

QImage toolIcon(int tag)
{
    QImage image = blankIcon(28, 28);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.6));
    switch (tag) {
    case 0: {
        QPolygonF arrow({QPointF(9, 5), QPointF(9, 22), QPointF(13, 18), QPointF(16, 24), QPointF(18, 23),
                         QPointF(15, 17), QPointF(20, 17)});
        p.setBrush(Qt::black);
        p.drawPolygon(arrow);
        break;
    }
    case 1:
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 30 to 330 degrees and leaves a gap of 60 degrees on the right.
        p.drawArc(QRectF(5, 5, 18, 18), 30 * 16, 300 * 16);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(14, 14), 2, 2);
        break;
    case 2:
        p.drawArc(QRectF(5, 5, 18, 18), 30 * 16, 300 * 16);
        // No brush has been set in this case, so the arrow head is drawn as an outline, unlike the
        // filled shapes of cases 0 and 1.
        p.drawPolygon(QPolygonF({QPointF(21, 4), QPointF(23, 10), QPointF(17, 9)}));
        break;
    case 3: {
        p.drawRect(QRectF(5, 7, 18, 14));
        QFont f = p.font();
        f.setPixelSize(11);
        p.setFont(f);
        p.drawText(QRectF(5, 7, 18, 14), Qt::AlignCenter, QStringLiteral("T"));
        break;
    }
    case 4: {
        p.drawEllipse(QRectF(5, 5, 18, 18));
        QFont f = p.font();
        f.setPixelSize(9);
        p.setFont(f);
        p.drawText(QRectF(5, 0, 18, 10), Qt::AlignCenter, QStringLiteral("abc"));
        break;
    }
    case 6:
        p.drawLine(QPointF(6, 22), QPointF(22, 6));
        break;
    case 7:
        p.drawEllipse(QRectF(5, 8, 18, 12));
        break;
    case 8:
        p.drawRect(QRectF(5, 8, 18, 12));
        break;
    default:
        break;
    }
    return image;
}

// Circular text kinds: 0 plain, 1 turned half round, 2 inside its circle.
QImage circularTextIcon(int kind)
{
    QImage image = blankIcon(28, 28);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.4));
    p.drawEllipse(QRectF(6, 6, 16, 16));
    QFont f = p.font();
    f.setPixelSize(8);
    p.setFont(f);
    // Only the place of the letters tells the kinds apart: above the circle for 0, below it for 1
    // and within it for 2.
    const QRectF band = kind == 0 ? QRectF(4, 0, 20, 7) : kind == 1 ? QRectF(4, 21, 20, 7) : QRectF(8, 9, 12, 10);
    p.drawText(band, Qt::AlignCenter, QStringLiteral("abc"));
    return image;
}

QBMatrix* makeMatrix(QWidget* parent, const ToolCell* tools, int count, int columns)
{
    auto* matrix = new QBMatrix(parent);
    matrix->setCellSize(QSize(30, 30));
    matrix->setIntercellSpacing(QSize(2, 2));
    // Rounds up so that a part-filled last row still counts: 5 tools in 3 columns give (5 + 2) / 3
    // = 2 rows, and 3 tools give 5 / 3 = 1. The column count must not be zero.
    const int rows = (count + columns - 1) / columns;
    matrix->renewRows(rows, columns);
    for (int i = 0; i < count; ++i) {
        // The circular text tool needs a cell that can carry a menu. makeControls() finds it by
        // tag 4 and casts it to this type, so a plain cell here would leave the tool without its
        // choice of kinds.
        kit::ButtonCell* cell = tools[i].tag == 4 ? new QBButtonMenuCell(kit::Image(toolIcon(tools[i].tag)))
                                                  : new kit::ButtonCell(kit::Image(toolIcon(tools[i].tag)));
        cell->setTag(tools[i].tag);
        cell->setToolTip(QBLocalizedString(QString::fromLatin1(tools[i].title)));
        // Fills row by row: with 3 columns, index 4 lands in row 1, column 1.
        matrix->putCell(cell, i / columns, i % columns);
    }
    matrix->sizeToCells();
    // Fixes the matrix at the size of its cells, so that the column layout cannot stretch or
    // squeeze it.
    matrix->setFixedSize(matrix->size());
    return matrix;
}

kit::ButtonCell* cellWithTag(QBMatrix* matrix, int tag)
{
    // Gives the first cell with the tag, passing over null entries, and nullptr when no cell has
    // it. Callers have to check before they select the result.
    for (kit::ButtonCell* cell : matrix->cells()) {
        if (cell && cell->tag() == tag)
            return cell;
    }
    return nullptr;
}

} // namespace

namespace {
// The item a pop-up's choice was made with: the pop-up's chosen item, or the
// menu item itself.
std::shared_ptr<kit::MenuItem> chosenItem(const kit::Sender& s)
{
    // An action may arrive from the pop-up itself or from one of its items, so both kinds of
    // sender are tried. Any other sender gives nullptr.
    if (auto* popUp = s.as<kit::PopUpButton>())
        return popUp->selectedItem();
    if (auto* item = s.as<kit::MenuItem>())
        return item->shared_from_this();
    return nullptr;
}
int chosenTag(const kit::Sender& s)
{
    const auto item = chosenItem(s);
    // The -1 for a missing item is the same tag the fill and stroke title carries, and
    // changedFillStroke() turns negative tags away.
    return item ? item->tag() : -1;
}
} // namespace

// The order matters here. The actions are registered first, makeControls() then creates the
// widgets, and the starting state comes last because it dereferences those widgets.
QBEditFunctionView::QBEditFunctionView(QWidget* parent) : QWidget(parent)
{
    setProperty("kitTag", kTag);
    setObjectName(QStringLiteral("QBEditFunctionView"));
    registerAction(QString::fromLatin1(kChangedToolAction), [this](const kit::Sender& s) {
        if (auto* m = s.as<QBMatrix>())
            changedTool(m);
    });
    registerAction(QString::fromLatin1(kChangedFillStrokeAction),
                   [this](const kit::Sender& s) { changedFillStroke(chosenTag(s)); });
    registerAction(QString::fromLatin1(kChangedHoleSizeAction),
                   [this](const kit::Sender& s) { changedHoleSize(chosenTag(s)); });
    registerAction(QString::fromLatin1(kSetCircularTextAction), [this](const kit::Sender& s) {
        if (auto* item = s.as<kit::MenuItem>())
            setCircularText(*item);
    });
    registerAction(QString::fromLatin1(kInsertTagAction), [this](const kit::Sender& s) {
        const auto item = chosenItem(s);
        // Tag -1 marks the pull-down's own title, "Insert Tag", which must not end up in the text
        // as a tag.
        if (item && item->tag() != -1)
            insertTag(item->title());
    });
    registerAction(QString::fromLatin1(kChangedFormatChoiceAction), [this](const kit::Sender& s) {
        // Accepts a menu item as sender and ignores a pop-up, because the index of the format
        // travels in the item. makeTagMenus() gives the format items their own action and target
        // for this.
        if (auto* item = s.as<kit::MenuItem>())
            changedFormatChoice(*item);
    });
    registerAction(QString::fromLatin1(kChangedTextOptionsAction),
                   [this](const kit::Sender& s) { changedTextOptions(chosenTag(s)); });
    registerAction(QString::fromLatin1(kChangedLayerAction), [this](const kit::Sender&) { changedLayer(); });
    registerAction(QString::fromLatin1(kColorAction), [this](const kit::Sender&) { color(); });
    registerAction(QStringLiteral("crop:"), [this](const kit::Sender&) { crop(); });
    // The picture sheet opens on the main window; the canvas is where the
    // picture goes.
    registerAction(QStringLiteral("insertImage:"), [this](const kit::Sender&) {
        if (QBDesignFocusView* canvas = focusView())
            WFImportImageControllerInterface::doImportImageFor(canvas->window(), nullptr);
    });
    registerAction(QStringLiteral("clickedFontButton:"), [this](const kit::Sender&) { clickedFontButton(); });
    registerAction(QStringLiteral("zoomIn:"), [this](const kit::Sender& s) { zoomIn(s); });
    registerAction(QStringLiteral("zoomOut:"), [this](const kit::Sender& s) { zoomOut(s); });
    registerAction(QStringLiteral("zoomToFit:"), [this](const kit::Sender& s) { zoomToFit(s); });

    makeControls();

    // Start: the select tool, filled, no colour yet, nothing enabled.
    paletteItem_ = 0;
    selectionMatrix_->selectCell(cellWithTag(selectionMatrix_, 0));
    // Ticks the item first, because selectFillStrokeMenuIcon() looks up the ticked item to find
    // its picture.
    tickFillStrokeTag(0);
    selectFillStrokeMenuIcon();
    currentViewType_ = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        if (screen->geometry().width() > kWideScreenWidth)
            sliderMaximum_ = kWideScreenZoomSliderMaximum;
    }
    // The range has to be set before the value. A new QSlider runs from 0 to 99 and would cut the
    // 1500 units of the starting value down to 99.
    zoomSlider_->setRange(int(std::lround(kZoomSliderMinimum * kSliderScale)),
                          int(std::lround(sliderMaximum_ * kSliderScale)));
    // A slider value of 1.5 stands for a zoom factor of 1, since zoom() computes 1 / (1.5 - 0.5).
    setZoomSliderValue(1.5);
    // The typed empty pointer picks the design document overload; a bare nullptr would fit both.
    // The call greys the controls until a document is set.
    setDocument(std::shared_ptr<QBDesignDocument>());
}

QBEditFunctionView::~QBEditFunctionView() = default;

void QBEditFunctionView::registerPanel()
{
    // The registry gets a factory rather than a finished panel, and each call of it makes a new
    // view without a parent.
    QBFunctionRegistry::registerPanel(kEditFunction, [] { return new QBEditFunctionView; });
}

// ---- controls

void QBEditFunctionView::makeControls()
{
    // Columns side by side, so the panel stays low in the function holder.
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(8, 8, 8, 8);
    columns->setSpacing(12);
    auto* column = new QVBoxLayout;
    columns->addLayout(column);
    // Closes the present column with a stretch, which pushes its controls to the top, and points
    // column at a new one. It captures by reference, so the addWidget() calls that follow fill the
    // new column, and the order of the code decides where a control appears.
    const auto nextColumn = [&] {
        column->addStretch(1);
        column = new QVBoxLayout;
        column->setSpacing(6);
        columns->addLayout(column, 1);
    };

    selectionMatrix_ = makeMatrix(this, kSelectionTools, 3, 3);
    toolMatrix_ = makeMatrix(this, kCreationTools, 5, 3);
    for (QBMatrix* m : {selectionMatrix_, toolMatrix_}) {
        m->setAction(QString::fromLatin1(kChangedToolAction));
        m->setTarget(this);
        column->addWidget(m);
    }
    // The cast gives nullptr if the cell is missing or is a plain one, and the code that uses
    // circularTextCell_ checks for that.
    circularTextCell_ = dynamic_cast<QBButtonMenuCell*>(cellWithTag(toolMatrix_, 4));
    makeCircularTextMenu();

    nextColumn();
    auto* colorRow = new QHBoxLayout;
    colorWell_ = new kit::ColorWell(this);
    // New items are drawn in the well's colour until the user picks one:
    // black shows on the white of a new label.
    colorWell_->setColor(kit::Color::blackColor());
    colorWell_->setAction(QString::fromLatin1(kColorAction));
    colorWell_->setTarget(this);
    colorRow->addWidget(colorWell_);
    fillStrokePopUp_ = new kit::PopUpButton(true, this);
    fillStrokePopUp_->setAction(QString::fromLatin1(kChangedFillStrokeAction));
    fillStrokePopUp_->setTarget(this);
    makeFillStrokeMenu();
    colorRow->addWidget(fillStrokePopUp_);
    holeSizePopUp_ = new kit::PopUpButton(true, this);
    holeSizePopUp_->setAction(QString::fromLatin1(kChangedHoleSizeAction));
    holeSizePopUp_->setTarget(this);
    makeHoleMenu();
    colorRow->addWidget(holeSizePopUp_);
    column->addLayout(colorRow);

    auto* textRow = new QHBoxLayout;
    fontButton_ = new QBButtonMenuCell(this);
    fontButton_->setTitle(QBLocalizedString(QStringLiteral("Fonts")));
    fontButton_->setSkipBorder(true);
    fontButton_->setAction(QStringLiteral("clickedFontButton:"));
    fontButton_->setTarget(this);
    textRow->addWidget(fontButton_);
    textOptionsButton_ = new kit::PopUpButton(true, this);
    textOptionsButton_->setAction(QString::fromLatin1(kChangedTextOptionsAction));
    textOptionsButton_->setTarget(this);
    textOptionsButton_->addItemWithTitle(QBLocalizedString(QStringLiteral("Text Options")));
    const char* options[] = {"Shrink to Fit", "Oppose Text Alignment", "Constrain Text", "Override Text Color"};
    for (int i = 0; i < 4; ++i) {
        textOptionsButton_->addItemWithTitle(QBLocalizedString(QString::fromLatin1(options[i])));
        // The tags run from 1 to 4 in the order of the titles. The option setters and the switch
        // in changedTextOptions() use the same numbers, so a reordered or inserted title needs
        // changes there too.
        textOptionsButton_->lastItem()->setTag(i + 1);
    }
    // Items are enabled one by one through setShrinkToFitEnabled() and its neighbours, so the
    // automatic enabling of the menu is switched off.
    textOptionsButton_->setAutoenablesItems(false);
    textRow->addWidget(textOptionsButton_);
    column->addLayout(textRow);

    auto* tagRow = new QHBoxLayout;
    insertTagPopUp_ = new kit::PopUpButton(true, this);
    insertTagPopUp_->setAction(QString::fromLatin1(kInsertTagAction));
    insertTagPopUp_->setTarget(this);
    chooseFormatButton_ = new kit::PopUpButton(true, this);
    chooseFormatButton_->setAction(QString::fromLatin1(kChangedFormatChoiceAction));
    chooseFormatButton_->setTarget(this);
    makeTagMenus();
    tagRow->addWidget(insertTagPopUp_);
    tagRow->addWidget(chooseFormatButton_);
    column->addLayout(tagRow);

    importTracksButton_ = QBImportTracksButtonInterface::make(this);
    if (importTracksButton_) {
        column->addWidget(importTracksButton_->widget());
    } else {
        // The track import installs the real button; until then a plain one
        // holds its place, disabled.
        importTracksPlaceholder_ = new QPushButton(QBLocalizedString(QStringLiteral("Tracks")), this);
        importTracksPlaceholder_->setEnabled(false);
        column->addWidget(importTracksPlaceholder_);
    }

    nextColumn();
    auto* imageRow = new QHBoxLayout;
    insertImageButton_ = new QBButtonMenuCell(this);
    insertImageButton_->setTitle(QBLocalizedString(QStringLiteral("Insert Picture")));
    // Drawn as buttons: side by side, bare titles would read as one.
    insertImageButton_->setAction(QStringLiteral("insertImage:"));
    insertImageButton_->setTarget(this);
    insertImageButton_->setEnabled(false); // until a design is edited
    cropButton_ = new QBButtonMenuCell(this);
    cropButton_->setTitle(QBLocalizedString(QStringLiteral("Crop")));
    cropButton_->setAction(QStringLiteral("crop:"));
    cropButton_->setTarget(this);
    // Without a real mask control a plain button takes its place. It stays greyed out, because
    // setMaskButtonEnabled() also asks for maskImageButton_ before it enables anything.
    maskImageButton_ = QBMaskImageButtonInterface::make(this);
    if (maskImageButton_) {
        maskButton_ = maskImageButton_->widget();
        maskImageButton_->setMaskTarget(this);
    } else {
        maskButton_ = new QPushButton(QBLocalizedString(QStringLiteral("Mask")), this);
    }
    imageRow->addWidget(insertImageButton_);
    imageRow->addWidget(cropButton_);
    imageRow->addWidget(maskButton_);
    // Titled cells keep their titles whole when the column is narrow.
    for (QWidget* w : {static_cast<QWidget*>(insertImageButton_), static_cast<QWidget*>(cropButton_),
                       static_cast<QWidget*>(fontButton_)})
        w->setMinimumSize(w->sizeHint());
    column->addLayout(imageRow);

    auto* alignGrid = new QGridLayout;
    const char* alignTitles[] = {"Left",       "Right",      "Top",    "Bottom",     "Horizontal",
                                 "Vertical",   "Dist. H",    "Dist. V", "Circle",    "Equal"};
    // The index i is the identity of a button. The titles, the switch below and the selection
    // counts in setNumberOfItemsSelected() share this order and have to be changed together. Two
    // buttons go on a row, so index 7 sits in row 3, column 1.
    for (int i = 0; i < 10; ++i) {
        auto* b = new QPushButton(QBLocalizedString(QString::fromLatin1(alignTitles[i])), this);
        alignButtons_.push_back(b);
        alignGrid->addWidget(b, i / 2, i % 2);
        connect(b, &QPushButton::clicked, this, [this, i] {
            // Looks the canvas up at the click instead of capturing it, since the canvas may come,
            // go or change after the panel is built.
            QBDesignFocusView* canvas = focusView();
            if (!canvas)
                return;
            switch (i) {
            case 0: canvas->alignLeft(); break;
            case 1: canvas->alignRight(); break;
            case 2: canvas->alignTop(); break;
            case 3: canvas->alignBottom(); break;
            case 4: canvas->alignHorizontal(); break;
            case 5: canvas->alignVertical(); break;
            case 6: canvas->distributeHorizontal(); break;
            case 7: canvas->distributeVertical(); break;
            case 8: canvas->distributeCircle(); break;
            default: canvas->equalCircle(); break;
            }
        });
    }
    column->addLayout(alignGrid);

    nextColumn();
    auto* layerRow = new QGridLayout;
    // The tags are the layer numbers that changedLayer() sends to the canvas and setLayer()
    // receives. The foreground is layer 1 but sits in the top row, so row and number must not be
    // mixed up.
    const ToolCell layers[] = {{1, "Foreground"}, {0, "Background"}};
    layerMatrix_ = new QBMatrix(this);
    layerMatrix_->setCellSize(QSize(90, 22));
    layerMatrix_->renewRows(2, 1);
    for (int i = 0; i < 2; ++i) {
        auto* cell = new kit::ButtonCell(QBLocalizedString(QString::fromLatin1(layers[i].title)));
        cell->setTag(layers[i].tag);
        layerMatrix_->putCell(cell, i, 0);
    }
    layerMatrix_->sizeToCells();
    layerMatrix_->setFixedSize(layerMatrix_->size());
    layerMatrix_->setAction(QString::fromLatin1(kChangedLayerAction));
    layerMatrix_->setTarget(this);
    layerMatrix_->selectCell(cellWithTag(layerMatrix_, 1));
    foregroundVisibleButton_ = new QCheckBox(QBLocalizedString(QStringLiteral("Show")), this);
    backgroundVisibleButton_ = new QCheckBox(QBLocalizedString(QStringLiteral("Show")), this);
    // The boxes are ticked before their signals are connected, so this starting state does not
    // call the visibility handlers.
    foregroundVisibleButton_->setChecked(true);
    backgroundVisibleButton_->setChecked(true);
    connect(foregroundVisibleButton_, &QCheckBox::toggled, this, [this](bool on) { foregroundVisible(on); });
    connect(backgroundVisibleButton_, &QCheckBox::toggled, this, [this](bool on) { backgroundVisible(on); });
    layerRow->addWidget(layerMatrix_, 0, 0, 2, 1);
    layerRow->addWidget(foregroundVisibleButton_, 0, 1);
    layerRow->addWidget(backgroundVisibleButton_, 1, 1);
    column->addLayout(layerRow);

    zoomSlider_ = new QSlider(Qt::Horizontal, this);
    // Changes made by hand reach the canvas through this signal. setZoomSliderValue() blocks it,
    // which is why code that moves the slider calls zoom() itself where the canvas has to follow.
    connect(zoomSlider_, &QSlider::valueChanged, this, [this] { zoom(); });
    column->addWidget(new QLabel(QBLocalizedString(QStringLiteral("Zoom")), this));
    column->addWidget(zoomSlider_);
    column->addStretch(1);

    otherHoleSizePanel_ = new QBOtherHoleSizePanel(this);
    // The function holder keeps the height the panel is made with.
    resize(sizeHint());
}

// Puts one item per offered tag after a blank title item, so menu positions run one ahead of the
// tag table. Other methods therefore look items up by tag. Tag 1005 is titled "0.5 pt" and tag 6
// is titled "6 pt".
void QBEditFunctionView::makeFillStrokeMenu()
{
    // The pull-down's title item carries no fill or stroke meaning.
    fillStrokePopUp_->addItemWithTitle(QString());
    fillStrokePopUp_->lastItem()->setTag(-1);
    for (int tag : kFillStrokeTags) {
        QString title;
        if (tag == 0)
            title = QBLocalizedString(QStringLiteral("Filled"));
        else
            title = QStringLiteral("%1 pt").arg(double(strokeWidthForTag(tag)));
        fillStrokePopUp_->addItemWithTitle(title);
        fillStrokePopUp_->lastItem()->setTag(tag);
        fillStrokePopUp_->lastItem()->setImage(fillStrokeIcon(tag));
    }
    fillStrokePopUp_->setAutoenablesItems(false);
}

// The title item at position 0 shows the present hole, and the choices follow with tags 0 to 3.
// setHoleSize() uses a hole type directly as a tag, so these tags must agree with the hole type
// constants.
void QBEditFunctionView::makeHoleMenu()
{
    noHoleImage_ = holeIcon(0);
    holeSizePopUp_->addItemWithTitle(QString());
    holeSizePopUp_->lastItem()->setTag(-1);
    const char* titles[] = {"No Hole", "Large Hole", "Small Hole", "Other Hole..."};
    for (int tag = 0; tag < 4; ++tag) {
        holeSizePopUp_->addItemWithTitle(QBLocalizedString(QString::fromLatin1(titles[tag])));
        holeSizePopUp_->lastItem()->setTag(tag);
        // "No Hole" gets no picture of its own; its icon is kept in noHoleImage_ for the title
        // item.
        if (tag >= 1)
            holeSizePopUp_->lastItem()->setImage(holeIcon(tag));
    }
    holeSizePopUp_->itemAtIndex(0)->setImage(noHoleImage_);
    holeSizePopUp_->setAutoenablesItems(false);
}

void QBEditFunctionView::makeCircularTextMenu()
{
    if (!circularTextCell_)
        return;
    auto menu = kit::Menu::create(QStringLiteral("menu"));
    menu->setAutoenablesItems(false);
    // The separator takes position 0, so kind k sits at position k + 1. That is why itemAtIndex(1)
    // below selects kind 0.
    menu->addItem(kit::MenuItem::separatorItem());
    for (int kind = 0; kind < 3; ++kind) {
        auto item = kit::MenuItem::create(QString(), QString::fromLatin1(kSetCircularTextAction));
        item->setTarget(this);
        // Carries the kind to setCircularText(), as the items have no title or tag to tell them
        // apart.
        item->setRepresentedObject(kind);
        item->setImage(circularTextIcon(kind));
        menu->addItem(item);
    }
    circularTextCell_->setMenu(menu);
    const QImage first = circularTextIcon(0);
    circularTextCell_->setImage(kit::Image(first));
    circularTextCell_->setImageDestinationRect(kit::Rect(0, 3, float(first.width()), float(first.height())));
    circularTextCell_->setSelectedItem(menu->itemAtIndex(1));
    circularTextType_ = 0;
}

void QBEditFunctionView::makeTagMenus()
{
    // The string table holds the tags as one comma-separated text. Empty parts are dropped, so a
    // doubled or trailing comma adds no blank item.
    tags_ = QBLocalizedString(QString::fromLatin1(kID3TagsKey)).split(QLatin1Char(','), Qt::SkipEmptyParts);
    tagNames_.clear();
    insertTagPopUp_->addItemWithTitle(QBLocalizedString(QStringLiteral("Insert Tag")));
    insertTagPopUp_->lastItem()->setTag(-1);
    for (const QString& tag : tags_) {
        // Turns a tag into its display name: a tag "Artist" is looked up as "ColumnArtist". The
        // item title is this localized name, and insertTag() puts that same title into the text.
        tagNames_.push_back(QBLocalizedString(QString::fromLatin1(kColumnFormat).arg(tag)));
        insertTagPopUp_->addItemWithTitle(tagNames_.back());
    }

    chooseFormatButton_->addItemWithTitle(QBLocalizedString(QStringLiteral("Track Format")));
    // Sample tracks used to show a format as it would look with real data. Without them the menu
    // falls back on the raw format string.
    const std::shared_ptr<WFTracks> sample = WFTracks::localizedFormatTracks();
    std::shared_ptr<QBTagProcessor> processor =
        sample ? QBTagProcessor::tagProcessorWithTracks(sample, sample->ID3Tags()) : nullptr;
    for (int i = 0; i < 5; ++i) {
        const QString key = QString::fromLatin1(kTrackFormatKey).arg(i);
        const QString format = QBLocalizedString(key);
        // A lookup that hands back its own key means the string table has no entry. Gaps in the
        // numbering are passed over and do not end the loop.
        if (format == key)
            continue; // no such format in the string table
        const std::shared_ptr<WFTrackTag> tagged =
            QBID3TagSubstitution::withLocalizedTagsFromID3(kit::AttributedString(format));
        if (!tagged || !tagged->trackTag())
            continue;
        QString title = format;
        if (processor)
            title = processor->processString(*tagged->trackTag()).string();
        // A format of several lines shows on one.
        title = title.simplified();
        chooseFormatButton_->addItemWithTitle(title);
        auto item = chooseFormatButton_->lastItem();
        item->setAction(QString::fromLatin1(kChangedFormatChoiceAction));
        item->setTarget(this);
        // The track-tag text is kept by the panel; the item names it.
        item->setRepresentedObject(int(formats_.size()));
        // The item took the size before this push as its index, so the two match. If TrackFormat1
        // is absent, TrackFormat2 gets index 1: the index counts the formats kept, not the number
        // in the key.
        formats_.push_back(kit::AttributedString(*tagged->trackTag()));
    }
}

// ---- binding

QBDesignFocusView* QBEditFunctionView::focusView() const
{
    // Searches the panel's present window for the canvas on each call, so no pointer to it can go
    // stale. testCanvas_ is the fallback, and the result may be null, so callers check it.
    if (kit::Window* w = kit::Window::forWidget(this)) {
        if (auto* canvas = QBShellServices::objectWithTag<QBDesignFocusView>(w, kQBDesignCanvasTag))
            return canvas;
    }
    return testCanvas_;
}

// A null document disables the controls but does not clear document_. The last design is kept, and
// later calls such as setViewType() judge the controls by it again.
void QBEditFunctionView::setDocument(const std::shared_ptr<QBDesignDocument>& document)
{
    enableButtonsFor(document);
    if (document)
        document_ = document;
}

// A document of another kind casts to null, which greys the controls just as having no document
// does.
void QBEditFunctionView::setDocument(const QBiAppDocumentPtr& document)
{
    setDocument(std::dynamic_pointer_cast<QBDesignDocument>(document));
}

void QBEditFunctionView::setFunction(int function)
{
    if (function != kEditFunction)
        return;
    // When the panel's function comes up, it takes over the document the shell is showing. If that
    // is not a design, the panel keeps its state.
    const auto shown = std::dynamic_pointer_cast<QBDesignDocument>(QBShellServices::shared().documentHostDocument());
    if (shown)
        setDocument(shown);
}

// Editing is possible in view type 0 alone, so a change of type runs the enabling again. A
// repeated type returns early.
void QBEditFunctionView::setViewType(int viewType)
{
    if (viewType == currentViewType_)
        return;
    currentViewType_ = viewType;
    enableButtonsFor(document_);
}

void QBEditFunctionView::postFocusViewDidMoveToSuperview(kit::View* superview)
{
    // A null superview means the canvas is being taken out, and there is nothing to set up then.
    if (!superview)
        return;
    // A newly placed canvas does not know the drawing colour yet, so it gets the one in the well
    // before the controls are enabled.
    if (QBDesignFocusView* canvas = focusView())
        canvas->_setColor(colorWell_->color());
    enableButtonsFor(document_);
}

void QBEditFunctionView::enableControls(QWidget* container, bool on)
{
    // children() lists direct children and does not descend further. Controls have to be created
    // with the panel as parent to be reached here; putting them in nested layouts does not change
    // that parent.
    for (QObject* child : container->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w)
            continue;
        // The zoom slider and the colour well stay as they are.
        if (w == zoomSlider_ || w == colorWell_)
            continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QBMatrix*>(w) || dynamic_cast<kit::ButtonCell*>(w))
            w->setEnabled(on);
    }
}

// Works from coarse to fine: enableControls() switches the whole panel, then the lines below
// correct the controls with conditions of their own. Turning the order round would let the coarse
// switch undo them. A document counts as live when it has a display name and the view type is 0.
void QBEditFunctionView::enableButtonsFor(const std::shared_ptr<QBDesignDocument>& document)
{
    const bool live = document && !document->displayName().isEmpty() && currentViewType_ == 0;
    enableControls(this, live);
    // Inserting a picture also needs an import controller to exist, so the coarse switch is not
    // enough for this button.
    insertImageButton_->setEnabled(live && WFImportImageControllerInterface::imageImportController() != nullptr);
    cropButton_->setEnabled(false);
    setMaskButtonEnabled(nullptr);
    // Tracks can be imported into any design, whatever the view type.
    if (importTracksButton_)
        importTracksButton_->setButtonEnabled(document && !document->displayName().isEmpty());
    if (importTracksPlaceholder_)
        importTracksPlaceholder_->setEnabled(false);
    if (live) {
        const QBLabelSpecPtr spec = document->currentLabelSpec();
        // The hole menu is for circular labels; a missing label spec counts as not circular and
        // leaves it disabled.
        setHoleSize(document->holeSize(), spec && spec->isCircular());
        QBDesignFocusView* canvas = focusView();
        // The canvas may still show another document or none. Its selection is used only if it
        // shows this very one; otherwise the count is 0 and the alignment buttons go grey.
        const bool shown = canvas && canvas->document() == document;
        // Until the canvas pushes its selection, nothing counts as selected.
        setNumberOfItemsSelected(shown ? int(canvas->selection().size()) : 0);
        // Comes after the switches above, so that what the canvas pushes back about its selection
        // is not overwritten by them.
        if (shown)
            canvas->changedSelection();
    } else {
        setNumberOfItemsSelected(0);
        holeSizePopUp_->setEnabled(false);
    }
}

// ---- pushed state

void QBEditFunctionView::setColor(const kit::Color& color)
{
    // The colour is recorded before the well changes. If the well then sends its action, color()
    // finds the same value and returns, so a colour that came from the canvas is not sent back to
    // it.
    currentColor_ = color;
    colorWell_->setColor(color);
}

// Shows a tool chosen elsewhere and does not notify the canvas. Both matrices are cleared first
// because together they hold one choice. A number without a cell, such as 5, is still stored, but
// no cell is selected.
void QBEditFunctionView::setPaletteItem(int tool)
{
    selectionMatrix_->deselectAllCells();
    toolMatrix_->deselectAllCells();
    paletteItem_ = tool;
    QBMatrix* matrix = tool > 2 ? toolMatrix_ : selectionMatrix_;
    if (kit::ButtonCell* cell = cellWithTag(matrix, tool))
        matrix->selectCell(cell);
}

// Turns a width into the tag of its menu item. 0.5 gives ceil(5 - 0.5) = 5 and so tag 1005, while
// 1.5 truncates to 1. The result may be a tag the menu does not offer, such as 5, and then no item
// is ticked.
int QBEditFunctionView::tagForStrokeWidth(float width)
{
    // Whole points truncate; below a point the width goes to the nearest
    // tenth, halves down, so that a tenth read back from a float a hair off
    // (0.3 as 0.2999) ticks its own item and 0.25 still shows as 0.2.
    if (width >= 1.0f)
        return int(std::trunc(width + kWidthTolerance));
    const int tenths = int(std::ceil(double(width) * 10.0 - 0.5));
    // A width close under one point can round up to ten tenths: 0.96 gives ceil(9.1) = 10. That is
    // the one-point item, whose tag is 1 and not 1010.
    if (tenths >= 10)
        return 1;
    return std::max(tenths, 0) + 1000;
}

// Tags from 1000 up hold tenths of a point and lower ones whole points: 1002 means 0.2 and 4 means
// 4. Tag 0 gives width 0, but changedFillStroke() treats it as filled before a width is asked for.
float QBEditFunctionView::strokeWidthForTag(int tag)
{
    if (tag >= 1000)
        return float(tag - 1000) / 10.0f;
    return float(tag);
}

// Leaves at most one item ticked. With no tag, or with one the menu does not offer, the ticks are
// all cleared, which is how a mixed selection is shown. The title item has a negative tag and is
// passed over.
void QBEditFunctionView::tickFillStrokeTag(std::optional<int> tag)
{
    const std::shared_ptr<kit::Menu> menu = fillStrokePopUp_->menu();
    for (int i = 0; i < menu->numberOfItems(); ++i) {
        const auto item = menu->itemAtIndex(i);
        if (item->tag() < 0)
            continue;
        item->setState(tag && item->tag() == *tag ? kit::OnState : kit::OffState);
    }
}

std::optional<int> QBEditFunctionView::tickedFillStrokeTag() const
{
    // The ticks in the menu are themselves the record of the present choice; this reads it back,
    // giving nullopt when none is set.
    const std::shared_ptr<kit::Menu> menu = fillStrokePopUp_->menu();
    for (int i = menu->numberOfItems() - 1; i >= 0; --i) {
        const auto item = menu->itemAtIndex(i);
        if (item->tag() >= 0 && item->state() == kit::OnState)
            return item->tag();
    }
    return std::nullopt;
}

// Copies the ticked item's picture to the title item and the button, so it has to run after the
// ticks have changed. With nothing ticked the image is empty and the button loses its icon.
void QBEditFunctionView::selectFillStrokeMenuIcon()
{
    const std::optional<int> ticked = tickedFillStrokeTag();
    QImage icon;
    if (ticked) {
        const int index = fillStrokePopUp_->indexOfItemWithTag(*ticked);
        if (index >= 0)
            icon = fillStrokePopUp_->itemAtIndex(index)->image();
    }
    fillStrokePopUp_->itemAtIndex(0)->setImage(icon);
    fillStrokePopUp_->setIcon(QIcon(QPixmap::fromImage(icon)));
}

QImage QBEditFunctionView::fillStrokeTitleIcon() const
{
    return fillStrokePopUp_->itemAtIndex(0)->image();
}

QImage QBEditFunctionView::holeTitleIcon() const
{
    return holeSizePopUp_->itemAtIndex(0)->image();
}

void QBEditFunctionView::setFilled()
{
    tickFillStrokeTag(0);
    selectFillStrokeMenuIcon();
}

void QBEditFunctionView::setStrokeWidth(float width)
{
    tickFillStrokeTag(tagForStrokeWidth(width));
    selectFillStrokeMenuIcon();
}

void QBEditFunctionView::setUnknownFillAndStrokeWidth()
{
    tickFillStrokeTag(std::nullopt);
    selectFillStrokeMenuIcon();
}

// Updates the menu without telling the canvas. A type outside the range of real holes shows the
// plain cover and disables the menu, whatever enabled says.
void QBEditFunctionView::setHoleSize(QBHoleSize holeSize, bool enabled)
{
    const int type = holeSize.holeType;
    if (type <= _NOHOLE || type > _OTHERHOLE) {
        holeSizePopUp_->itemAtIndex(0)->setImage(noHoleImage_);
        holeSizePopUp_->setEnabled(false);
    } else {
        // The position is used without a check, so makeHoleMenu() must offer an item for each type
        // that passes the test above.
        const int index = holeSizePopUp_->indexOfItemWithTag(type);
        holeSizePopUp_->itemAtIndex(0)->setImage(holeSizePopUp_->itemAtIndex(index)->image());
        holeSizePopUp_->setEnabled(enabled);
        holeSizePopUp_->itemAtIndex(index)->setState(kit::OnState);
    }
    // Clears the ticks of the other hole types. With no hole, type matches none of the three and
    // all of them are cleared.
    for (int tag = 1; tag <= 3; ++tag) {
        if (tag != type)
            holeSizePopUp_->itemAtIndex(holeSizePopUp_->indexOfItemWithTag(tag))->setState(kit::OffState);
    }
    holeSizePopUp_->setIcon(QIcon(QPixmap::fromImage(holeTitleIcon())));
}

void QBEditFunctionView::setLayer(int layer)
{
    if (kit::ButtonCell* cell = cellWithTag(layerMatrix_, layer))
        layerMatrix_->selectCell(cell);
    // The chosen layer is always shown.
    if (layer == 1) {
        // setChecked() signals only a real change, so a box that is already ticked would tell the
        // canvas nothing. The direct call that follows covers that case.
        foregroundVisibleButton_->setChecked(true);
        foregroundVisible(true);
    } else if (layer == 0) {
        backgroundVisibleButton_->setChecked(true);
        backgroundVisible(true);
    }
}

void QBEditFunctionView::changedLayer()
{
    QBDesignFocusView* canvas = focusView();
    kit::ButtonCell* cell = layerMatrix_->selectedCell();
    if (canvas && cell)
        canvas->setLayer(cell->tag());
}

void QBEditFunctionView::setNumberOfItemsSelected(int count)
{
    for (int i = 0; i < int(alignButtons_.size()); ++i) {
        // Six alignments need one selected item, the two distributions need three, and the two
        // circle commands need two. With two items selected, buttons 0 to 5, 8 and 9 are on while
        // 6 and 7 stay off.
        const int needed = i < 6 ? 1 : i < 8 ? 3 : 2;
        alignButtons_[size_t(i)]->setEnabled(count >= needed);
    }
}

void QBEditFunctionView::setCropButtonEnabled(bool enabled)
{
    cropButton_->setEnabled(enabled);
}

void QBEditFunctionView::setMaskButtonEnabled(const std::shared_ptr<QBImageFilterInterface>& filter)
{
    // Needs both a filter to edit and the real mask control. With a null filter the button is
    // disabled, and the control keeps the filter it was last given.
    maskButton_->setEnabled(filter != nullptr && maskImageButton_ != nullptr);
    if (filter && maskImageButton_)
        maskImageButton_->setImageFilter(filter);
}

void QBEditFunctionView::setMask(const std::shared_ptr<QBImageFilterInterface>& filter)
{
    if (QBDesignFocusView* canvas = focusView())
        canvas->setMask(filter);
}

void QBEditFunctionView::setEnableChangeFormatChoice(bool enabled)
{
    chooseFormatButton_->setEnabled(enabled);
}

namespace {
void enableOption(kit::PopUpButton* button, int tag, bool on)
{
    // A tag without an item gives a negative position and is ignored, here and in checkOption().
    const int index = button->indexOfItemWithTag(tag);
    if (index >= 0)
        button->itemAtIndex(index)->setEnabled(on);
}
void checkOption(kit::PopUpButton* button, int tag, bool on)
{
    const int index = button->indexOfItemWithTag(tag);
    if (index >= 0)
        button->itemAtIndex(index)->setState(on ? kit::OnState : kit::OffState);
}
} // namespace

// The numbers 1 to 4 are the item tags from makeControls(). Whether an option is available and
// whether it is ticked are set separately, so a greyed option can still show its tick.
void QBEditFunctionView::setShrinkToFitEnabled(bool enabled) { enableOption(textOptionsButton_, 1, enabled); }
void QBEditFunctionView::setOpposeTextAlignmentEnabled(bool enabled) { enableOption(textOptionsButton_, 2, enabled); }
void QBEditFunctionView::setConstrainTextEnabled(bool enabled) { enableOption(textOptionsButton_, 3, enabled); }
void QBEditFunctionView::setOverrideTextColorEnabled(bool enabled) { enableOption(textOptionsButton_, 4, enabled); }
void QBEditFunctionView::setShrinkToFit(bool on) { checkOption(textOptionsButton_, 1, on); }
void QBEditFunctionView::setOpposeTextAlignment(bool on) { checkOption(textOptionsButton_, 2, on); }
void QBEditFunctionView::setConstrainText(bool on) { checkOption(textOptionsButton_, 3, on); }
void QBEditFunctionView::setOverrideTextColor(bool on) { checkOption(textOptionsButton_, 4, on); }

// ---- zoom

double QBEditFunctionView::zoomSliderValue() const
{
    // Turns the slider's whole units back into a value: position 1500 reads as 1.5.
    return zoomSlider_->value() / kSliderScale;
}

double QBEditFunctionView::zoomSliderMaximum() const
{
    return zoomSlider_->maximum() / kSliderScale;
}

double QBEditFunctionView::zoomSliderMinimum() const
{
    return zoomSlider_->minimum() / kSliderScale;
}

void QBEditFunctionView::setZoomSliderValue(double value)
{
    // Keeps valueChanged, and with it zoom(), from running, so the slider can be moved without
    // touching the canvas. QSlider itself limits the value to its range.
    const QSignalBlocker block(zoomSlider_);
    zoomSlider_->setValue(int(std::lround(value * kSliderScale)));
}

// Runs the formula of zoom() backwards: a factor of 2 gives 1 / 2 + 0.5 = 1.0, and zoom() turns
// 1.0 back into 2. Zero, negative and non-finite factors have no slider position and are ignored.
// A factor beyond the slider's range reaches the canvas as the nearest limit.
void QBEditFunctionView::setZoom(float zoomFactor)
{
    if (!std::isfinite(zoomFactor) || zoomFactor <= 0)
        return;
    setZoomSliderValue(1.0 / double(zoomFactor) + 0.5);
    zoom();
}

// The canvas factor is 1 / (v - 0.5): a slider value of 1.5 gives 1 and 2.5 gives 0.5. The factor
// is computed from the slider's position, so slider and canvas agree after rounding and limiting.
void QBEditFunctionView::zoom()
{
    // The minimum lies above 0.5, so the divisor is never zero.
    const double v = std::max(zoomSliderValue(), kZoomSliderMinimum);
    if (QBDesignFocusView* canvas = focusView())
        canvas->setZoom(float(1.0 / (v - 0.5)));
}

void QBEditFunctionView::zoomIn(const kit::Sender&)
{
    // One step is a tenth of the slider's range, and the clamp stops it at the ends. Moving the
    // slider in code sends no signal, so zoom() is called afterwards to update the canvas.
    const double step = (zoomSliderMaximum() - zoomSliderMinimum()) / 10.0;
    setZoomSliderValue(std::clamp(zoomSliderValue() + step, zoomSliderMinimum(), zoomSliderMaximum()));
    zoom();
}

void QBEditFunctionView::zoomOut(const kit::Sender&)
{
    const double step = (zoomSliderMaximum() - zoomSliderMinimum()) / 10.0;
    setZoomSliderValue(std::clamp(zoomSliderValue() - step, zoomSliderMinimum(), zoomSliderMaximum()));
    zoom();
}

void QBEditFunctionView::zoomToFit(const kit::Sender&)
{
    if (QBDesignFocusView* canvas = focusView())
        canvas->zoomToFit();
}

// ---- actions

void QBEditFunctionView::changedTool(QBMatrix* matrix)
{
    // The two matrices act as one group of choices: picking a tool in one clears the other.
    QBMatrix* other = matrix == toolMatrix_ ? selectionMatrix_ : toolMatrix_;
    other->deselectAllCells();
    // If the click left the matrix with nothing selected, the cell of the present tool is selected
    // again, so that a tool stays chosen.
    if (!matrix->selectedCell()) {
        if (kit::ButtonCell* cell = cellWithTag(matrix, paletteItem_))
            matrix->selectCell(cell);
    }
    if (kit::ButtonCell* cell = matrix->selectedCell())
        paletteItem_ = cell->tag();
    if (QBDesignFocusView* canvas = focusView())
        canvas->setPaletteItem(paletteItem_);
}

void QBEditFunctionView::color()
{
    const kit::Color c = colorWell_->color();
    // Stops repeats of the same colour from reaching the canvas. currentColor_ is empty until a
    // colour has been set or picked, so the first pick gets through.
    if (currentColor_ && *currentColor_ == c)
        return;
    currentColor_ = c;
    if (QBDesignFocusView* canvas = focusView())
        canvas->setColor(c);
}

void QBEditFunctionView::changedFillStroke(int tag)
{
    if (tag < 0)
        return;
    const int index = fillStrokePopUp_->indexOfItemWithTag(tag);
    if (index < 0)
        return;
    const auto item = fillStrokePopUp_->itemAtIndex(index);
    if (item->state() != kit::OnState) {
        item->setState(kit::OnState);
        // At most one other item can be ticked, so the search ends once that tick is cleared. The
        // title item is left out by its negative tag.
        for (int i = fillStrokePopUp_->numberOfItems() - 1; i >= 0; --i) {
            const auto other = fillStrokePopUp_->itemAtIndex(i);
            if (other != item && other->tag() >= 0 && other->state() == kit::OnState) {
                other->setState(kit::OffState);
                break;
            }
        }
    }
    selectFillStrokeMenuIcon();
    QBDesignFocusView* canvas = focusView();
    if (!canvas)
        return;
    // Filled and stroked exclude each other, so the canvas has a call for each: tag 0 fills, while
    // tag 1002 removes the fill and sets a stroke of 0.2.
    if (tag == 0)
        canvas->setFilled();
    else
        canvas->setNoFillStrokeWidth(strokeWidthForTag(tag));
}

void QBEditFunctionView::changedHoleSize(int tag)
{
    QBDesignFocusView* canvas = focusView();
    // The fixed sizes take effect at once. "Other Hole..." needs numbers first, so it goes on to
    // open the size panel. Passing isEnabled() asks setHoleSize() to leave the menu as available
    // as it was.
    if (tag >= 0 && tag <= 2) {
        const QBHoleSize chosen = tag == 0 ? NOHOLE : tag == 1 ? LARGEHOLE : SMALLHOLE;
        if (canvas)
            canvas->setHoleSize(chosen);
        setHoleSize(chosen, holeSizePopUp_->isEnabled());
        return;
    }
    if (!document_)
        return;
    QBHoleSize present = document_->holeSize();
    float inner = present.innerInset;
    const float outer = present.outerInset;
    const QBLabelSpecPtr spec = document_->currentLabelSpec();
    // For a large hole on a label with folds, the inner inset offered is worked out from the first
    // fold. A fold diameter of 40 and a centre of 20 give (40 - 20) / 2 = 10, plus the default
    // text inset.
    if (present.holeType == _LARGEHOLE && spec && spec->getNumberOfFolds() != 0)
        inner = (spec->getFold(0) - spec->getCenterDiameter()) / 2 + QBLabelSpec::defaultTextRegionInset();
    otherHoleSizePanel_->doOtherHoleSizeInView(this, inner, outer);
}

void QBEditFunctionView::setOtherHoleSize(float inner, float outer)
{
    // Type, inner inset and outer inset, in that order. The canvas gets the new size first, then
    // the menu shows it.
    const QBHoleSize chosen{_OTHERHOLE, inner, outer};
    if (QBDesignFocusView* canvas = focusView())
        canvas->setHoleSize(chosen);
    setHoleSize(chosen, holeSizePopUp_->isEnabled());
}

void QBEditFunctionView::setCircularText(const kit::MenuItem& item)
{
    if (circularTextCell_) {
        const QImage image = item.image();
        circularTextCell_->setImageDestinationRect(kit::Rect(0, 3, float(image.width()), float(image.height())));
        circularTextCell_->setImage(kit::Image(image));
    }
    // Stored before changedTool() tells the canvas about the tool, so the kind is already up to
    // date at that point.
    circularTextType_ = item.representedObject().toInt();
    if (circularTextCell_)
        toolMatrix_->selectCell(circularTextCell_);
    // Picking a kind also picks the tool. The cell had to be selected above, because changedTool()
    // reads the tool number from the selected cell.
    changedTool(toolMatrix_);
}

namespace {
kit::TextView* firstResponderTextView(const QWidget* panel)
{
    // Gives the text view that has the keyboard focus in the panel's window, or nullptr if there
    // is no window or something else has the focus.
    kit::Window* w = kit::Window::forWidget(panel);
    return w ? dynamic_cast<kit::TextView*>(w->firstResponder()) : nullptr;
}
} // namespace

void QBEditFunctionView::insertTag(const QString& title)
{
    kit::TextView* editor = firstResponderTextView(this);
    if (!editor)
        return;
    // The tag format holds %@ where the name belongs. If the format were [%@], the title Artist
    // would become [Artist].
    const QString tag = QBID3TagSubstitution::tagFormat().replace(QStringLiteral("%@"), title);
    // The in-place editor keeps the tag whole in the item's root text.
    if (auto* inPlace = dynamic_cast<QBEditTextView*>(editor))
        inPlace->insertTag(tag);
    else
        editor->insertText(tag);
}

void QBEditFunctionView::changedFormatChoice(const kit::MenuItem& item)
{
    const int index = item.representedObject().toInt();
    // The index comes from the menu item, so it is checked against formats_ before use.
    if (index < 0 || index >= int(formats_.size()))
        return;
    const kit::AttributedString text = formats_[size_t(index)];
    // Text being edited in place takes the format itself. Otherwise it goes to the canvas for the
    // selected text, even if a different kind of text view has the focus.
    if (auto* inPlace = dynamic_cast<QBEditTextView*>(firstResponderTextView(this))) {
        inPlace->setTags(text);
        return;
    }
    if (QBDesignFocusView* canvas = focusView())
        canvas->setTagsOfSelectedText(text);
}

void QBEditFunctionView::changedTextOptions(int tag)
{
    const int index = textOptionsButton_->indexOfItemWithTag(tag);
    QBDesignFocusView* canvas = focusView();
    if (index < 0 || !canvas)
        return;
    // Sends the opposite of the present tick. The tick is not changed here; setShrinkToFit() and
    // the setters beside it do that.
    const bool on = textOptionsButton_->itemAtIndex(index)->state() != kit::OnState;
    switch (tag) {
    case 1: canvas->setShrinkToFit(on); break;
    case 2: canvas->setOpposeTextAlignment(on); break;
    case 3: canvas->setConstrainText(on); break;
    case 4: canvas->setOverrideTextColor(on); break;
    default: break;
    }
}

void QBEditFunctionView::crop()
{
    if (QBDesignFocusView* canvas = focusView())
        canvas->doCrop();
}

void QBEditFunctionView::clickedFontButton()
{
    kit::FontManager::sharedFontManager().toggleFontPanel();
}

void QBEditFunctionView::foregroundVisible(bool on)
{
    // Reached both from the check box and straight from setLayer(), so it may run twice for one
    // change.
    if (QBDesignFocusView* canvas = focusView())
        canvas->setForegroundVisible(on);
}

void QBEditFunctionView::backgroundVisible(bool on)
{
    if (QBDesignFocusView* canvas = focusView())
        canvas->setBackgroundVisible(on);
}

// Follows the handlers: a tag can be inserted only into a focused text view, while a format may
// also go to a single text item selected on the canvas. The "Insert Tag" title, with tag -1, stays
// enabled. Actions not named here are allowed.
bool QBEditFunctionView::validateMenuItem(kit::ValidatedItem& item)
{
    const QString action = item.action();
    if (action == QLatin1String(kInsertTagAction))
        return item.tag() == -1 || firstResponderTextView(this) != nullptr;
    if (action == QLatin1String(kChangedFormatChoiceAction)) {
        if (firstResponderTextView(this))
            return true;
        QBDesignFocusView* canvas = focusView();
        return canvas && canvas->hasSingleTextItemSelected();
    }
    return true;
}

QPushButton* QBEditFunctionView::alignButton(int index) const
{
    // The index follows the title order in makeControls(), so 0 is "Left" and 9 is "Equal". An
    // index outside that range gives nullptr.
    return index >= 0 && index < int(alignButtons_.size()) ? alignButtons_[size_t(index)] : nullptr;
}

kit::ButtonCell* QBEditFunctionView::insertImageButton() const
{
    return insertImageButton_;
}

kit::ButtonCell* QBEditFunctionView::cropButton() const
{
    return cropButton_;
}
