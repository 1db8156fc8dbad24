// The Edit scroll container and its pass-through view: installation, the
// text-template list and its mixing, the list's visibility per function and
// the scrollers.
#include "CanvasFixture.h"

#include "canvas/QBEditScrollFocusView.h"
#include "canvas/QBPassThroughView.h"
#include "controls/QBVerticalSelectView.h"
#include "canvas/QBTextTemplatesInterface.h"
#include "model/QBDesignElement.h"
#include "common/QBLocalizedString.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/textsystem/Font.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/Window.h"
#include "text/QBEditTextView.h"
#include "text/QBTextRectItem.h"

using namespace canvastest;

namespace {

// Templates made in memory: each has foreground items in the kinds it names.
class FakeTemplates : public QBTextTemplatesInterface {
public:
    std::vector<std::shared_ptr<QBDesignDocument>> designs;
    int count() const override { return int(designs.size()); }
    QImage previewImageForDisplay(int) const override
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::gray);
        return image;
    }
    std::shared_ptr<QBDesignDocument> design(int index) override
    {
        return index >= 0 && index < count() ? designs[size_t(index)] : nullptr;
    }

    void add(std::initializer_list<const char*> kinds)
    {
        auto doc = std::make_shared<QBDesignDocument>();
        bool disc = false;
        for (const char* kind : kinds) {
            doc->setCurrentNthDesignElementNamed(QString::fromLatin1(kind), 0);
            doc->currentObjectList().push_back(rectItem({1, 1, 5, 5}, 1));
            disc = disc || QString::fromLatin1(kind) == QLatin1String("Disc");
        }
        // A new design starts with a Disc; a template without one drops it.
        if (!disc)
            doc->deleteDesignElement(doc->nthDesignElementNamed(QStringLiteral("Disc"), 0));
        designs.push_back(doc);
    }
    // A template with one text box on the disc, as the shipped ones.
    void addText(const QString& text)
    {
        auto doc = std::make_shared<QBDesignDocument>();
        doc->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
        kit::Attributes a;
        a.insert(kit::FontAttributeName,
                 QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 24)));
        auto box = std::make_shared<QBTextRectItem>();
        box->initWithTextStorage(std::make_shared<kit::TextStorage>(text, a), kit::Rect(48, 232, 240, 40));
        box->setLayer(1);
        doc->currentObjectList().push_back(box);
        designs.push_back(doc);
    }
};

struct Host : kit::View {
    Host() : kit::View(kit::Rect(0, 0, 700, 500)) { setTag(kQBDocumentHostTag); }
};

struct ContainerFixture : WindowFixture {
    FakeTemplates templates;
    Host* host = nullptr;
    std::unique_ptr<QBPassThroughView> editor;
    std::shared_ptr<QBDesignDocument> doc;

    void SetUp() override
    {
        WindowFixture::SetUp();
        templates.add({"Disc"});
        templates.add({"CDCover"});
        templates.add({"Disc", "CDCover"});
        QBTextTemplatesInterface::setTextTemplates(&templates);
        host = new Host;
        root->addSubview(host);
        editor = std::make_unique<QBPassThroughView>(kit::Rect(0, 0, 700, 500));
        panel->canvas = canvas();
        doc = std::make_shared<QBDesignDocument>();
        doc->currentObjectList().push_back(rectItem({10, 10, 10, 10}, 0));
        doc->currentObjectList().push_back(rectItem({20, 20, 10, 10}, 1));
        doc->setCurrentNthDesignElementNamed(QStringLiteral("CDCover"), 0);
        doc->currentObjectList().push_back(rectItem({30, 30, 10, 10}, 1));
        doc->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
    }
    void TearDown() override
    {
        if (installed)
            uninstall();
        editor.reset();
        QBTextTemplatesInterface::setTextTemplates(nullptr);
        WindowFixture::TearDown();
    }
    QBScrollFocusView* container() const { return editor->scrollFocusView(); }
    QBDesignFocusView* canvas() const { return container()->designCanvas(); }
    // The document host's installation: add, view type, document.
    void install()
    {
        host->addSubview(editor.release());
        auto* view = static_cast<QBPassThroughView*>(host->subviews().back());
        view->setViewType(0);
        view->setDocument(doc);
        editor.reset();
        installed = view;
    }
    void uninstall()
    {
        installed->releaseFocus();
        editor.reset(static_cast<QBPassThroughView*>(installed->removeFromSuperview().release()));
        installed = nullptr;
    }
    QBPassThroughView* view() const { return installed ? installed : editor.get(); }
    QBPassThroughView* installed = nullptr;
};

} // namespace

