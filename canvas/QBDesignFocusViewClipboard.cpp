// Copy, cut, paste and duplicate of the selected items; the data offered to
// other programs for a copy, made only when asked; and what the canvas takes
// from the general pasteboard, a drop or the picture import: colours,
// pictures, multi-page PDFs, text and files.
#include "canvas/QBDesignFocusView.h"

#include "canvas/QBPDFRenderer.h"
#include "model/services/QBBookletImportControllerInterface.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/RTFReader.h"
#include "kit/textsystem/RTFWriter.h"
#include "kit/textsystem/TextStorage.h"
#include "model/QBImageItem.h"
#include "model/QBLabelSpec.h"
#include "model/QBNSImageRepExtensions.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Names handed to setActionName() after the document has been changed. copy() leaves the document
// as it is and has no name here.
constexpr char kMenuCut[] = "MenuCut";
constexpr char kMenuPaste[] = "MenuPaste";
constexpr char kMenuDuplicate[] = "MenuDuplicate";
// RTF from other programs is read within these limits.
constexpr qsizetype kMaxPastedRTFBytes = 8 * 1024 * 1024;
// The size limit alone does not bound nesting: in RTF each opening brace starts a group, so a few
// hundred bytes can already ask for a few hundred levels.
constexpr int kMaxPastedRTFDepth = 64;

// Exactly a circular text item or exactly a text box.
bool isPlainTextItem(const QBGraphicsItem& item)
{
    return dynamic_cast<const QBTextItem*>(&item) != nullptr;
}

// Gives null for an item of another kind, so callers test the pointer before asking for
// imageRep(). The pointer is borrowed from the item and lives no longer than it does.
const QBImageItem* exactImageItem(const QBGraphicsItem& item)
{
    return dynamic_cast<const QBImageItem*>(&item);
}

// The one type that carries a picture's own bytes.
QString pictureType(const kit::ImageRep& rep)
{
    // The order of the tests decides when a picture has more than one representation: PICT wins
    // over PDF, and PDF over EPS.
    if (rep.PICTRepresentation())
        return kit::NSPICTPboardType;
    // The empty string means that no extra type is needed: PDF is declared for every copy anyway,
    // and pasteboardDataForType() has its own branch for PDF pictures.
    if (rep.PDFRepresentation())
        return QString();
    if (rep.EPSRepresentation())
        return kit::NSPostScriptPboardType;
    return kit::NSTIFFPboardType;
}

kit::Rect unionOfDrawnBounds(const QBObjectList& items)
{
    // The first rectangle replaces the default one instead of being joined to it, so the default
    // value never widens the result. Bounds from x 50 to 60 and from x 80 to 90 give 50 to 90. An
    // empty list returns the default rectangle.
    kit::Rect u;
    bool first = true;
    for (const QBGraphicsItemPtr& item : items) {
        const kit::Rect r = item->drawnBounds();
        u = first ? r : u.unionWith(r);
        first = false;
    }
    return u;
}

std::shared_ptr<kit::ImageRep> readDroppedFile(const QString& path)
{
    // The size is looked at before the file is read, so an oversized file is never loaded. A
    // folder or a missing path fails isFile() and gives null as well; a file of exactly the
    // maximum size is still read.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > QBDesignFocusView::kMaxDroppedFileBytes)
        return nullptr;
    return kit::ImageRep::imageRepWithContentsOfFile(path);
}

} // namespace

const QString& QBDesignFocusView::itemPboardType()
{
    // A marker rather than a data format: its presence tells paste() to take the items from
    // copyBuffer(), and pasteboardDataForType() has no bytes to give for it.
    static const QString type = QStringLiteral("QBGraphicsItem");
    return type;
}

QBObjectList& QBDesignFocusView::copyBuffer()
{
    // One list for the whole process, created on first use and shared by all views, so items
    // copied in one view can be pasted in another.
    static QBObjectList buffer;
    return buffer;
}

