#include "kit/ui/ColorPanel.h"

#include "kit/ui/Application.h"
#include "kit/ui/ColorWell.h"

#include <QApplication>
#include <QColorDialog>

namespace kit {

namespace {
ColorPanel* g_colorPanel = nullptr;
} // namespace

ColorPanel* ColorPanel::sharedColorPanel(bool create)
{
    if (!g_colorPanel && create && qobject_cast<QApplication*>(QCoreApplication::instance()))
        g_colorPanel = new ColorPanel();
    return g_colorPanel;
}

ColorPanel::ColorPanel()
    : color_(Color::blackColor())
{
    // Lives as long as the process: a dialog deleted after the application
    // object has gone would take Qt down with it.
    dialog_ = new QColorDialog();
    dialog_->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons
                        | QColorDialog::DontUseNativeDialog);
    dialog_->setModal(false);
    dialog_->setWindowFlag(Qt::Tool, true);
    dialog_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    dialog_->setCurrentColor(color_.toQColor());
    connect(dialog_, &QColorDialog::currentColorChanged, this, &ColorPanel::colorChanged);
    // Closing the panel lets the active well go.
    connect(dialog_, &QDialog::finished, this, [] {
        if (ColorWell* well = ColorWell::activeWell())
            well->deactivate();
    });
}

ColorPanel::~ColorPanel()
{
    if (g_colorPanel == this)
        g_colorPanel = nullptr;
    delete dialog_;
}

void ColorPanel::setColor(const Color& color)
{
    color_ = color;
    if (!dialog_)
        return;
    updating_ = true;
    dialog_->setCurrentColor(color.toQColor());
    updating_ = false;
}

bool ColorPanel::isVisible() const
{
    return dialog_ && dialog_->isVisible();
}

void ColorPanel::orderFront()
{
    if (!dialog_)
        return;
    dialog_->show();
    dialog_->raise();
}

void ColorPanel::orderOut()
{
    if (dialog_)
        dialog_->hide();
    if (ColorWell* well = ColorWell::activeWell())
        well->deactivate();
}

void ColorPanel::colorChanged(const QColor& color)
{
    if (updating_)
        return;
    color_ = Color::fromQColor(color);
    // An active colour well takes the colour in place of the first responder.
    if (ColorWell* well = ColorWell::activeWell()) {
        well->takeColor(color_);
        return;
    }
    Application::shared().sendAction(QStringLiteral("changeColor:"), nullptr, Sender(static_cast<Responder*>(this)));
}

} // namespace kit
