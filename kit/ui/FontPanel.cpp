#include "kit/ui/FontPanel.h"

#include "kit/textsystem/FontManager.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLineEdit>
#include <cstdlib>

namespace kit {

namespace {
FontPanel* g_panel = nullptr;
} // namespace

QString FontPanel::faceWithTraits(const QString& family, bool bold, bool italic)
{
    const int wantWeight = bold ? QFont::Bold : QFont::Normal;
    QString best;
    int bestScore = 0;
    for (const QString& style : QFontDatabase::styles(family)) {
        const QFont f = QFontDatabase::font(family, style, 12);
        // Oblique counts as italic here, as in the font's traits.
        if (f.italic() != italic || (f.weight() >= QFont::DemiBold) != bold)
            continue;
        const int stretch = f.stretch() == QFont::AnyStretch ? QFont::Unstretched : f.stretch();
        const int score = std::abs(int(f.weight()) - wantWeight) + (stretch != QFont::Unstretched ? 1000 : 0);
        if (best.isEmpty() || score < bestScore) {
            best = style;
            bestScore = score;
        }
    }
    return best;
}

FontPanel* FontPanel::sharedFontPanel(bool create)
{
    if (!g_panel && create && qobject_cast<QApplication*>(QCoreApplication::instance()))
        g_panel = new FontPanel();
    return g_panel;
}

FontPanel::FontPanel()
{
    // Lives as long as the process: a dialog deleted after the application
    // object has gone would take Qt down with it.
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
        // The dialog lists faces by style name: name the face that has the
        // font's traits, or it shows whichever face it finds first.
        const QString style = faceWithTraits(q.family(), font.isBold(), font.isItalic());
        if (!style.isEmpty())
            q.setStyleName(style);
        dialog_->setCurrentFont(q);
        shown_ = dialog_->currentFont();
    } else {
        // Nothing to show: the text fields go blank; the lists keep their
        // place so that a choice in them still reads as a change against
        // the font they show.
        shown_ = dialog_->currentFont();
        for (QLineEdit* edit : dialog_->findChildren<QLineEdit*>()) {
            const bool was = edit->blockSignals(true);
            edit->clear();
            edit->blockSignals(was);
        }
    }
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
    // Only the aspect that changed is applied, so a selection of several
    // fonts keeps each run's others.
    FontManager::PendingKind kind = FontManager::PendingKind::None;
    if (font.family() != before.family())
        kind = FontManager::PendingKind::Family;
    else if (font.bold() != before.bold() || font.italic() != before.italic())
        kind = FontManager::PendingKind::Face;
    else if (font.pointSizeF() != before.pointSizeF())
        kind = FontManager::PendingKind::Size;
    QFont plain = font;
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    manager.panelChangedFont(kind, Font::fromQFont(plain));
}

} // namespace kit
