/*
 * Applies edits to the whole factory design at once: text styling, colour, background picture and
 * track list. An edit keeps the earlier state, marks the document changed, registers an undo that
 * calls a setter here with that state, and redraws through refreshEditor. Text edits are undone
 * through setTextTextStorage, backgrounds through applyBackgroundImage and tracks through
 * setTracks, and each of these registers its own inverse when it runs. The document view may be
 * the canvas or another view such as the element grid, so document access and refreshes first
 * check which one is showing. color_ links the panel, the text and the stored default: setDocument
 * loads it, colour edits update it and termination saves it.
 */
#include "browsers/QBFactoryScrollFocusView.h"

#include "browsers/QBCanvasSelectionCommands.h"
#include "browsers/QBElementsFocusView.h"
#include "browsers/QBFactoryFocusView.h"
#include "browsers/QBFactoryFunctionView.h"
#include "browsers/QBFactoryPictureSourceInterface.h"
#include "browsers/QBPasteboardPicture.h"
#include "canvas/QBPassThroughView.h"
#include "common/QBLocalizedString.h"
#include "common/QBNSColorExtensions.h"
#include "import/WFImportController.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/ImageRep.h"
#include "kit/textsystem/FontManager.h"
#include "kit/ui/Application.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/Pasteboard.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDrawing.h"
#include "model/QBImageItem.h"
#include "model/QBTagThing.h"
#include "model/WFTracks.h"
#include "model/services/QBImageFilterInterface.h"
#include "text/QBTextItem.h"

namespace {

// Hands out the pointer by reference so the constructor and destructor can assign through it. The
// function-local static is initialised on first use, so it does not depend on the order in which
// other statics are set up.
QBFactoryScrollFocusView*& instanceSlot()
{
    static QBFactoryScrollFocusView* instance = nullptr;
    return instance;
}

} // namespace

QBFactoryScrollFocusView::QBFactoryScrollFocusView(kit::Rect frame) : QBScrollFocusView(frame)
{
    setHasHorizontalScroller(false);
    setHasVerticalScroller(false);
    canvas_ = new QBFactoryFocusView(contentView()->frame());
    canvas_->setAutoresizingMask(kit::ViewWidthSizable | kit::ViewHeightSizable);
    // The same canvas serves as editFocusView_ and as the document view. Many methods below
    // compare documentView() with canvas_ to tell whether the canvas or some other view is
    // showing.
    editFocusView_ = canvas_;
    setDocumentView(canvas_);
    contentView()->setBackgroundColor(QBFactoryFocusView::backgroundColor());
    contentView()->setDrawsBackground(true);
    if (instanceSlot())
        kit::log(QStringLiteral("XXXFAC more than one FactoryScrollFocus view???"));
    // A second container is logged but still takes the slot, so the instance method returns the
    // one constructed last.
    instanceSlot() = this;
    kit::NotificationCenter& center = kit::NotificationCenter::defaultCenter();
    // Both callbacks capture the bare pointer and must not outlive the view; the destructor
    // unregisters under the same key.
    center.addObserver(this, [this](const kit::Notification&) { applicationWillTerminate(); },
                       QString::fromLatin1(kit::ApplicationWillTerminateNotification));
    center.addObserver(this, [this](const kit::Notification&) { bleedDidChange(); },
                       QString::fromLatin1(kBleedDidChange));
    registerActions();
}

QBFactoryScrollFocusView::~QBFactoryScrollFocusView()
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    // The slot is cleared only while it still points here. If a second container has taken it
    // over, destroying the first leaves the second one reachable.
    if (instanceSlot() == this)
        instanceSlot() = nullptr;
}

QBFactoryScrollFocusView* QBFactoryScrollFocusView::factoryScrollFocusViewInstance()
{
    return instanceSlot();
}

// Searches this container's own window by tag first and falls back to the panel's instance() when
// that finds nothing. Callers test the result for null, since there may be no panel at all.
QBFactoryFunctionView* QBFactoryScrollFocusView::factoryFunctionView() const
{
    if (QBFactoryFunctionView* panel = QBShellServices::objectWithTag<QBFactoryFunctionView>(window(), kQBFactoryPanelTag))
        return panel;
    return QBFactoryFunctionView::instance();
}

