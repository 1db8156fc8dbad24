// Shared set-up of the canvas tests: a window whose content holds a
// recording Edit panel (tag 109), the shell services answering that window,
// and an undo manager the window hands out.
#pragma once

#include "canvas/QBDesignFocusView.h"
#include "model/services/QBEditFunctionViewInterface.h"
#include "kit/foundation/UndoManager.h"
#include "kit/graphics/GraphicsContext.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewHost.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBRectItem.h"
#include "model/services/QBShellServices.h"
#include "support/TestEnv.h"

#include <QImage>
#include <algorithm>
#include <string>
#include <vector>

namespace canvastest {

class FakeShell : public QBShellServices {
public:
    kit::Window* window = nullptr;
    std::optional<int> function;
    std::optional<QString> preferred;
    std::optional<int> viewType;
    std::shared_ptr<QBiAppDocument> hostDocument;

    kit::Window* applicationWindow() override { return window; }
    std::optional<int> currentFunctionAsInt() override { return function; }
    std::optional<QString> preferredElementType() override { return preferred; }
    std::optional<int> functionHolderViewType() override { return viewType; }
    std::shared_ptr<QBiAppDocument> documentHostDocument() override { return hostDocument; }
};

// The Edit panel as the canvas sees it: records what it is told and hands
// the zoom back clamped, as the slider does.
class RecordingPanel : public kit::View, public QBEditFunctionViewInterface {
public:
    RecordingPanel() : kit::View(kit::Rect(0, 0, 1, 1)) { setTag(kQBEditPanelTag); }

    void setHoleSize(QBHoleSize holeSize, bool enabled) override
    {
        calls.push_back("hole:" + std::to_string(holeSize.holeType) + ":" + (enabled ? "on" : "off"));
    }
    void zoomIn(const kit::Sender&) override { calls.push_back("zoomIn"); }
    void zoomOut(const kit::Sender&) override { calls.push_back("zoomOut"); }
    void zoomToFit(const kit::Sender&) override { calls.push_back("zoomToFit"); }
    void setFunction(int) override { calls.push_back("function"); }
    void setViewType(int) override { calls.push_back("viewType"); }
    void setDocument(const std::shared_ptr<QBDesignDocument>&) override { calls.push_back("document"); }
    void setZoom(float zoomFactor) override
    {
        calls.push_back("zoom");
        zooms.push_back(zoomFactor);
        if (canvas)
            canvas->setZoom(std::clamp(zoomFactor, minZoom, maxZoom));
    }
    void setColor(const kit::Color& color) override
    {
        calls.push_back("color");
        colors.push_back(color);
    }
    void setLayer(int layer) override { calls.push_back("layer:" + std::to_string(layer)); }
    void changedLayer() override
    {
        calls.push_back("changedLayer");
        if (canvas)
            canvas->setLayer(panelLayer);
    }
    void postFocusViewDidMoveToSuperview(kit::View* superview) override
    {
        calls.push_back(superview ? "moved:in" : "moved:out");
    }

    bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    QBDesignFocusView* canvas = nullptr;
    float minZoom = 0.2f;
    float maxZoom = 6.0f;
    int panelLayer = 1;
    std::vector<std::string> calls;
    std::vector<float> zooms;
    std::vector<kit::Color> colors;
};

struct WindowFixture : ::testing::Test {
    std::unique_ptr<kit::Window> window;
    kit::View* root = nullptr;
    RecordingPanel* panel = nullptr;
    kit::UndoManager undo;
    FakeShell shell;

    void SetUp() override
    {
        window = std::make_unique<kit::Window>(kit::Rect(50, 50, 700, 560));
        root = new kit::View(kit::Rect(0, 0, 700, 560));
        window->setContentView(root);
        window->setUndoManagerProvider([this] { return &undo; });
        panel = new RecordingPanel;
        root->addSubview(panel);
        shell.window = window.get();
        QBShellServices::setShared(&shell);
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(qmtest::waitUntil([&] { return window->contentHost()->size() == QSize(700, 560); }));
    }
    void TearDown() override
    {
        QBShellServices::setShared(nullptr);
        window.reset();
    }
};

// A canvas filling the window, showing a new disc design, its undo empty.
struct DiscCanvasFixture : WindowFixture {
    QBDesignFocusView* canvas = nullptr;
    std::shared_ptr<QBDesignDocument> doc;

    void SetUp() override
    {
        WindowFixture::SetUp();
        canvas = new QBDesignFocusView(kit::Rect(0, 0, 700, 560));
        root->addSubview(canvas);
        panel->canvas = canvas;
        doc = std::make_shared<QBDesignDocument>();
        doc->setCurrentNthDesignElementNamed(QStringLiteral("Disc"), 0);
        canvas->setDocument(doc);
        undo.removeAllActions();
    }
    QBObjectList& items() { return doc->currentObjectList(); }
};

inline std::shared_ptr<QBDesignDocument> discDesign()
{
    auto doc = std::make_shared<QBDesignDocument>();
    return doc;
}

inline std::shared_ptr<QBRectItem> rectItem(kit::Rect r, int layer = 1, kit::Color color = kit::Color::blackColor())
{
    auto item = std::make_shared<QBRectItem>(r);
    item->setLayer(layer);
    item->setColor(color);
    item->setFill(true);
    return item;
}

// Renders the canvas's bounds into an image, one pixel per point at zoom 1
// (pixel (x, y) from the bottom-left shows bounds origin + (x, y)); `turn`
// degrees about the bounds' centre and a `shift` of a fraction of a pixel
// draw it as a turned or moved view would.
inline QImage render(QBDesignFocusView& canvas, bool toScreen, float scale = 1.0f, float turn = 0,
                     kit::Point shift = kit::Point(0, 0))
{
    const kit::Rect b = canvas.bounds();
    QImage image(int(b.width() * scale), int(b.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    auto context = kit::GraphicsContext::forImage(&image, scale);
    context->setDrawingToScreen(toScreen);
    kit::GraphicsContext::Scope scope(context.get());
    kit::AffineTransform t;
    t.translate(shift.x, shift.y);
    t.translate(b.width() / 2, b.height() / 2);
    t.rotateByDegrees(turn);
    t.translate(-b.width() / 2, -b.height() / 2);
    t.translate(-b.minX(), -b.minY());
    t.concat();
    canvas.drawRect(b);
    return image;
}

// The colour at a label point of an image made by render().
inline QColor pixelAt(const QImage& image, const QBDesignFocusView& canvas, kit::Point p, float scale = 1.0f)
{
    const kit::Rect b = canvas.bounds();
    const int x = int((p.x - b.minX()) * scale);
    const int y = int((p.y - b.minY()) * scale);
    return image.pixelColor(x, image.height() - 1 - y);
}

} // namespace canvastest