QStringList QBDesignFocusView::dragPasteboardTypes()
{
    // Also consulted by validateAttributeOrClipboardItem() to decide whether Paste is enabled, so
    // a type added here enables that row too. insertFromPasteboard() keeps its own list of the
    // types it can handle.
    QStringList types{kit::NSStringPboardType, kit::NSRTFPboardType, kit::NSFilenamesPboardType,
                      kit::NSColorPboardType};
    types += kit::imagePasteboardTypes();
    return types;
}

// ---- copy

void QBDesignFocusView::declareSelectedTypesForPasteboard()
{
    // A type of its own is offered only for a single selected item; several items are offered as a
    // drawing and as the private marker. One text item gives RTF, string, PDF, PostScript and the
    // marker. These cases have to agree with those in pasteboardDataForType(), which later makes
    // the data for the declared types.
    QStringList types;
    if (selection_.size() == 1) {
        const QBGraphicsItem& item = *selection_.front();
        if (isPlainTextItem(item)) {
            types << kit::NSRTFPboardType << kit::NSStringPboardType;
        } else if (const QBImageItem* image = exactImageItem(item); image && image->imageRep()) {
            const QString type = pictureType(*image->imageRep());
            if (!type.isEmpty())
                types << type;
        }
    }
    types << kit::NSPDFPboardType << kit::NSPostScriptPboardType << itemPboardType();
    // An EPS picture has already put PostScript in the list. The first entry stays, so its own
    // type keeps its place ahead of PDF.
    types.removeDuplicates();
    const std::shared_ptr<kit::Pasteboard> pb = kit::Pasteboard::generalPasteboard();
    pb->declareTypes(types, this);
    pb->addTypes(types, this);
}

void QBDesignFocusView::copy()
{
    if (selection_.empty())
        return;
    declareSelectedTypesForPasteboard();
    QBObjectList& buffer = copyBuffer();
    // The old content goes before the document is checked, so a view without a document leaves the
    // buffer empty rather than holding items from an earlier copy.
    buffer.clear();
    if (!document_)
        return;
    // Walking the document's list, not the selection, gives the copies the order they have in the
    // document, whatever order they were selected in. A selected item that is not in the current
    // list is left out.
    for (const QBGraphicsItemPtr& item : document_->currentObjectList()) {
        if (std::find(selection_.begin(), selection_.end(), item) != selection_.end())
            buffer.push_back(item->copy());
    }
}

void QBDesignFocusView::cut()
{
    if (selection_.empty())
        return;
    // Copying has to come first, because copy() reads the selection and the document's list, and
    // both still need to hold the items that are about to be deleted.
    copy();
    deleteSelection();
    setActionName(QString::fromLatin1(kMenuCut));
}

void QBDesignFocusView::provideDataForType(kit::Pasteboard& pb, const QString& type)
{
    // When no data can be made for the type, the pasteboard is left untouched instead of being
    // given an empty value.
    if (const std::optional<QByteArray> data = pasteboardDataForType(type))
        pb.setData(*data, type);
}