// ---- binding

std::shared_ptr<QBDesignDocument> QBFactoryScrollFocusView::document() const
{
    // While the canvas shows, it holds the binding itself; the base class answers for any other
    // document view.
    if (documentView() == canvas_)
        return canvas_->document();
    return QBScrollFocusView::document();
}

// The argument counts only when there is no panel. With a panel, the panel's own factory document
// replaces it, and if the panel yields none, nothing is bound and the earlier binding stays.
void QBFactoryScrollFocusView::setDocument(const std::shared_ptr<QBDesignDocument>& given)
{
    std::shared_ptr<QBDesignDocument> d = given;
    QBFactoryFunctionView* panel = factoryFunctionView();
    if (panel)
        d = panel->getOrCreateFactoryDocument();
    if (!d)
        return;
    kit::UndoManager* manager = documentUndoManager();
    const bool changed = document() != d;
    // Only a real switch of design resets the selection and the undo history. Setting the design
    // that is already bound skips this block, so its undo steps survive.
    if (changed) {
        if (rightSelectView_)
            rightSelectView_->select(-1);
        recentTextTemplSelection_ = -1;
        if (documentView() == canvas_)
            canvas_->setDocument(d);
        else
            QBScrollFocusView::setDocument(d);
        if (document() != d)
            justSetDocument_ = true;
        // Recorded steps hold text and backgrounds of the previous design, but would be applied to
        // whatever document() returns by then, so they are dropped on a switch. While the manager
        // is running an undo or redo, its stack is left alone.
        if (manager && !manager->isUndoing() && !manager->isRedoing())
            manager->removeAllActions();
    }
    // A one-shot request, cleared at the end of the block. If the canvas already had this design,
    // the switch above was skipped, so the design is handed to it again before it takes the
    // keyboard focus.
    if (applyKeyboardWhenSet_) {
        if (!changed && documentView() == canvas_)
            canvas_->setDocument(d);
        if (documentView() == canvas_)
            canvas_->setFirstResponderHere();
        else if (kit::Window* w = window())
            w->makeFirstResponder(documentView());
        applyKeyboardWhenSet_ = false;
        clearUndoWhenSet_ = false;
    }
    // Tracks brought in by an import go with the factory design; tracks
    // typed in or read from a text file do not.
    WFImportController* imports = WFImportController::importController();
    // Imported tracks only fill a list that exists and is empty; a design with tracks of its own
    // keeps them. The list goes straight to the document, not through setTracks of this class, so
    // binding a design records no undo step for it.
    if (d->tracks() && d->tracks()->numberOfTracks() == 0 && imports && imports->draftTracksFromImport()
        && imports->draftTracks())
        d->setTracks(imports->draftTracks());
    // The preview comes on after the track list is settled, the same order that setTracks follows.
    d->setTrackPreview(true, QBTrackPreviewList::draftTracks());

    // On the first binding no colour is held yet, so the stored default is used, or opaque black
    // when there is none. Later bindings take the colour of the design's first text item instead;
    // a design without text leaves the held colour as it was.
    if (!color_) {
        std::optional<kit::Color> stored;
        if (const auto defaults = kit::Defaults::standard())
            stored = colorWithString(defaults->stringForKey(QString::fromLatin1(kFactoryColorKey)));
        color_ = stored.value_or(kit::Color::calibratedRGB(0, 0, 0, 1));
        if (panel)
            panel->setColor(color_);
    } else if (const std::optional<kit::Color> first = selectedColor()) {
        if (panel)
            panel->setColor(first);
        color_ = first;
    }
    setFontManagerFont(d.get());
}

void QBFactoryScrollFocusView::applyMixinNumber(int index, bool createAllTemplateElements)
{
    QBScrollFocusView::applyMixinNumber(index, createAllTemplateElements);
    // The panel is told only after the base class has applied the mixin, so it reacts to the new
    // state of the design.
    if (QBFactoryFunctionView* panel = factoryFunctionView())
        panel->textHasBeenReset();
}

