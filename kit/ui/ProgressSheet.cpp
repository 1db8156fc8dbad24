/*
 * Shows the progress of some work as a dialog run as a sheet. The setters store the mode, maximum
 * and value, and applyValue() turns these into the bar's integer range. The Cancel button and
 * Escape both end in cancel(), which only calls the handler, so the sheet stays up until
 * endSheet().
 */
#include "kit/ui/ProgressSheet.h"

#include "kit/ui/Window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kit {

namespace {
// QProgressBar counts in int; fractions of the maximum are kept this finely.
constexpr int kBarSteps = 10000;
} // namespace

ProgressSheet::ProgressSheet(QWidget* parent) : QDialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(280);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    // Push buttons in a QDialog are auto-default, so Return could otherwise press Cancel.
    cancelButton_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    layout->addWidget(label_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    applyValue();
}

void ProgressSheet::setMessage(const QString& message)
{
    label_->setText(message);
    // An empty message hides the label so that it takes no room in the layout.
    label_->setVisible(!message.isEmpty());
}

QString ProgressSheet::message() const
{
    return label_->text();
}

void ProgressSheet::setCancelTitle(const QString& title)
{
    cancelButton_->setText(title);
}

bool ProgressSheet::isIndeterminate() const
{
    return indeterminate_;
}

void ProgressSheet::setIndeterminate(bool indeterminate)
{
    indeterminate_ = indeterminate;
    applyValue();
}

void ProgressSheet::setMaxValue(double maximum)
{
    // A negative or non-finite maximum becomes 0, for which applyValue() shows the busy bar.
    max_ = std::isfinite(maximum) ? std::max(0.0, maximum) : 0.0;
    indeterminate_ = false;
    applyValue();
}

void ProgressSheet::setDoubleValue(double value)
{
    // Clamped to the current maximum, so set that first: a 5 given while it is still 0 is stored
    // as 0.
    value_ = std::isfinite(value) ? std::clamp(value, 0.0, max_) : 0.0;
    applyValue();
}

void ProgressSheet::applyValue()
{
    if (indeterminate_ || max_ <= 0) {
        // Qt's busy bar.
        bar_->setRange(0, 0);
        return;
    }
    bar_->setRange(0, kBarSteps);
    // For example, 3 of 8 gives 0.375 and so step 3750. The return above keeps a zero maximum out
    // of the division.
    bar_->setValue(int(std::lround(value_ / max_ * kBarSteps)));
}

void ProgressSheet::cancel()
{
    if (cancel_)
        cancel_();
}

// QDialog::reject() is not called, since it would hide the dialog without going through
// endSheet().
void ProgressSheet::reject()
{
    // Escape cancels the work; the sheet is ended by whoever began it.
    cancel();
}

bool ProgressSheet::beginSheet(Window* window, SheetCompletion completion)
{
    return Sheet::beginSheet(this, window, std::move(completion));
}

bool ProgressSheet::beginSheet(QWidget* window, SheetCompletion completion)
{
    return Sheet::beginSheet(this, window, std::move(completion));
}

void ProgressSheet::endSheet(int returnCode)
{
    // Ending a sheet that was never begun, or has already ended, does nothing.
    if (Sheet::isSheet(this))
        Sheet::endSheet(this, returnCode);
}

} // namespace kit