TEST_F(ContainerFixture, InstallationMakesTheCanvasFirstResponderAndEmptiesUndo)
{
    int other = 0;
    undo.registerUndo(&other, [] {});
    undo.endEventGroupingNow();
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    EXPECT_EQ(window->firstResponder(), c->designCanvas());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(c->applyKeyboardWhenSet());
    EXPECT_FALSE(c->justSetDocument());
    EXPECT_TRUE(c->loadedTemplateData());
    EXPECT_EQ(c->rightSelectView()->images().size(), 3u);
    // One column of previews, reporting to the container.
    EXPECT_EQ(c->rightSelectView()->numberOfColumns(), 1);
    EXPECT_EQ(c->rightSelectView()->delegate(), c);
    EXPECT_TRUE(panel->called("moved:in"));
    // A tag-108 lookup finds the installed container.
    EXPECT_EQ(QBScrollFocusViewInterface::scrollFocusView(), c);

    // Out and in again: the list is not filled twice; undo is emptied again.
    templates.add({"Disc"});
    uninstall();
    EXPECT_TRUE(panel->called("moved:out"));
    undo.registerUndo(&other, [] {});
    undo.endEventGroupingNow();
    install();
    EXPECT_EQ(view()->rightSelectView()->images().size(), 3u);
    EXPECT_FALSE(undo.canUndo());
    uninstall();
}

TEST_F(ContainerFixture, ViewTypeOneShowsAnEmptyDocumentView)
{
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    c->setViewType(1);
    EXPECT_EQ(c->designCanvas(), nullptr);
    EXPECT_NE(c->elementsFocusView(), nullptr);
    EXPECT_EQ(c->documentView(), c->elementsFocusView());
    c->setViewType(0);
    EXPECT_EQ(c->designCanvas(), c->editFocusView());
    uninstall();
}

TEST_F(ContainerFixture, VisibilityKeyPerFunctionWrittenOnlyOnChange)
{
    const auto defaults = kit::Defaults::standard();
    shell.function = kQBEditFunction;
    install();
    const QString editKey = QStringLiteral("textSelectorVisibility2");
    const QString factoryKey = QStringLiteral("textSelectorVisibility1");
    view()->collapseRHS();
    EXPECT_EQ(defaults->stringForKey(editKey), QStringLiteral("0"));
    view()->snapRightSideToForm();
    EXPECT_EQ(defaults->stringForKey(editKey), QStringLiteral("1"));
    shell.function = kQBFactoryFunction;
    view()->collapseRHS();
    EXPECT_EQ(defaults->stringForKey(factoryKey), QStringLiteral("0"));
    EXPECT_EQ(defaults->stringForKey(editKey), QStringLiteral("1"));
    // The stored state decides at the next installation.
    shell.function = kQBEditFunction;
    defaults->setObject(QStringLiteral("0"), editKey);
    uninstall();
    install();
    EXPECT_TRUE(view()->isRightPaneCollapsed());
    defaults->setObject(QStringLiteral("1"), editKey);
    uninstall();
    install();
    EXPECT_FALSE(view()->isRightPaneCollapsed());
    uninstall();
}