void QBFactoryScrollFocusView::verticalSelectViewDidSelect(QBVerticalSelectView* sender, int index)
{
    QBScrollFocusView::verticalSelectViewDidSelect(sender, index);
    // The two pointers have different static types, so they are compared as plain addresses. Only
    // a pick in rightSelectView_ moves the keyboard focus back to the document view, and not while
    // disableSelectAction_ is set.
    if (disableSelectAction_ || !sender || static_cast<const void*>(sender) != static_cast<const void*>(rightSelectView_))
        return;
    if (kit::Window* w = window())
        w->makeFirstResponder(documentView());
}

void QBFactoryScrollFocusView::reflectScrolledClipView(kit::ClipView* clip)
{
    QBScrollFocusView::reflectScrolledClipView(clip);
    // Hiding scrollers and resizing the canvas can lead back into this method. The reenter_ flag
    // makes such a nested call stop after the base class part, which prevents endless recursion.
    if (!clip || !isInstalled() || reenter_ || documentView() != canvas_)
        return;
    reenter_ = true;
    // The scrollers go before the clip view's size is read, because removing them can enlarge the
    // visible area that the canvas has to fill.
    if (isVerticalScrollerShown()) {
        setHasVerticalScroller(false);
        setHasHorizontalScroller(false);
    }
    canvas_->setFrame(kit::Rect(kit::ZeroPoint, clip->frame().size));
    canvas_->setNeedsDisplay(true);
    reenter_ = false;
}

void QBFactoryScrollFocusView::editorTracksNotification(const kit::Notification& notification)
{
    // The element grid passes the Factory's tracks back here itself.
    if (auto* grid = dynamic_cast<QBElementsFocusView*>(documentView()))
        grid->setTracksNotification(notification);
    else
        setTracksNotification(notification);
}

void QBFactoryScrollFocusView::editorParentDidMoveToSuperView(kit::View* superview)
{
    canvas_->parentDidMoveToSuperView(superview);
    // The pass-through view laid the container out before it was installed.
    if (superview)
        reflectScrolledClipView(contentView());
}

void QBFactoryScrollFocusView::refreshEditor()
{
    if (documentView() == canvas_)
        canvas_->refreshDocHasChanged();
    else
        QBScrollFocusView::refreshEditor();
}

// ---- shared steps

void QBFactoryScrollFocusView::markChanged()
{
    const std::shared_ptr<QBDesignDocument> doc = document();
    if (!doc)
        return;
    // Undo steps run through the same setters as fresh edits, so the direction has to be read from
    // the manager. A redo takes the "done" branch like a first edit, and so does a container
    // without an undo manager.
    kit::UndoManager* manager = documentUndoManager();
    doc->updateChangeCount(manager && manager->isUndoing() ? kit::Document::ChangeUndone : kit::Document::ChangeDone,
                           kInvalAllElementThumbs);
}

void QBFactoryScrollFocusView::setActionName(const char* key)
{
    if (kit::UndoManager* manager = documentUndoManager())
        manager->setActionName(QBLocalizedString(QString::fromLatin1(key)));
}

// The bare pointers do not keep the items alive, so use them within one call and do not store them
// in undo closures. Undo steps hold copies of the text instead and find the items again by
// position in this list.
std::vector<QBTextItem*> QBFactoryScrollFocusView::textItems() const
{
    std::vector<QBTextItem*> items;
    if (const std::shared_ptr<QBDesignDocument> doc = document()) {
        for (const QBGraphicsItemPtr& item : doc->textItemsForAllElements()) {
            if (auto* text = dynamic_cast<QBTextItem*>(item.get()))
                items.push_back(text);
        }
    }
    return items;
}

// ---- text of the whole design

namespace {

// Entry i of the result belongs to items[i]. setTextTextStorage relies on this order when it puts
// the texts back.
std::vector<kit::AttributedString> storagesOf(const std::vector<QBTextItem*>& items)
{
    std::vector<kit::AttributedString> kept;
    kept.reserve(items.size());
    for (QBTextItem* text : items)
        kept.push_back(kit::AttributedString(*text->textStorage()));
    return kept;
}

} // namespace

