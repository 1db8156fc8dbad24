// What the Factory suites share: a window with an undo manager whose content
// holds the Factory editor (the container in its pass-through view), the
// Factory panel, text templates made in memory, a folder of small pictures
// as the only candidates, a fixed effect list, the library hooks recording
// what is added, and a seeded generator.
#pragma once

#include "browsers/QBFactoryFocusView.h"
#include "browsers/QBFactoryFunctionView.h"
#include "browsers/QBFactoryScrollFocusView.h"
#include "browsers/QBTemplateShellHooks.h"
#include "canvas/QBPassThroughView.h"
#include "canvas/QBTextTemplatesInterface.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Random.h"
#include "kit/foundation/UndoManager.h"
#include "kit/textsystem/TextStorage.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBImageItem.h"
#include "model/services/QBShellServices.h"
#include "support/TestEnv.h"
#include "text/QBTextItem.h"
#include "text/QBTextRectItem.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace factorytest {

// Answers the shell's questions from plain fields that a test may change. A requested switch is
// only recorded in switches; function keeps its value, so the code under test goes on seeing
// Factory until the test sets something else.
class Shell : public QBShellServices {
public:
    // Borrowed from the fixture, which owns the window and sets this in SetUp.
    kit::Window* window = nullptr;
    std::optional<int> function = kQBFactoryFunction;
    std::vector<uint32_t> switches;
    kit::Window* applicationWindow() override { return window; }
    std::optional<int> currentFunctionAsInt() override { return function; }
    void setCurrentFunction(uint32_t code) override { switches.push_back(code); }
};

// Text templates: each puts a text box in every kind it names.
class Templates : public QBTextTemplatesInterface {
public:
    std::vector<std::shared_ptr<QBDesignDocument>> designs;
    int count() const override { return int(designs.size()); }
    QImage previewImageForDisplay(int) const override
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::gray);
        return image;
    }
    // Hands out the stored document itself, so a change made through the result shows in later
    // calls. An index outside 0 to count() - 1 gives null.
    std::shared_ptr<QBDesignDocument> design(int index) override
    {
        return index >= 0 && index < count() ? designs[size_t(index)] : nullptr;
    }
    // Builds one document with the same text in an element of each named kind and appends it, so
    // the order of the calls fixes the index.
    void add(std::initializer_list<const char*> kinds, const QString& text)
    {
        auto doc = std::make_shared<QBDesignDocument>();
        bool disc = false;
        for (const char* kind : kinds) {
            // Has to come before currentObjectList() below, which gives the list of whichever
            // element is current.
            doc->setCurrentNthDesignElementNamed(QString::fromLatin1(kind), 0);
            auto storage = std::make_shared<kit::TextStorage>(text);
            kit::Attributes attributes;
            attributes[kit::FontAttributeName] = QVariant::fromValue(kit::Font::fontWithName(QStringLiteral("DejaVu Sans"), 12));
            storage->setAttributes(attributes, kit::Range{0, storage->length()});
            auto box = std::make_shared<QBTextRectItem>();
            box->initWithTextStorage(storage, kit::Rect(20, 20, 120, 40));
            // Layer 1 keeps the box apart from layer 0, where backgroundPictures() looks.
            box->setLayer(1);
            doc->currentObjectList().push_back(box);
            disc = disc || QString::fromLatin1(kind) == QLatin1String("Disc");
        }
        // A template that does not name "Disc" must not offer one: for {"CDCover", "Spine"} the
        // flag stays false and the disc element is taken out.
        if (!disc)
            doc->deleteDesignElement(doc->nthDesignElementNamed(QStringLiteral("Disc"), 0));
        designs.push_back(doc);
    }
};

struct Added {
    std::shared_ptr<QBDesignDocument> design;
    QString name;
    bool edit;
};

// SetUp puts the fakes in place, then builds the window, panel and editor, but leaves the editor
// outside the window until a test calls install(). The fakes are members reached through static
// pointers and callbacks, so TearDown has to unhook them before the fixture is destroyed.
struct FactoryFixture : ::testing::Test {
    qmtest::TempTree tree;
    std::unique_ptr<kit::Window> window;
    kit::View* root = nullptr;
    kit::UndoManager undo;
    Shell shell;
    Templates templates;
    std::unique_ptr<QBFactoryFunctionView> panel;
    // Owned by the fixture only while it has no superview; after install() it goes with the
    // window's views.
    QBPassThroughView* editor = nullptr;
    QBFactoryScrollFocusView* container = nullptr;
    QTemporaryDir pictures;
    std::vector<Added> added;
    std::vector<std::shared_ptr<QBDesignDocument>> removed;
    // Read afresh on each call of the filter source, so a test can change the list after SetUp.
    std::vector<QString> filterNames{QStringLiteral("Gaussian Blur"), QStringLiteral("Sepia Tone")};