TEST_F(ContainerFixture, MixTable)
{
    struct Case {
        int index;
        int discForeground;  // after mixing, layer-1 items of the Disc element
        int coverForeground; // of the CDCover element
        bool registered;
    };
    const std::vector<Case> cases = {
        {0, 1, 1, true},   // current element (Disc) only
        {1, 1, 1, false},  // the template lacks the current kind: nothing
        {2, 1, 1, true},
        {3, 1, 1, false},  // past the last template
        {-1, 1, 1, false},
    };
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    const auto foreground = [this](const char* kind) {
        int n = 0;
        for (const auto& item : doc->nthDesignElementNamed(QString::fromLatin1(kind), 0)->objectList())
            n += item->layer() == 1;
        return n;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        undo.removeAllActions();
        const QBObjectList before = doc->currentObjectList();
        c->applyMixinNumber(k.index, false);
        undo.endEventGroupingNow();
        EXPECT_EQ(undo.canUndo(), k.registered);
        EXPECT_EQ(foreground("Disc"), k.discForeground);
        EXPECT_EQ(foreground("CDCover"), k.coverForeground);
        if (k.registered) {
            EXPECT_NE(doc->currentObjectList(), before);
            EXPECT_EQ(undo.undoActionName(), QBLocalizedString(QStringLiteral("ApplyTextFGTemplate")));
            undo.undo();
            EXPECT_EQ(doc->currentObjectList(), before);
        }
    }
    uninstall();
}

TEST_F(ContainerFixture, TheBaseMixesEveryElementAndClearsLackingKinds)
{
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    shell.hostDocument = doc;
    c->setViewType(1); // the element view: the base behaviour
    c->applyMixinNumber(0, false); // a Disc template: CDCover loses its foreground
    const auto cover = doc->nthDesignElementNamed(QStringLiteral("CDCover"), 0)->objectList();
    EXPECT_TRUE(std::none_of(cover.begin(), cover.end(), [](const auto& i) { return i->layer() == 1; }));
    const auto disc = doc->nthDesignElementNamed(QStringLiteral("Disc"), 0)->objectList();
    EXPECT_EQ(disc.size(), 2u); // background kept, foreground replaced
    uninstall();
}

TEST_F(ContainerFixture, TheBaseGivesEveryPageOfAKindTheTemplatesFirstElement)
{
    // A second cover page with a foreground of its own.
    auto page = QBDesignElement::designElementWithName(QStringLiteral("CDCover"), doc.get());
    page->objectList().push_back(rectItem({40, 40, 10, 10}, 1));
    doc->addDesignElement(page);
    const auto coverPage = [this](unsigned k) {
        return doc->nthDesignElementNamed(QStringLiteral("CDCover"), k)->objectList();
    };
    const QBObjectList before0 = coverPage(0), before1 = coverPage(1);
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    shell.hostDocument = doc;
    c->setViewType(1);
    c->applyMixinNumber(2, false); // Disc and CDCover
    undo.endEventGroupingNow();
    const QBGraphicsItemPtr source =
        templates.designs[2]->nthDesignElementNamed(QStringLiteral("CDCover"), 0)->objectList().front();
    for (unsigned k : {0u, 1u}) {
        SCOPED_TRACE(k);
        const QBObjectList list = coverPage(k);
        ASSERT_EQ(list.size(), 1u);
        // A copy of the template's item, never the item itself.
        EXPECT_NE(list.front(), source);
        EXPECT_EQ(list.front()->points(), source->points());
    }
    undo.undo();
    EXPECT_EQ(coverPage(0), before0);
    EXPECT_EQ(coverPage(1), before1);
    uninstall();
}

TEST_F(ContainerFixture, TheBaseMakesMissingKindsOnlyWhenAsked)
{
    auto discOnly = std::make_shared<QBDesignDocument>();
    discOnly->currentObjectList().push_back(rectItem({20, 20, 10, 10}, 1));
    doc = discOnly;
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    shell.hostDocument = doc;
    c->setViewType(1);
    const QString cover = QStringLiteral("CDCover");
    c->applyMixinNumber(1, false); // a CDCover template, not asked to make elements
    undo.endEventGroupingNow();
    EXPECT_FALSE(doc->nthDesignElementNamed(cover, 0));
    undo.undo();
    c->applyMixinNumber(1, true);
    undo.endEventGroupingNow();
    ASSERT_TRUE(doc->nthDesignElementNamed(cover, 0));
    EXPECT_EQ(doc->nthDesignElementNamed(cover, 0)->objectList().size(), 1u);
    // The template has no Disc: the disc's foreground goes.
    EXPECT_TRUE(doc->nthDesignElementNamed(QStringLiteral("Disc"), 0)->objectList().empty());
    undo.undo();
    EXPECT_TRUE(doc->nthDesignElementNamed(cover, 0)->objectList().empty());
    EXPECT_EQ(doc->nthDesignElementNamed(QStringLiteral("Disc"), 0)->objectList().size(), 1u);
    uninstall();
}