// Runs one change over all text items as a single undo step, named as a font change whichever
// caller it serves. A design without text returns early, so it is neither marked changed nor given
// an empty undo step.
void QBFactoryScrollFocusView::changeAllText(const std::function<void(QBTextItem&)>& change)
{
    const std::vector<QBTextItem*> items = textItems();
    if (items.empty())
        return;
    // The copies have to be taken before the change runs, since they are what undo restores.
    std::vector<kit::AttributedString> kept = storagesOf(items);
    for (QBTextItem* text : items)
        change(*text);
    markChanged();
    if (kit::UndoManager* manager = documentUndoManager())
        manager->registerUndo(this, [this, kept] { setTextTextStorage(kept); });
    setActionName(kMenuFontChange);
    refreshEditor();
}

void QBFactoryScrollFocusView::changeFont(const kit::FontConversionSender& sender)
{
    changeAllText([&sender](QBTextItem& text) {
        text.convertFontWithSender(sender);
        text.needsRedisplayComputation();
    });
}

void QBFactoryScrollFocusView::changeAttributes(const kit::FontConversionSender& sender)
{
    changeAllText([&sender](QBTextItem& text) { text.convertAttributesWithSender(sender); });
}

void QBFactoryScrollFocusView::underline(int senderState)
{
    // One value is chosen for all items rather than toggling each. With two of three items
    // underlined, isTextUnderlined is false, the menu item gets state 0, and choosing it
    // underlines all three; choosing it again with state 1 removes the underline from all three.
    const bool on = senderState == 0;
    changeAllText([on](QBTextItem& text) { text.underline(on); });
}

void QBFactoryScrollFocusView::outline(int senderState)
{
    const bool on = senderState == 0;
    changeAllText([on](QBTextItem& text) { text.outline(on); });
}

bool QBFactoryScrollFocusView::isTextUnderlined() const
{
    const std::vector<QBTextItem*> items = textItems();
    // all_of is true for an empty range, so without the first test a design with no text would
    // count as underlined.
    return !items.empty() && std::all_of(items.begin(), items.end(), [](QBTextItem* t) { return t->underline(); });
}

bool QBFactoryScrollFocusView::isTextOutlined() const
{
    const std::vector<QBTextItem*> items = textItems();
    return !items.empty() && std::all_of(items.begin(), items.end(), [](QBTextItem* t) { return t->outline(); });
}

// Pairs storages with text items by position and stops at the shorter list. With three storages
// and five items, the first three items are replaced and three earlier texts are kept, so the
// inverse step touches the same three.
void QBFactoryScrollFocusView::setTextTextStorage(const std::vector<kit::AttributedString>& storages)
{
    const std::shared_ptr<QBDesignDocument> doc = document();
    if (!doc)
        return;
    // The preview list is read first and handed back at the end. In between the preview is off, so
    // the texts are collected, copied and replaced outside the preview.
    const std::optional<QString> previewList = doc->trackPreviewTrackList();
    doc->setTrackPreview(false, previewList);
    const std::vector<QBTextItem*> items = textItems();
    std::vector<kit::AttributedString> kept;
    size_t next = 0;
    for (QBTextItem* text : items) {
        if (next >= storages.size())
            break;
        kept.push_back(kit::AttributedString(*text->textStorage()));
        text->replaceTextStorage(storages[next++]);
        text->needsRedisplayComputation();
    }
    markChanged();
    if (kit::UndoManager* manager = documentUndoManager())
        manager->registerUndo(this, [this, kept] { setTextTextStorage(kept); });
    doc->setTrackPreview(true, previewList);
    setFontManagerFont(doc.get());
    refreshEditor();
    // Colour changes are taken back through the text too.
    if (const std::optional<kit::Color> first = selectedColor()) {
        if (QBFactoryFunctionView* panel = factoryFunctionView())
            panel->setColor(first);
        color_ = first;
    }
}

void QBFactoryScrollFocusView::decreaseFontSize()
{
    // The tagged object acts as the sender that tells the font manager which step to take; no text
    // is touched here directly. The local shared pointer keeps the object alive during the call,
    // as the sender is built from a bare pointer.
    const std::shared_ptr<QBTagThing> down = QBTagThing::tagThingWithTag(kit::SizeDownFontAction);
    kit::FontManager::sharedFontManager().modifyFont(kit::Sender(down.get()));
}

