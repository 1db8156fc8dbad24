/*
 * Runs a sheet that edits two insets as millimetre text and hands them back in points. Each
 * change, typed or from the pop-up, ends in textChanged(), which parses both fields, selects the
 * matching preset and enables OK. The receiving view is held only while the sheet is up:
 * doOtherHoleSizeInView() sets it and sheetDidEnd() clears it after delivering the result.
 */
#include "canvas/QBOtherHoleSizePanel.h"

#include "canvas/QBEditFunctionView.h"
#include "common/QBLocalizedString.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/Sheet.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

// Both arrays are indexed by preset tag minus one, in the order of kPresetTitleKeys; the three
// must stay in step.
const float QBOtherHoleSizePanelInnerInset[3] = {23.99f, 17.64f, 16.39f};
const float QBOtherHoleSizePanelOuterInset[3] = {22.76f, 22.76f, 0.56f};

namespace {

const char* const kPresetTitleKeys[3] = {"LightScribe Title Label", "LightScribe Content Label",
                                         "LightScribe Full Label"};

// Hundredths, as the presets are written.
float hundredths(float v)
{
    // Adding half a hundredth before truncating rounds non-negative values: 17.638 becomes 1764.3,
    // then 1764, then 17.64.
    return std::trunc((v + 0.005f) * 100.0f) / 100.0f;
}

QString millimetreText(float v)
{
    // QString::number writes a decimal point whatever the locale, so readMillimetres() must accept
    // that form too.
    return QString::number(double(v), 'f', 2);
}

} // namespace

QBOtherHoleSizePanel::QBOtherHoleSizePanel(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QBLocalizedString(QStringLiteral("Other Hole Size")));
    auto* column = new QVBoxLayout(this);
    boundaryPopup_ = new kit::PopUpButton(false, this);
    // The panel's own item: sizes that match no preset.
    boundaryPopup_->addItemWithTitle(QBLocalizedString(QStringLiteral("Custom")));
    // Tag 0 is also what textChanged() selects when no preset matches.
    boundaryPopup_->lastItem()->setTag(0);
    for (int i = 0; i < 3; ++i) {
        boundaryPopup_->addItemWithTitle(QBLocalizedString(QString::fromLatin1(kPresetTitleKeys[i])));
        boundaryPopup_->lastItem()->setTag(i + 1);
    }
    connect(boundaryPopup_, &kit::PopUpButton::itemChosen, this,
            [this](int index) { boundaryPopUpChanged(boundaryPopup_->itemAtIndex(index)->tag()); });
    column->addWidget(boundaryPopup_);

    auto* form = new QFormLayout;
    innerTextField_ = new QLineEdit(this);
    outerTextField_ = new QLineEdit(this);
    form->addRow(QBLocalizedString(QStringLiteral("Inner margin (mm):")), innerTextField_);
    form->addRow(QBLocalizedString(QStringLiteral("Outer margin (mm):")), outerTextField_);
    column->addLayout(form);
    // textEdited fires for typing but not for setText(), so code that fills the fields has to call
    // textChanged() itself.
    for (QLineEdit* field : {innerTextField_, outerTextField_})
        connect(field, &QLineEdit::textEdited, this, [this] { textChanged(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new QPushButton(QBLocalizedString(QStringLiteral("Cancel")), this);
    okButton_ = new QPushButton(QBLocalizedString(QStringLiteral("OK")), this);
    okButton_->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(okButton_, &QPushButton::clicked, this, [this] { ok(); });
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton_);
    column->addLayout(buttons);
    hide();
}

void QBOtherHoleSizePanel::doOtherHoleSizeInView(QBEditFunctionView* view, float inside, float outside)
{
    // Set before the sheet begins, because sheetDidEnd() reads it; cleared again below if the
    // sheet can't start.
    sendResultTo_ = view;
    innerTextField_->setText(millimetreText(inside / kPointsPerMillimetre));
    outerTextField_->setText(millimetreText(outside / kPointsPerMillimetre));
    textChanged();
    if (!view || !kit::Sheet::beginSheet(this, view->window(), [this](int code) { sheetDidEnd(code); }))
        sendResultTo_ = nullptr;
}

// Leaves *value untouched on failure, so callers use it only after a true result. Empty text
// fails; 0 and 60 are both accepted.
bool QBOtherHoleSizePanel::readMillimetres(const QLineEdit* field, float* value)
{
    bool ok = false;
    const QString text = field->text().trimmed();
    // The user's locale is tried first, so a decimal comma works where it is customary; the second
    // attempt reads the plain point form.
    double v = QLocale().toDouble(text, &ok);
    if (!ok)
        v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0 || v > kMaximumInsetMillimetres)
        return false;
    *value = float(v);
    return true;
}