std::optional<QByteArray> QBDesignFocusView::pasteboardDataForType(const QString& type) const
{
    // Everything is made from the buffer, not from the selection, which may have changed between
    // the copy and this request.
    const QBObjectList& buffer = copyBuffer();
    if (buffer.empty())
        return std::nullopt;
    // A single item can answer in its own format. If none of these branches matches, a request for
    // PDF or PostScript falls through to the renderer below; another type ends in no value.
    if (buffer.size() == 1) {
        const QBGraphicsItem& item = *buffer.front();
        if (const auto* text = dynamic_cast<const QBTextItem*>(&item)) {
            const std::shared_ptr<kit::TextStorage> storage = text->textStorage();
            if (type == kit::NSRTFPboardType && storage)
                return kit::RTFWriter::RTFFromRange(*storage, kit::Range{0, storage->length()});
            // Plain text travels as UTF-8, as other programs on this
            // platform read it.
            if (type == kit::NSStringPboardType && storage)
                return storage->string().toUtf8();
        }
        if (const QBImageItem* image = exactImageItem(item); image && image->imageRep()) {
            const QString own = pictureType(*image->imageRep());
            if (!own.isEmpty() && type == own) {
                QString suffix;
                return image->getImageDataAndSuffix(&suffix, false);
            }
            // A PDF picture answers the PDF type with its own bytes.
            if (type == kit::NSPDFPboardType && image->imageRep()->PDFRepresentation())
                return image->imageRep()->PDFRepresentation();
        }
    }
    if (type != kit::NSPDFPboardType && type != kit::NSPostScriptPboardType)
        return std::nullopt;
    // Only the copied items, in the region they cover; whatever the design
    // shows by now plays no part.
    const kit::Rect r = unionOfDrawnBounds(buffer);
    // Without an area there is nothing to render, so the request is answered with no value.
    if (r.width() <= 0 || r.height() <= 0)
        return std::nullopt;
    QBPDFRenderer renderer(r, buffer);
    renderer.setDesignElement(document_ ? document_->currentDesignElement().get() : nullptr);
    // The renderer shows exactly the region r of the label.
    renderer.setBoundsOrigin(kit::Point(r.minX(), r.minY()));
    const QByteArray data = type == kit::NSPDFPboardType ? renderer.dataWithPDFInsideRect(r)
                                                          : renderer.dataWithEPSInsideRect(r);
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

// ---- paste and duplicate

void QBDesignFocusView::paste()
{
    if (!document_)
        return;
    const std::shared_ptr<kit::Pasteboard> pb = kit::Pasteboard::generalPasteboard();
    // The private marker is tested first, so items copied here come back as editable items even
    // though PDF and PostScript were declared beside it. If the marker is present but the buffer
    // is empty, nothing is pasted and the other types are not tried.
    if (pb->types().contains(itemPboardType())) {
        const QBObjectList& buffer = copyBuffer();
        if (buffer.empty())
            return;
        // The buffer's items are copied again, so the same content can be pasted repeatedly and
        // the shift below does not move the buffered items.
        QBObjectList copies;
        for (const QBGraphicsItemPtr& item : buffer)
            copies.push_back(item->copy());
        const kit::Rect u = unionOfDrawnBounds(buffer);
        const kit::Size size = labelSize();
        const kit::Rect label(0, 0, size.width, size.height);
        if (!u.intersects(label)) {
            // Everything copied lies outside this label: bring it on.
            float dx = 0, dy = 0;
            // Each axis is handled separately. With a label 300 wide, items starting at x 400 get
            // dx = 150 - 400 = -250, so their left edge lands in the middle. Items from -80 to -20
            // get dx = 80 and start at 0. An axis on which neither test holds keeps its position.
            if (u.minX() > label.width())
                dx = label.width() / 2 - u.minX();
            else if (u.maxX() < 0)
                dx = -u.minX();
            if (u.minY() > label.height())
                dy = label.height() / 2 - u.minY();
            else if (u.maxY() < 0)
                dy = -u.minY();
            kit::AffineTransform move;
            move.translate(dx, dy);
            // One common shift for all copies keeps their positions relative to each other.
            for (const QBGraphicsItemPtr& item : copies)
                item->transform(move);
        }
        // The copies are checked against the element before they join it, since a copy of an item
        // still on the label could otherwise share its identifier.
        if (const QBDesignElementPtr element = document_->currentDesignElement())
            QBGraphicsItem::renumberUUIDConflictsIn(copies, *element);
        addItems(copies);
    } else {
        insertFromPasteboard(pb);
    }
    setActionName(QString::fromLatin1(kMenuPaste));
}

void QBDesignFocusView::duplicate()
{
    if (!document_ || selection_.empty())
        return;
    // Works straight from the selection and touches neither the pasteboard nor the copy buffer, so
    // something copied earlier can still be pasted afterwards. The copies follow the order of the
    // selection, and no shift is applied here.
    QBObjectList copies;
    for (const QBGraphicsItemPtr& item : selection_)
        copies.push_back(item->copy());
    if (const QBDesignElementPtr element = document_->currentDesignElement())
        QBGraphicsItem::renumberUUIDConflictsIn(copies, *element);
    addItems(copies);
    setActionName(QString::fromLatin1(kMenuDuplicate));
}

// ---- insertion

bool QBDesignFocusView::insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pb)
{
    // Shared by paste() and performDragOperation(). False means there was no document or no
    // pasteboard; true means the pasteboard was examined, not that something was inserted.
    if (!document_ || !pb)
        return false;
    // Listed by preference, as only one type is used. A source offering both PDF and RTF is taken
    // as a picture, and one offering RTF and plain text keeps its formatting.
    const QStringList order{kit::NSColorPboardType,  kit::NSPDFPboardType,  kit::NSPostScriptPboardType,
                            kit::NSTIFFPboardType,   kit::NSPICTPboardType, kit::NSRTFPboardType,
                            kit::NSStringPboardType, kit::NSFilenamesPboardType};
    const QString type = pb->availableTypeFromArray(order);
    if (type == kit::NSColorPboardType) {
        if (const std::optional<QColor> c = pb->color())
            setColorViaDrop(kit::Color::fromQColor(*c));
    } else if (type == kit::NSPDFPboardType) {
        const std::optional<QByteArray> data = pb->dataForType(type);
        std::shared_ptr<kit::ImageRep> rep =
            data ? kit::ImageRep::imageRepWithData(*data, kit::ImageRep::Kind::PDF) : nullptr;
        // Only a document with several pages needs a choice of pages, so it goes to the import
        // window. A single page is placed directly, and data that cannot be read inserts nothing.
        if (rep && rep->pageCount() > 1)
            QBBookletImportControllerInterface::openImportBookletPageForWindow(window(), document_, rep);
        else if (rep)
            addItemImage(rep);
    } else if (type == kit::NSPostScriptPboardType || type == kit::NSTIFFPboardType
               || type == kit::NSPICTPboardType) {
        const std::optional<QByteArray> data = pb->dataForType(type);
        std::shared_ptr<kit::ImageRep> rep;
        if (data) {
            if (type == kit::NSPostScriptPboardType)
                rep = kit::ImageRep::imageRepWithData(*data, kit::ImageRep::Kind::EPS);
            else if (type == kit::NSPICTPboardType)
                rep = kit::ImageRep::imageRepWithData(*data, kit::ImageRep::Kind::PICT);
            else
                rep = kit::ImageRep::imageRepWithData(*data, kit::ImageRep::Kind::Bitmap);
        }
        if (rep)
            addItemImage(rep);
    } else if (type == kit::NSRTFPboardType || type == kit::NSStringPboardType) {
        // Stays null when the data is missing or the RTF reader gives no result, and then no text
        // box is made. Plain text is not tried in place of RTF that failed.
        std::shared_ptr<kit::TextStorage> storage;
        if (type == kit::NSRTFPboardType) {
            const std::optional<QByteArray> data = pb->dataForType(type);
            kit::RTFReader::Limits limits;
            limits.maxInputSize = kMaxPastedRTFBytes;
            limits.maxGroupDepth = kMaxPastedRTFDepth;
            if (data) {
                if (std::optional<kit::MutableAttributedString> text = kit::RTFReader::read(*data, limits)) {
                    storage = std::make_shared<kit::TextStorage>();
                    storage->setAttributedString(*text);
                }
            }
        } else if (const std::optional<QString> text = pb->stringForType(type)) {
            storage = std::make_shared<kit::TextStorage>(*text);
        }
        if (storage) {
            auto box = std::make_shared<QBTextRectItem>();
            box->initWithTextStorage(storage);
            addItem(box);
        }
    } else if (type == kit::NSFilenamesPboardType) {
        QStringList paths;
        // A value that is not a list turns into an empty one, so addDataFromFiles() then has
        // nothing to do.
        for (const QVariant& v : pb->propertyListForType(type).toList())
            paths << v.toString();
        addDataFromFiles(paths);
    }
    return true;
}

