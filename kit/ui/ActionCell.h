// A cell: a light object that a control view (a matrix) draws in a frame of
// its own and that carries a state, an enabled flag, a tag, a target and an
// action. It is no widget: the view that holds it draws it and routes the
// mouse to it. Its text, when it has one, is drawn on one line, truncated in
// the middle when it does not fit.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/ui/Responder.h"

#include <QFont>
#include <QString>

namespace kit {

class View;

class ActionCell : public Responder {
public:
    ActionCell();
    explicit ActionCell(const QString& text);
    ~ActionCell() override;

    int state() const { return state_; }
    virtual void setState(int state) { state_ = state; }
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // The text shown (empty: none).
    QString stringValue() const { return text_; }
    void setStringValue(const QString& text) { text_ = text; }
    QFont font() const { return font_; }
    void setFont(const QFont& font) { font_ = font; }
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }

    // Non-owning; the action goes along the responder chain from the target.
    Responder* target() const { return target_; }
    void setTarget(Responder* target) { target_ = target; }
    QString action() const { return action_; }
    void setAction(const QString& action) { action_ = action; }
    // Sends the action to the target with this cell as the sender; answers
    // whether a responder took it.
    bool sendAction();

    // The size the cell needs inside the bounds (its text's single line).
    virtual Size cellSizeForBounds(const Rect& bounds) const;
    // Draws into the current graphics context; the frame is in the view's
    // bounds space (flipped or not).
    virtual void drawWithFrame(const Rect& frame, View* view);
    virtual void drawInteriorWithFrame(const Rect& frame, View* view);

    // Draws one line of text into the frame of the current context whether
    // its space is flipped or not, truncated in the middle when too long.
    static void drawTextInFrame(const QString& text, const QFont& font, Qt::Alignment alignment, const Rect& frame,
                                float opacity = 1.0f);

private:
    int state_ = 0;
    bool enabled_ = true;
    bool highlighted_ = false;
    int tag_ = 0;
    QString text_;
    QFont font_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    Responder* target_ = nullptr;
    QString action_;
};

} // namespace kit
