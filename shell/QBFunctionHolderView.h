// The function holder of the main window (view tag 102): the five-segment
// function control (tag 103), the view-type control, and the area in which
// the current function's panel is shown. Switching function ends editing,
// clears undo (unless an undo or redo runs), swaps panel and editor,
// hides or brings back the library, and sizes itself to the panel's
// remembered height.
#pragma once

#include "model/QBiAppDocument.h"
#include "shell/QBiAppApplication.h"
#include "shell/QBiAppDocumentViewInterface.h"

#include <QWidget>
#include <array>
#include <map>

namespace kit {
class SegmentedControl;
class WebView;
class Window;
} // namespace kit
class QBHorizontalSplitView;
class QBiAppFocusView;

class QBFunctionHolderView : public QWidget,
                             public QBiAppApplication::FunctionHolder,
                             public QBiAppDocumentViewInterface {
public:
    static constexpr int kTag = 102;
    static constexpr int kFunctionControlTag = 103;
    static constexpr int kFunctionCount = 5;
    // The header row holding the two controls.
    static constexpr int kHeaderHeight = 32;
    // Settings key of the current function.
    static const QString kFunctionKey; // "function"

    explicit QBFunctionHolderView(QWidget* parent = nullptr);
    ~QBFunctionHolderView() override;

    // The document host it fills (set by the content view).
    void setFocusView(QBiAppFocusView* host) { host_ = host; }
    QBiAppFocusView* focusView() const { return host_; }

    kit::SegmentedControl* functionButtonView() const { return functionControl_; }
    kit::SegmentedControl* viewElementControl() const { return viewElementControl_; }
    QWidget* functionView() const { return functionView_; }
    // The panel shown, or none.
    QWidget* subview() const { return currentPanel_; }

    // The remembered function selected, without switching; tool tips.
    void awakeFromNib();
    // First call only: switches to the selected function.
    void windowWillOpen();
    void applicationWillTerminate();
    bool isStartingUp() const { return isStartingUp_; }
    void setStartingUp(bool startingUp) { isStartingUp_ = startingUp; }

    int originalFrameHeightFor(QWidget* panel);
    int viewType() const override { return viewType_; }
    void setViewType(int viewType);
    void switchToViewType(int viewType) override;

    QBiAppDocumentPtr document() const override { return document_; }
    void setDocument(const QBiAppDocumentPtr& document) override;

    // The panel and editor of a function (any number outside 1 to 4:
    // Templates), made on first use.
    QWidget* viewForFunction(int function);
    QWidget* viewForEditor(int function);
    QWidget* panelForFunction(int function) override { return viewForFunction(function); }

    // The selected segment of the function control.
    int currentFunction() const override;
    void setCurrentFunction(int function) override;
    void setFunction(int function);
    // The function whose panel is shown; -1 before the first switch.
    int shownFunction() const { return shownFunction_; }

    // The pseudo-documents: the template preview of the Templates editor and
    // the Factory panel's design.
    bool isTemplateDoc(const QBiAppDocumentPtr& document) const;
    bool isFactoryDoc(const QBiAppDocumentPtr& document) const;

    // The library split view (tag 113) of the window, or none.
    QBHorizontalSplitView* splitView() const;
    // The store's vendor: the translation of "qmVendor" when there is one,
    // else the "QBplumeManufacturer" setting (empty when unset).
    static QString storeVendor();
    // The store page view (tag 112) and the cart view (tag 111, or an empty
    // view for a custom store), made once from the web-store bundle; nothing
    // without the bundle.
    void loadWebViews();
    kit::WebView* webView() const { return webView_; }
    QWidget* webFunctionView() const { return webFunctionView_; }
    // The web host of the store (the "webHost" setting).
    static QString storeWebHost();
    // Gives the store page view a new address and reloads it (Buy More).
    void showInStore(const QUrl& url);
    // The store page's address on the web host.
    static QString storePageAddress();

    // Removes the last (Store) segment.
    void removeWebStoreButton();
    // The Store's function button is there (not left out for want of the
    // web store).
    bool showsStoreFunction() const;

    static QColor backgroundColor();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    static int functionIndex(int function);
    void setHeightForPanel(int panelHeight);
    void layoutPanel();
    kit::Window* kitWindow() const;

    QBiAppFocusView* host_ = nullptr;
    kit::SegmentedControl* functionControl_;
    kit::SegmentedControl* viewElementControl_;
    QWidget* functionView_;
    QWidget* stash_; // hidden parent of the panels and editors not shown
    std::array<QWidget*, kFunctionCount> panels_{};
    std::array<QWidget*, kFunctionCount> editors_{};
    kit::WebView* webView_ = nullptr;
    QWidget* webFunctionView_ = nullptr;
    QWidget* currentPanel_ = nullptr;
    int shownFunction_ = -1;
    bool windowOpenedOnce_ = false;
    bool isStartingUp_ = true;
    QBiAppDocumentPtr document_;
    int viewType_ = 0;
    std::map<const QWidget*, int> frameHeights_;
};