void QBDesignFocusView::addDataFromFiles(const QStringList& paths)
{
    if (!document_)
        return;
    for (const QString& path : paths) {
        std::shared_ptr<kit::ImageRep> rep = readDroppedFile(path);
        if (!rep)
            continue;
        // The import window opens only when a single path was given. Among several files, a PDF
        // with many pages is placed as one picture like the rest. The count includes paths that
        // could not be read.
        if (paths.size() == 1 && rep->isPDF() && rep->pageCount() > 1) {
            QBBookletImportControllerInterface::openImportBookletPageForWindow(window(), document_, rep);
            continue;
        }
        addItemImage(rep);
        // Each file is its own step.
        if (kit::UndoManager* manager = undoManager())
            manager->endEventGroupingNow();
    }
}

void QBDesignFocusView::addItemImage(std::shared_ptr<kit::ImageRep> rep)
{
    if (!document_ || !rep)
        return;
    // A PICT above the limit is swapped for a bitmap drawn from it. If drawing fails, the original
    // is kept, so the picture is still added.
    if (const std::optional<QByteArray> pict = rep->PICTRepresentation(); pict && pict->size() > kMaxKeptPICTBytes) {
        if (std::shared_ptr<kit::ImageRep> bitmap = rerendered(*rep))
            rep = bitmap;
    }
    // Runs on the result of the step above, so a bitmap made from a large PICT is drawn again here
    // if it has no alpha. A failed redraw again keeps the picture at hand.
    if (rep->isBitmap() && !rep->hasAlpha()) {
        if (std::shared_ptr<kit::ImageRep> fresh = rerendered(*rep))
            rep = fresh;
    }
    std::shared_ptr<QBImageItem> item = QBImageItem::imageItemWithImage(rep);
    if (!item)
        return;
    // Scaling comes before addItem(), so the item enters the document at its fitted size. Without
    // a label specification it keeps the size it was created with.
    if (const QBLabelSpecPtr spec = labelSpec())
        item->scaleToFit(spec->size(), true, true, false, QBLabelSpec::bleed());
    addItem(item);
}

