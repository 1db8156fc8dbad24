// A grid of images in columns inside a scroll view, of which the user selects
// one with the mouse: the text-template lists and the template strip. The
// last image fills the top-left cell. Reports selections and double clicks to
// its delegate, highlights the selection according to focus and key state,
// scrolls the selection into view, and can let the selected image be dragged
// out as a promised template file.
//
// The delegate owns the view, so the view keeps only a non-owning pointer
// to it; the owner clears it (or destroys the view) before going away.
#pragma once

#include "kit/ui/View.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

class QBVerticalSelectView;

class QBVerticalSelectViewDelegate {
public:
    virtual ~QBVerticalSelectViewDelegate() = default;
    // Both optional: answer false from the responds* checks to opt out.
    virtual bool respondsToDidSelect() const { return true; }
    virtual bool respondsToDidOpen() const { return true; }
    virtual void verticalSelectViewDidSelect(QBVerticalSelectView* view, int index) {}
    virtual void verticalSelectViewDidOpen(QBVerticalSelectView* view, int index) {}
    // For dragging out: writes the promised files into `folder` and answers
    // their names.
    virtual QStringList namesOfPromisedFilesDroppedAtDestination(const QString& folder) { return {}; }
};

class QBVerticalSelectView : public kit::View {
public:
    explicit QBVerticalSelectView(kit::Rect frame);
    ~QBVerticalSelectView() override;

    void setDelegate(QBVerticalSelectViewDelegate* delegate) { delegate_ = delegate; }
    QBVerticalSelectViewDelegate* delegate() const { return delegate_; }
    void setAllowsDraggingFrom(bool allows) { allowsDraggingFrom_ = allows; }
    bool allowsDraggingFrom() const { return allowsDraggingFrom_; }

    kit::Rect rectForImageNo(int n) const;
    int imageNoForPoint(kit::Point p) const;
    void scrollToSelection();
    void select(int n);
    int selection() const { return selection_; }
    void removeAllImages();
    void setImages(const std::vector<QImage>& images, int select);
    const std::vector<QImage>& images() const { return images_; }
    int numberOfColumns() const { return numberOfColumns_; }
    void setNumberOfColumns(int columns);
    void resizeWithOldSuperviewSize(kit::Size oldSize) override;
    void addImage(const QImage& image);
    void replaceImage(const QImage& image, int index);

    bool acceptsFirstResponder() override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyWindowChanged();
    void setFirstResponderHereReally();
    // Takes the focus 0.1 s later, through the run loop.
    void setFirstResponderHere();

    void mouseDown(const kit::Event& e) override;
    void mouseDragged(const kit::Event& e) override;
    void enable() { disabled_ = false; }
    void disable() { disabled_ = true; }
    bool isDisabled() const { return disabled_; }

    kit::Size imageSize() const { return imageSize_; }
    void setImageSize(kit::Size size);
    void drawRect(kit::Rect dirtyRect) override;
    void setupSize();

    bool isResponder() const { return isResponder_; }
    bool isKeyWindow() const { return isKeyWindow_; }

private:
    std::vector<QImage> images_;
    int selection_ = -1;
    kit::Size imageSize_{130, 130};
    QBVerticalSelectViewDelegate* delegate_ = nullptr;
    bool isResponder_ = false;
    bool isKeyWindow_ = false;
    bool disabled_ = false;
    bool allowsDraggingFrom_ = false;
    int numberOfColumns_ = 2;
};