    void SetUp() override
    {
        tree.activate();
        kit::Defaults::resetStandard();
        kit::Random::resetForTesting();
        // A fixed seed makes the random choices repeat from run to run.
        kit::Random::seed(20261218);
        // The three cover a disc alone (index 0), disc and cover (1), and no disc at all (2).
        templates.add({"Disc"}, QStringLiteral("Alpha"));
        templates.add({"Disc", "CDCover"}, QStringLiteral("Beta"));
        templates.add({"CDCover", "Spine"}, QStringLiteral("Gamma"));
        QBTextTemplatesInterface::setTextTemplates(&templates);
        for (int i = 0; i < 3; ++i) {
            // Widths 40, 41 and 42 and hues 0, 100 and 200 let a test tell which picture was
            // chosen.
            QImage image(40 + i, 30, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 100, 200, 200));
            ASSERT_TRUE(image.save(pictures.filePath(QStringLiteral("p%1.png").arg(i))));
        }
        QBFactoryFunctionView::setPictureFoldersForTesting(QStringList{pictures.path()});
        QBFactoryFunctionView::setFilterNameSource([this] { return QStringList(filterNames.begin(), filterNames.end()); });
        // The bold bit alone decides: with it the one bold font is offered, without it the two
        // others, whatever further traits are asked for.
        QBFactoryFunctionView::setFontNameSource([](unsigned traits) {
            return traits & kit::BoldFontMask ? QStringList{QStringLiteral("DejaVuSans-Bold")}
                                              : QStringList{QStringLiteral("DejaVuSerif"), QStringLiteral("DejaVuSansMono")};
        });
        QBTemplateShellHooks::Hooks hooks;
        // Returning true reports the document as added; the unnamed flag is not recorded.
        hooks.addDocument = [this](const std::shared_ptr<QBDesignDocument>& d, const QString& name, bool, bool edit) {
            added.push_back({d, name, edit});
            return true;
        };
        hooks.removeDocument = [this](const std::shared_ptr<QBDesignDocument>& d) { removed.push_back(d); };
        QBTemplateShellHooks::install(std::move(hooks));

        window = std::make_unique<kit::Window>(kit::Rect(50, 50, 700, 500));
        root = new kit::View(kit::Rect(0, 0, 700, 500));
        window->setContentView(root);
        window->setUndoManagerProvider([this] { return &undo; });
        // The shell gets its window before it is shared, and is shared before the panel and the
        // editor are made, so neither meets services without a window.
        shell.window = window.get();
        QBShellServices::setShared(&shell);
        panel = std::make_unique<QBFactoryFunctionView>();
        container = new QBFactoryScrollFocusView(kit::Rect(0, 0, 560, 500));
        editor = new QBPassThroughView(kit::Rect(0, 0, 700, 500), container);
        window->makeKeyAndOrderFront();
        // The window system may apply the size late; tests that work with coordinates need the
        // full 700 by 500 first.
        ASSERT_TRUE(qmtest::waitUntil([&] { return window->contentHost()->size() == QSize(700, 500); }));
    }
    void TearDown() override
    {
        // Must run before the window goes, since an installed editor is destroyed with it and
        // could no longer be asked for its superview. The null check covers a SetUp that stopped
        // early.
        if (editor && !editor->superview())
            delete editor;
        // Window and panel go while the shell, templates and hooks are still in place, so their
        // destructors can still reach them.
        window.reset();
        panel.reset();
        QBShellServices::setShared(nullptr);
        QBTextTemplatesInterface::setTextTemplates(nullptr);
        QBTemplateShellHooks::install({});
        QBFactoryFunctionView::setPictureFoldersForTesting(std::nullopt);
        QBFactoryFunctionView::setFilterNameSource({});
        QBFactoryFunctionView::setFontNameSource({});
        kit::Random::resetForTesting();
    }

    // Installs the editor in the window as the document host does.
    void install()
    {
        // The editor joins the window first, so it already has its window when setDocument runs.
        // Null is passed because the design under test is the panel's own, which design() returns.
        root->addSubview(editor);
        editor->setDocument(nullptr);
    }
    std::shared_ptr<QBDesignDocument> design() const { return panel->factoryDocument(); }
    // Serializes the design so that two states can be compared byte by byte, as before a change
    // and after its undo. A failure gives an empty array and the error is dropped.
    QByteArray xml() const
    {
        kit::FileResult error;
        return design()->dataRepresentation(QBDesignDocument::kDesignDocumentType, &error).value_or(QByteArray());
    }
    // Ends the current undo step, as the end of an event does.
    void step() { undo.endEventGroupingNow(); }
    // Items of other classes are left out. The pointers are borrowed from the design and last only
    // as long as it keeps those items.
    std::vector<QBTextItem*> texts() const
    {
        std::vector<QBTextItem*> out;
        for (const QBGraphicsItemPtr& item : design()->textItemsForAllElements())
            if (auto* t = dynamic_cast<QBTextItem*>(item.get()))
                out.push_back(t);
        return out;
    }
    // The layer-0 picture items of every element.
    int backgroundPictures() const
    {
        int n = 0;
        for (const QBDesignElementPtr& element : design()->enumerateDesignElements())
            for (const QBGraphicsItemPtr& item : element->objectList())
                n += item->layer() == 0 && dynamic_cast<QBImageItem*>(item.get()) ? 1 : 0;
        return n;
    }
};

} // namespace factorytest