void QBFactoryScrollFocusView::increaseFontSize()
{
    const std::shared_ptr<QBTagThing> up = QBTagThing::tagThingWithTag(kit::SizeUpFontAction);
    kit::FontManager::sharedFontManager().modifyFont(kit::Sender(up.get()));
}

void QBFactoryScrollFocusView::setColor(const kit::Color& color)
{
    // The colour is stored first so that it is remembered even when the design has no text to
    // recolour.
    _setColor(color);
    setColorOfAllText(color);
}

void QBFactoryScrollFocusView::setColorOfAllText(const kit::Color& color)
{
    // Repeats the colour once per text item, so four items give a list of four equal colours for
    // the per-item setter.
    setColorsOfAllTextItems(std::vector<kit::Color>(textItems().size(), color));
    setActionName(kMenuSetColor);
}

void QBFactoryScrollFocusView::setColorsOfAllTextItems(const std::vector<kit::Color>& colors)
{
    const std::vector<QBTextItem*> items = textItems();
    if (!document())
        return;
    markChanged();
    // The text as it was comes back on undo, runs of other colours included.
    std::vector<kit::AttributedString> kept = storagesOf(items);
    if (kit::UndoManager* manager = documentUndoManager())
        manager->registerUndo(this, [this, kept] { setTextTextStorage(kept); });
    size_t next = 0;
    for (QBTextItem* text : items) {
        // Items past the end of the colour list keep their colour. The copies above cover all
        // items, so undo restores the whole text either way.
        if (next >= colors.size())
            break;
        text->setColor(colors[next++]);
    }
    refreshEditor();
    // The colour is read back from the first text item rather than taken from the argument, so
    // with differing colours the panel shows that of the first item.
    if (const std::optional<kit::Color> first = selectedColor()) {
        if (QBFactoryFunctionView* panel = factoryFunctionView())
            panel->setColor(first);
        color_ = first;
    }
}

// Lists the colours in the order textItems uses, so the result for the bound design fits
// setColorsOfAllTextItems.
std::vector<kit::Color> QBFactoryScrollFocusView::colorsOfAllTextItemsInDocument(const QBDesignDocument* document)
{
    std::vector<kit::Color> colors;
    if (!document)
        return colors;
    for (const QBGraphicsItemPtr& item : document->textItemsForAllElements()) {
        if (auto* text = dynamic_cast<QBTextItem*>(item.get()))
            colors.push_back(text->color());
    }
    return colors;
}

std::vector<kit::Font> QBFactoryScrollFocusView::fontsOfDocument(const QBDesignDocument* document)
{
    std::vector<kit::Font> fonts;
    if (!document)
        return fonts;
    for (const QBGraphicsItemPtr& item : document->textItemsForAllElements()) {
        if (auto* text = dynamic_cast<QBTextItem*>(item.get()))
            text->fontAttributesInto(fonts);
    }
    return fonts;
}

// The first font found becomes the selected one, and the flag for several fonts is set from two
// entries on: one entry gives false, three give true. Without fonts the selection is left alone
// and the manager is disabled, which validateMenuItem reads to disable the underline, outline and
// size commands.
void QBFactoryScrollFocusView::setFontManagerFont(const QBDesignDocument* document)
{
    kit::FontManager& manager = kit::FontManager::sharedFontManager();
    const std::vector<kit::Font> fonts = fontsOfDocument(document);
    if (!fonts.empty())
        manager.setSelectedFont(fonts.front(), fonts.size() >= 2);
    manager.setEnabled(!fonts.empty());
}

std::optional<kit::Color> QBFactoryScrollFocusView::selectedColor() const
{
    const std::vector<QBTextItem*> items = textItems();
    if (items.empty())
        return std::nullopt;
    // The first text item speaks for the whole design. Its colour is rebuilt from its components
    // as calibrated RGB, the same form as the black fallback in setDocument.
    const kit::Color c = items.front()->color();
    return kit::Color::calibratedRGB(c.redComponent(), c.greenComponent(), c.blueComponent(), c.alphaComponent());
}

// ---- background

