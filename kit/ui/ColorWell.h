// A colour well: a small control that shows its colour, opens the shared
// colour panel when clicked (through the hook the panel installs), takes the
// panel's colour while it is active and sends its action on every change,
// and lets its colour be dragged out as a colour on the drag pasteboard.
#pragma once

#include "kit/graphics/Color.h"

#include <QWidget>

#include <functional>

namespace kit {

class Responder;

class ColorWell : public QWidget {
    Q_OBJECT
public:
    explicit ColorWell(QWidget* parent = nullptr);
    ~ColorWell() override;

    Color color() const { return color_; }
    // Shows the colour; sends nothing.
    void setColor(const Color& color);

    // The action sent on a change made by the user (panel or drop); the
    // target nullptr sends it along the responder chain.
    QString action() const { return action_; }
    void setAction(const QString& action) { action_ = action; }
    Responder* target() const { return target_; }
    void setTarget(Responder* target) { target_ = target; }

    // The well the colour panel feeds; at most one in the process.
    bool isActive() const;
    static ColorWell* activeWell();
    // Makes this the active well and opens the colour panel on its colour.
    void activate();
    void deactivate();
    // A colour chosen by the user (the panel while active, a drop): shown,
    // then the action is sent.
    void takeColor(const Color& color);

    // How the colour panel opens on a colour. Without one, activating opens
    // the shared colour panel, which then feeds the active well.
    using PanelOpener = std::function<void(const Color& color)>;
    static void setPanelOpener(PanelOpener opener);

    // The bytes a drag of the well carries, on a pasteboard of its own.
    void startColorDrag();

signals:
    void colorChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Color color_;
    QString action_;
    Responder* target_ = nullptr;
    QPoint pressAt_;
    bool pressed_ = false;
};

} // namespace kit
