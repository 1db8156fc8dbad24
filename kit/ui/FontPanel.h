// The font panel: a live, floating, non-modal QFontDialog without buttons.
// It shows the shared font manager's selected font (blank for a selection of
// several fonts) and hands each change to the manager, which sends
// "changeFont:" (family, face or size) or "changeAttributes:" (underline,
// strikethrough) along the key window's responder chain.
#pragma once

#include "kit/textsystem/Font.h"

#include <QFont>
#include <QObject>
#include <QString>

class QFontDialog;

namespace kit {

class FontPanel : public QObject {
    Q_OBJECT
public:
    // The one panel; made on first use when `create`, else nullptr until then.
    static FontPanel* sharedFontPanel(bool create = true);
    ~FontPanel() override;

    QFontDialog* dialog() const { return dialog_; }
    bool isVisible() const;
    void orderFront();
    void orderOut();
    bool isEnabled() const;
    void setEnabled(bool enabled);
    // Shows a font without sending anything; none or multiple blanks the
    // family, face and size fields.
    void showSelectedFont(const Font& font, bool isMultiple);
    bool showsMultiple() const { return blank_; }
    // The style name of a family's face with these traits (plain width,
    // nearest weight); empty when the family has none.
    static QString faceWithTraits(const QString& family, bool bold, bool italic);

private:
    FontPanel();
    void fontChanged(const QFont& font);
    QFontDialog* dialog_ = nullptr;
    QFont shown_;
    bool updating_ = false;
    bool blank_ = false;
};

} // namespace kit