TEST_F(ContainerFixture, ListSelectionFollowsUndoAndRedoWithoutApplyingAgain)
{
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    QBVerticalSelectView* list = view()->rightSelectView();
    list->select(0); // the user's click
    undo.endEventGroupingNow();
    const QBObjectList afterFirst = doc->currentObjectList();
    list->select(2);
    undo.endEventGroupingNow();
    EXPECT_EQ(c->recentTextTemplSelection(), 2);
    undo.undo();
    EXPECT_EQ(list->selection(), 0);
    EXPECT_EQ(c->recentTextTemplSelection(), 0);
    EXPECT_EQ(doc->currentObjectList(), afterFirst);
    EXPECT_TRUE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(list->selection(), -1);
    undo.redo();
    undo.redo();
    EXPECT_EQ(list->selection(), 2);
    EXPECT_FALSE(undo.canRedo());
    // Another design clears the list's selection and applies nothing.
    auto other = std::make_shared<QBDesignDocument>();
    view()->setDocument(other);
    EXPECT_EQ(list->selection(), -1);
    EXPECT_TRUE(other->currentObjectList().empty());
    uninstall();
}

TEST_F(ContainerFixture, ScrollersOnlyWhenTheLabelDoesNotFit)
{
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    QBDesignFocusView* cv = c->designCanvas();
    cv->setZoom(1.0f);
    EXPECT_FALSE(c->isVerticalScrollerShown());
    EXPECT_FALSE(c->isHorizontalScrollerShown());
    // Magnified past the window: both scrollers.
    cv->setZoom(0.5f);
    EXPECT_TRUE(c->isVerticalScrollerShown());
    EXPECT_TRUE(c->isHorizontalScrollerShown());
    cv->setZoom(1.0f);
    EXPECT_FALSE(c->isVerticalScrollerShown());
    // Centred: the label's centre is in the middle of the canvas.
    const kit::Rect b = cv->bounds();
    EXPECT_NEAR(b.midX(), 168, 1e-3);
    EXPECT_NEAR(b.midY(), 168, 1e-3);
    uninstall();
}

TEST_F(ContainerFixture, ImportedTracksAreObservedOnlyWhileInstalled)
{
    // The canvas answers the notification only while its editor is in.
    const int outside = kit::NotificationCenter::defaultCenter().observerCount();
    install();
    EXPECT_EQ(kit::NotificationCenter::defaultCenter().observerCount(), outside + 1);
    uninstall();
    EXPECT_EQ(kit::NotificationCenter::defaultCenter().observerCount(), outside);
}

// ---- the undo stack across a change of view type

