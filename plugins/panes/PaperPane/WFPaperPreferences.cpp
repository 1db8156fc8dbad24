/*
 * Edits one number, the print bleed, in a combo box that offers common values but also takes typed
 * ones. updatePrefs shows the stored value; didUnselect sorts the text into empty, accepted or
 * refused, and in the first and last case puts the stored value back. The view must have been made
 * before either runs.
 */
#include "plugins/panes/PaperPane/WFPaperPreferences.h"

#include "common/QBLocalizedString.h"
#include "common/WFQuillmarkPrefs.h"
#include "plugins/panes/common/WFPaneSettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <limits>

namespace {

// The bleeds offered, in millimetres.
constexpr const char* kChoices[] = {"0", "1", "1.5", "2", "3", "4", "5"};
constexpr char kLabelKey[] = "PaperPaneBleed";
constexpr char kUnitKey[] = "PaperPaneMillimetres";
constexpr char kExplanationKey[] = "PaperPaneBleedExplanation";
constexpr char kRefusedKey[] = "PaperPaneBleedRefused";

} // namespace

QWidget* WFPaperPreferences::makeMainView()
{
    auto* view = new QWidget;
    auto* outer = new QVBoxLayout(view);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QBLocalizedString(QLatin1String(kLabelKey))));
    bleedBox_ = new QComboBox;
    bleedBox_->setObjectName(QStringLiteral("bleedBox"));
    // Editable, so a bleed such as 2.5 can be typed although it is not in the list. NoInsert keeps
    // typed text, even a refused entry, from being added to the choices when Return is pressed.
    bleedBox_->setEditable(true);
    bleedBox_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* choice : kChoices)
        bleedBox_->addItem(QLatin1String(choice));
    bleedBox_->setMinimumWidth(90);
    row->addWidget(bleedBox_);
    row->addWidget(new QLabel(QBLocalizedString(QLatin1String(kUnitKey))));
    row->addStretch();
    outer->addLayout(row);
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("bleedMessage"));
    message_->setStyleSheet(QStringLiteral("color: #b00020;"));
    message_->hide();
    outer->addWidget(message_);
    auto* explanation = new QLabel(QBLocalizedString(QLatin1String(kExplanationKey)));
    explanation->setWordWrap(true);
    outer->addWidget(explanation);
    outer->addStretch();
    view->setMinimumWidth(420);
    return view;
}

void WFPaperPreferences::mainViewDidLoad()
{
    updatePrefs();
}

void WFPaperPreferences::updatePrefs()
{
    WFPaneSettings settings;
    // Sets the edit text rather than choosing an item, since the stored bleed need not be one of
    // the choices.
    bleedBox_->setEditText(WFPaneNumberText(settings.floatForKey(WFQuillmarkPrefsPrintBleed)));
    message_->hide();
}

void WFPaperPreferences::didSelect()
{
    if (!WFPaneIsInMainWindow(mainView()))
        return;
    bleedBox_->setFocus();
    // Whatever was typed but not stored is replaced, and an earlier message disappears.
    updatePrefs();
}

void WFPaperPreferences::didUnselect()
{
    WFPaneSettings settings;
    const QString text = bleedBox_->currentText();
    const std::optional<double> value = WFPaneNumber(text);
    // Tested before the number, because an empty text would otherwise end in the refusal branch
    // and show the message. Text made of blanks alone counts as empty.
    if (text.trimmed().isEmpty()) {
        // Nothing typed: the stored bleed stays, and is shown again.
        bleedBox_->setEditText(WFPaneNumberText(settings.floatForKey(WFQuillmarkPrefsPrintBleed)));
        // Zero is accepted, unlike in the Edit pane, and means no bleed. The upper bound keeps the
        // cast to float in range, so a value of 1e39 is refused, as is -1.
        message_->hide();
    } else if (value && *value >= 0 && *value <= std::numeric_limits<float>::max()) {
        settings.setFloat(float(*value), WFQuillmarkPrefsPrintBleed);
        message_->hide();
    } else {
        // Never stored as 0 by accident.
        bleedBox_->setEditText(WFPaneNumberText(settings.floatForKey(WFQuillmarkPrefsPrintBleed)));
        message_->setText(QBLocalizedString(QLatin1String(kRefusedKey)));
        message_->show();
    }
    // Reached from all three branches, so the notification name is passed on even when the entry
    // was empty or refused and the stored bleed did not change.
    settings.finishWrite(WFPrintPaperViewBleedDidChange, this);
}