// ---- drops

kit::DragOperation QBDesignFocusView::draggingEntered(const kit::DraggingInfo& info)
{
    if (!document_)
        return kit::DragOperationNone;
    const std::shared_ptr<kit::Pasteboard> pb = info.draggingPasteboard();
    if (!pb)
        return kit::DragOperationNone;
    const QStringList types = pb->types();
    const kit::DragOperation m = info.draggingSourceOperationMask();
    const auto offers = [&types](const QString& t) { return types.contains(t); };
    // Colour is tested first, as in insertFromPasteboard(), so the answer given during the drag
    // fits what the drop will do when a source offers a colour along with other types.
    if (offers(kit::NSColorPboardType) && (m & (kit::DragOperationCopy | kit::DragOperationGeneric)))
        return kit::DragOperationGeneric;
    for (const QString& t : {kit::NSStringPboardType, kit::NSRTFPboardType, kit::NSPDFPboardType,
                             kit::NSPICTPboardType, kit::NSPostScriptPboardType, kit::NSTIFFPboardType}) {
        if (offers(t) && (m & kit::DragOperationCopy))
            return kit::DragOperationCopy;
    }
    if (offers(kit::NSFilenamesPboardType) && (m & (kit::DragOperationLink | kit::DragOperationCopy)))
        return kit::DragOperationCopy;
    return kit::DragOperationNone;
}

bool QBDesignFocusView::performDragOperation(const kit::DraggingInfo& info)
{
    // A drop takes the general route even if the private marker is offered: the copy buffer is
    // used by paste() only.
    return insertFromPasteboard(info.draggingPasteboard());
}

// ---- menu actions and their rows