bool QBOtherHoleSizePanel::entriesAreValid() const
{
    float inner = 0, outer = 0;
    return readMillimetres(innerTextField_, &inner) && readMillimetres(outerTextField_, &outer);
}

// Custom (tag 0) leaves the fields alone. If they still hold a preset's numbers, textChanged()
// moves the selection straight back to that preset.
void QBOtherHoleSizePanel::boundaryPopUpChanged(int tag)
{
    if (tag >= 1 && tag <= 3) {
        innerTextField_->setText(millimetreText(QBOtherHoleSizePanelInnerInset[tag - 1]));
        outerTextField_->setText(millimetreText(QBOtherHoleSizePanelOuterInset[tag - 1]));
    }
    textChanged();
}

void QBOtherHoleSizePanel::textChanged()
{
    float inner = 0, outer = 0;
    const bool valid = readMillimetres(innerTextField_, &inner) && readMillimetres(outerTextField_, &outer);
    int k = 0;
    if (valid) {
        // Both insets must match, since the first two presets share the outer inset 22.76 and
        // differ only in the inner one. Comparing hundredths lets a size that came from points,
        // with its float error, still find its preset.
        for (int i = 0; i < 3; ++i) {
            if (hundredths(inner) == hundredths(QBOtherHoleSizePanelInnerInset[i])
                && hundredths(outer) == hundredths(QBOtherHoleSizePanelOuterInset[i]))
                k = i + 1;
        }
    }
    for (int i = 0; i < boundaryPopup_->numberOfItems(); ++i)
        boundaryPopup_->itemAtIndex(i)->setState(kit::OffState);
    // Invalid entries leave k at 0, so they show Custom with OK disabled.
    boundaryPopup_->selectItemWithTag(k);
    okButton_->setEnabled(valid);
}

int QBOtherHoleSizePanel::checkedPresetTag() const
{
    const auto item = boundaryPopup_->selectedItem();
    return item ? item->tag() : 0;
}

void QBOtherHoleSizePanel::ok()
{
    // Entries that are not millimetres of a usable size keep the sheet open.
    if (!entriesAreValid())
        return;
    // A nonzero code means accept; sheetDidEnd() then reads the fields again and converts them.
    kit::Sheet::endSheet(this, 1);
}

void QBOtherHoleSizePanel::cancel()
{
    kit::Sheet::endSheet(this, 0);
}

// Delivers the insets in points, so 10 mm arrives as 28.345. A cancel, or fields that can't be
// read, stores -1 in both results and doesn't call the view.
void QBOtherHoleSizePanel::sheetDidEnd(int returnCode)
{
    float inner = 0, outer = 0;
    if (returnCode != 0 && readMillimetres(innerTextField_, &inner) && readMillimetres(outerTextField_, &outer)) {
        innerHoleResult_ = inner * kPointsPerMillimetre;
        outerHoleResult_ = outer * kPointsPerMillimetre;
        if (sendResultTo_)
            sendResultTo_->setOtherHoleSize(innerHoleResult_, outerHoleResult_);
    } else {
        innerHoleResult_ = -1.0f;
        outerHoleResult_ = -1.0f;
    }
    sendResultTo_ = nullptr;
}
