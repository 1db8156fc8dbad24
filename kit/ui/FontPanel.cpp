#include "kit/ui/FontPanel.h"

#include "kit/textsystem/FontManager.h"

#include <QApplication>
#include <QFontDialog>
#include <QLineEdit>

namespace kit {

namespace {
FontPanel* g_panel = nullptr;
} // namespace

FontPanel* FontPanel::sharedFontPanel(bool create)
{
    if (!g_panel && create && qobject_cast<QApplication*>(QCoreApplication::instance()))
        g_panel = new FontPanel();
    return g_panel;
}

FontPanel::FontPanel()
{
    // Owned by the application object, so it goes before Qt does.
    setParent(QCoreApplication::instance());
    dialog_ = new QFontDialog();
    dialog_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    dialog_->setModal(false);
    dialog_->setWindowFlag(Qt::Tool, true);
    dialog_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    shown_ = dialog_->currentFont();
    connect(dialog_, &QFontDialog::currentFontChanged, this, &FontPanel::fontChanged);
}

FontPanel::~FontPanel()
{
    if (g_panel == this)
        g_panel = nullptr;
    delete dialog_;
}

bool FontPanel::isVisible() const
{
    return dialog_ && dialog_->isVisible();
}

void FontPanel::orderFront()
{
    if (!dialog_)
        return;
    dialog_->show();
    dialog_->raise();
}

void FontPanel::orderOut()
{
    if (dialog_)
        dialog_->hide();
}

bool FontPanel::isEnabled() const
{
    return dialog_ && dialog_->isEnabled();
}

void FontPanel::setEnabled(bool enabled)
{
    if (dialog_)
        dialog_->setEnabled(enabled);
}

void FontPanel::showSelectedFont(const Font& font, bool isMultiple)
{
    if (!dialog_)
        return;
    updating_ = true;
    blank_ = isMultiple || !font.isValid();
    if (!blank_) {
        QFont q = font.toQFont();
        q.setUnderline(false);
        q.setStrikeOut(false);
        dialog_->setCurrentFont(q);
    } else {
        // Nothing to show: the text fields go blank; the lists keep their
        // place so that a choice in them still reads as a change.
        for (QLineEdit* edit : dialog_->findChildren<QLineEdit*>()) {
            const bool was = edit->blockSignals(true);
            edit->clear();
            edit->blockSignals(was);
        }
    }
    shown_ = dialog_->currentFont();
    updating_ = false;
}

void FontPanel::fontChanged(const QFont& font)
{
    if (updating_)
        return;
    const QFont before = shown_;
    shown_ = font;
    FontManager& manager = FontManager::sharedFontManager();
    if (font.underline() != before.underline() || font.strikeOut() != before.strikeOut()) {
        std::optional<bool> underline;
        std::optional<bool> strike;
        if (font.underline() != before.underline())
            underline = font.underline();
        if (font.strikeOut() != before.strikeOut())
            strike = font.strikeOut();
        manager.panelChangedEffects(underline, strike);
        return;
    }
    QFont plain = font;
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    manager.panelChangedFont(Font::fromQFont(plain));
    blank_ = false;
}

} // namespace kit