void QBDesignFocusView::registerAttributeAndClipboardActions()
{
    // Ties each action name to a method of this view. The names must match those compared in
    // validateAttributeOrClipboardItem(), or a row would lose its state and its enabling rule.
    const auto on = [this](const char* action, std::function<void(const kit::Sender&)> fn) {
        registerAction(QString::fromLatin1(action), std::move(fn));
    };
    on("copy:", [this](const kit::Sender&) { copy(); });
    on("cut:", [this](const kit::Sender&) { cut(); });
    on("paste:", [this](const kit::Sender&) { paste(); });
    on("duplicate:", [this](const kit::Sender&) { duplicate(); });
    on("alignLeft:", [this](const kit::Sender&) { alignText(kit::LeftTextAlignment); });
    on("alignRight:", [this](const kit::Sender&) { alignText(kit::RightTextAlignment); });
    on("alignCenter:", [this](const kit::Sender&) { alignText(kit::CenterTextAlignment); });
    on("alignJustified:", [this](const kit::Sender&) { alignText(kit::JustifiedTextAlignment); });
    // These rows pass on the sender's state and title, since the method has to know which way the
    // row was switched; the alignment rows carry a fixed value instead.
    on("underline:", [this](const kit::Sender& s) { underline(s.state(), s.title()); });
    on("outline:", [this](const kit::Sender& s) { outline(s.state(), s.title()); });
    on("trackInsideCurve:", [this](const kit::Sender& s) { trackInsideCurve(s.state(), s.title()); });
    on("convertToText:", [this](const kit::Sender&) { convertToText(); });
}

std::optional<bool> QBDesignFocusView::validateAttributeOrClipboardItem(kit::ValidatedItem& item)
{
    // The result has three meanings: true enables the row, false disables it, and no value leaves
    // the decision to the caller. Copy, cut and duplicate have no branch here and end in no value.
    const QString action = item.action();
    if (action == QLatin1String("paste:")) {
        if (!document_)
            return false;
        const QStringList types = kit::Pasteboard::generalPasteboard()->types();
        if (types.contains(itemPboardType()))
            return true;
        for (const QString& t : dragPasteboardTypes()) {
            if (types.contains(t))
                return true;
        }
        return false;
    }
    // One text item in the selection is enough to enable the text rows, even when pictures are
    // selected with it.
    bool anyText = false;
    for (const QBGraphicsItemPtr& i : selection_)
        anyText = anyText || dynamic_cast<QBTextItem*>(i.get());
    const int alignment = selectionAlignment();
    // Sets the mark and returns whether the row is enabled. If the selection's alignment is left,
    // the left row is on and the other three are off. If it is natural, all four show the mixed
    // state. Without text they are off and disabled.
    const auto alignmentRow = [&](int which) {
        item.setState(!anyText ? kit::OffState
                      : alignment == which ? kit::OnState
                      : alignment == kit::NaturalTextAlignment ? kit::MixedState
                                                               : kit::OffState);
        return anyText;
    };
    if (action == QLatin1String("alignLeft:"))
        return alignmentRow(kit::LeftTextAlignment);
    if (action == QLatin1String("alignRight:"))
        return alignmentRow(kit::RightTextAlignment);
    if (action == QLatin1String("alignCenter:"))
        return alignmentRow(kit::CenterTextAlignment);
    if (action == QLatin1String("alignJustified:"))
        return alignmentRow(kit::JustifiedTextAlignment);
    if (action == QLatin1String("underline:")) {
        item.setState(isSelectionUnderlined() ? kit::OnState : kit::OffState);
        return anyText;
    }
    if (action == QLatin1String("outline:")) {
        item.setState(isSelectionOutlined() ? kit::OnState : kit::OffState);
        return anyText;
    }
    if (action == QLatin1String("trackInsideCurve:")) {
        // The number carries both mark and enabling: 1 is on, -1 is mixed, and other values are
        // off. Only -999 also disables the row.
        const int inside = trackingInsideCurveOfSelection();
        item.setState(inside == 1 ? kit::OnState : inside == -1 ? kit::MixedState : kit::OffState);
        return inside != -999;
    }
    if (action == QLatin1String("convertToText:"))
        return anyText;
    return std::nullopt;
}