QBFactoryScrollFocusView::Background QBFactoryScrollFocusView::currentBackgroundImageDictionary() const
{
    // The first image item on layer 0 of the current element stands for the background. All fields
    // stay empty when there is no design, no current element or no such item.
    Background background;
    const std::shared_ptr<QBDesignDocument> doc = document();
    if (!doc || !doc->currentDesignElement())
        return background;
    for (const QBGraphicsItemPtr& item : doc->currentObjectList()) {
        if (!item || item->layer() != 0)
            continue;
        auto* image = dynamic_cast<QBImageItem*>(item.get());
        if (!image)
            continue;
        background.imageRep = image->imageRep();
        background.imageFilter = image->imageFilter();
        background.color = image->color();
        break;
    }
    return background;
}

void QBFactoryScrollFocusView::applyBackgroundImage(const Background& background)
{
    const std::shared_ptr<QBDesignDocument> doc = document();
    if (!doc)
        return;
    // The earlier background has to be read before the new one is written. Undoing the first
    // picture set on a design without a background therefore applies an empty Background, and that
    // call in turn registers the step that brings the picture back.
    const Background before = currentBackgroundImageDictionary();
    markChanged();
    if (kit::UndoManager* manager = documentUndoManager())
        manager->registerUndo(this, [this, before] { applyBackgroundImage(before); });
    doc->setBackgroundForAllElementsFrom(background.imageRep, background.color, background.imageFilter);
    refreshEditor();
}

void QBFactoryScrollFocusView::setBackgroundImage(const std::shared_ptr<kit::ImageRep>& rep,
                                                  const std::optional<kit::Color>& color,
                                                  const std::shared_ptr<QBImageFilterInterface>& filter,
                                                  bool setName)
{
    if (!document())
        return;
    // The fields are filled by position as picture, effect, colour, while the parameters come as
    // picture, colour, effect. Keep the two orders in mind when changing either.
    applyBackgroundImage(Background{rep, filter, color});
    if (setName)
        setActionName(kMenuBackground);
}

void QBFactoryScrollFocusView::setBackgroundFilter(const std::shared_ptr<QBImageFilterInterface>& filter)
{
    if (!document())
        return;
    // Starts from the current background so that only the effect changes and the picture and
    // colour stay.
    Background background = currentBackgroundImageDictionary();
    background.imageFilter = filter;
    applyBackgroundImage(background);
    setActionName(kMenuBackground);
}

// ---- pictures and colours from a pasteboard

bool QBFactoryScrollFocusView::insertFromPasteboard(const std::shared_ptr<kit::Pasteboard>& pb)
{
    if (!document() || !pb)
        return false;
    const QStringList types = pb->types();
    // A colour takes precedence over a picture: if the pasteboard offers both, all text is
    // recoloured and the picture is not read. A colour type without a readable colour gives false
    // and does not fall through to the picture.
    if (types.contains(kit::NSColorPboardType)) {
        const std::optional<QColor> c = pb->color();
        if (!c)
            return false;
        setColorViaDrop(kit::Color::fromQColor(*c));
        return true;
    }
    const std::shared_ptr<kit::ImageRep> rep = QBPasteboardPicture::read(*pb);
    if (!rep)
        return false;
    // A new picture replaces the background as a whole, so the colour and effect of the earlier
    // one are dropped with it.
    setBackgroundImage(rep, std::nullopt, nullptr, true);
    return true;
}

void QBFactoryScrollFocusView::importImage()
{
    QBFactoryPictureSourceInterface* controller = QBFactoryPictureSourceInterface::importImageController();
    if (!controller)
        return;
    // The callback captures the bare pointer, so this container has to outlive the import. Its
    // result tells the importer whether the pasteboard was used.
    controller->doImportImage(window(), [this](const std::shared_ptr<kit::Pasteboard>& pb) {
        return insertFromPasteboard(pb);
    });
}

// ---- tracks