TEST_F(ContainerFixture, AViewTypeChangeKeepsTheUndoOfATextTemplate)
{
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    shell.hostDocument = doc;
    const QBObjectList before = doc->currentObjectList();
    view()->rightSelectView()->select(0); // the click that replaces the foreground
    undo.endEventGroupingNow();
    ASSERT_NE(doc->currentObjectList(), before);
    struct Case {
        const char* name;
        std::vector<int> viewTypes; // shown in turn before undoing
    };
    const Case cases[] = {
        {"All Labels and back", {1, 0}},
        {"undone while All Labels shows", {1}},
        {"twice", {1, 0, 1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int type : k.viewTypes)
            c->setViewType(type);
        ASSERT_TRUE(undo.canUndo());
        EXPECT_EQ(undo.undoActionName(), QBLocalizedString(QStringLiteral("ApplyTextFGTemplate")));
        undo.undo();
        EXPECT_EQ(doc->currentObjectList(), before);
        undo.redo();
        EXPECT_NE(doc->currentObjectList(), before);
        c->setViewType(0);
    }
    // The keyboard went to the canvas, as after an installation.
    EXPECT_EQ(window->firstResponder(), c->designCanvas());
    uninstall();
}

TEST_F(ContainerFixture, ACanvasStepChangesItsOwnLabelAfterAnotherWasChosen)
{
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    shell.hostDocument = doc;
    const auto disc = doc->nthDesignElementNamed(QStringLiteral("Disc"), 0);
    const auto cover = doc->nthDesignElementNamed(QStringLiteral("CDCover"), 0);
    const QBObjectList discBefore = disc->objectList();
    const QBObjectList coverBefore = cover->objectList();
    const auto showCoverThroughTheGrid = [&] {
        c->setViewType(1);
        doc->setCurrentDesignElement(cover);
        c->setViewType(0);
        ASSERT_EQ(doc->currentDesignElement(), cover);
    };
    c->designCanvas()->deleteItems({discBefore.back()});
    undo.endEventGroupingNow();
    ASSERT_EQ(disc->objectList().size(), discBefore.size() - 1);
    showCoverThroughTheGrid();
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(disc->objectList(), discBefore);
    EXPECT_EQ(cover->objectList(), coverBefore);
    EXPECT_EQ(doc->currentDesignElement(), disc) << "the undone step shows its label";
    undo.redo();
    EXPECT_EQ(disc->objectList().size(), discBefore.size() - 1);
    EXPECT_EQ(cover->objectList(), coverBefore);
    // A step whose label has left the design is dropped, never applied to
    // the label shown.
    showCoverThroughTheGrid();
    doc->deleteDesignElement(disc);
    undo.undo();
    EXPECT_EQ(cover->objectList(), coverBefore);
    EXPECT_EQ(doc->currentDesignElement(), cover);
    uninstall();
}

TEST_F(ContainerFixture, StepsOfTheCanvasPutAsideGoWithTheContainer)
{
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    shell.hostDocument = doc;
    c->designCanvas()->deleteItems({doc->currentObjectList().back()});
    undo.endEventGroupingNow();
    c->setViewType(1);
    ASSERT_TRUE(undo.canUndo()) << "kept while the label grid shows";
    uninstall();
    EXPECT_FALSE(undo.canUndo()) << "no step names a canvas out of the window";
}

// The crash after a track import: a text that came with a text template and
// was edited in place outlives its design only in the mix's undo record, its
// text view kept by another drawer. When another design is shown the undo
// manager empties itself; the record goes, the text goes with it, and its
// text view takes its own typing actions out of the same manager meanwhile.
TEST_F(ContainerFixture, AnEditedTextThatGoesWithItsMixRecordLeavesTheUndoManagerWhole)
{
    templates.addText(QStringLiteral("Album Title"));
    install();
    QBScrollFocusView* c = view()->scrollFocusView();
    QBDesignFocusView* cv = c->designCanvas();
    c->applyMixinNumber(templates.count() - 1, false);
    undo.endEventGroupingNow();
    std::shared_ptr<QBTextItem> text;
    for (const QBGraphicsItemPtr& item : doc->currentObjectList())
        if (auto t = std::dynamic_pointer_cast<QBTextItem>(item))
            text = t;
    ASSERT_TRUE(text);

    // Typed into in place: the typing is undone through the text view.
    cv->select({text});
    cv->assignTextViews(text, nullptr);
    text->selectAndSetFocus();
    ASSERT_TRUE(text->textView());
    text->textView()->insertText(QStringLiteral("Sea Songs"));
    cv->setFirstResponderHere();
    undo.endEventGroupingNow();
    // A second drawer keeps the text's view when the canvas lets it go.
    kit::View other(kit::Rect(0, 0, 336, 336));
    doc->prepareForDrawing(&other);

    // Undone: the text is out of the design, and the mix's redo record is
    // its last holder.
    while (undo.canUndo())
        undo.undo();
    ASSERT_TRUE(undo.canRedo());
    std::weak_ptr<QBTextItem> gone = text;
    text.reset();
    ASSERT_FALSE(gone.expired());

    view()->setDocument(std::make_shared<QBDesignDocument>());
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    // The manager goes on working.
    int target = 0;
    bool undone = false;
    undo.registerUndo(&target, [&undone] { undone = true; });
    undo.endEventGroupingNow();
    undo.undo();
    EXPECT_TRUE(undone);
    uninstall();
}