void QBFactoryScrollFocusView::setTracks(const std::shared_ptr<WFTracks>& tracks)
{
    const std::shared_ptr<QBDesignDocument> doc = document();
    if (!doc || !tracks)
        return;
    markChanged();
    const std::shared_ptr<WFTracks> previous = doc->tracks();
    if (kit::UndoManager* manager = documentUndoManager())
        manager->registerUndo(this, [this, previous] { setTracks(previous); });
    // The track list is exchanged while the preview is off, and the preview then returns with the
    // list it had before. The panel hears of the new tracks only after that, and the redraw comes
    // last.
    const std::optional<QString> previewList = doc->trackPreviewTrackList();
    doc->setTrackPreview(false, previewList);
    doc->setTracks(tracks);
    doc->setTrackPreview(true, previewList);
    if (QBFactoryFunctionView* panel = factoryFunctionView())
        panel->changeImageForNewTracks();
    refreshEditor();
}

void QBFactoryScrollFocusView::setTracksNotification(const kit::Notification& notification)
{
    // The object is the track list just imported, which the import
    // controller holds as its draft; it is only compared, never followed.
    WFImportController* imports = WFImportController::importController();
    const std::shared_ptr<WFTracks> tracks = imports ? imports->draftTracks() : nullptr;
    if (!tracks || notification.object != static_cast<const void*>(tracks.get()))
        return;
    imports->setDraftTracks(tracks, true);
    // Going through setTracks makes the import an undoable change of the design, unlike the direct
    // assignment while binding in setDocument.
    setTracks(tracks);
}

void QBFactoryScrollFocusView::bleedDidChange()
{
    // A container outside any window has nothing to redraw.
    if (window())
        refreshEditor();
}

void QBFactoryScrollFocusView::applicationWillTerminate()
{
    // Colour edits only update color_; the default is written here. If no colour was ever held,
    // nothing is written and the value stored earlier stays.
    if (!color_)
        return;
    if (const auto defaults = kit::Defaults::standard())
        defaults->setObject(colorString(*color_), QString::fromLatin1(kFactoryColorKey));
}

// ---- menus

void QBFactoryScrollFocusView::registerActions()
{
    // The names keep their trailing colon and must match the strings that validateMenuItem
    // compares, or an action would run without its own validation.
    const auto on = [this](const char* action, std::function<void(const kit::Sender&)> fn) {
        registerAction(QString::fromLatin1(action), std::move(fn));
    };
    on("changeFont:", [this](const kit::Sender& s) {
        // A sender of another kind gives null here, and the action then does nothing.
        if (auto* sender = s.as<kit::FontConversionSender>())
            changeFont(*sender);
    });
    on("changeAttributes:", [this](const kit::Sender& s) {
        if (auto* sender = s.as<kit::FontConversionSender>())
            changeAttributes(*sender);
    });
    on("underline:", [this](const kit::Sender& s) { underline(s.state()); });
    on("outline:", [this](const kit::Sender& s) { outline(s.state()); });
    on("increaseFontSize:", [this](const kit::Sender&) { increaseFontSize(); });
    on("decreaseFontSize:", [this](const kit::Sender&) { decreaseFontSize(); });
    // Paste goes to the canvas whichever document view is showing.
    on("paste:", [this](const kit::Sender&) { canvas_->paste(); });
}

bool QBFactoryScrollFocusView::validateMenuItem(kit::ValidatedItem& item)
{
    // Nothing of the factory design is selected, deleted or duplicated.
    const QString action = item.action();
    if (QBCanvasSelectionCommands::contains(action) || action == QLatin1String("delete:")
        || action == QLatin1String("duplicate:"))
        return false;
    // Tests only that a general pasteboard exists, not what it holds.
    if (action == QLatin1String("paste:"))
        return bool(kit::Pasteboard::generalPasteboard());
    const bool fontsEnabled = kit::FontManager::sharedFontManager().isEnabled();
    if (action == QLatin1String("underline:") || action == QLatin1String("outline:")) {
        const bool all = action == QLatin1String("underline:") ? isTextUnderlined() : isTextOutlined();
        // The mark also steers the next click, because underline and outline read this state back:
        // 1 removes the decoration and 0 adds it.
        item.setState(fontsEnabled && all ? 1 : 0);
        return fontsEnabled;
    }
    if (action == QLatin1String("decreaseFontSize:") || action == QLatin1String("increaseFontSize:"))
        return fontsEnabled;
    return true;
}
