/*
 * Edits three positive numbers, each held in a Field that ties a settings key to its line edit and
 * its message label. makeMainView builds one row per Field, updatePrefs fills the rows from the
 * settings, and didUnselect checks and stores each row on its own, so one refused entry does not
 * stop the others from being saved. The view has to exist before updatePrefs or didUnselect runs,
 * as both use the controls without a check.
 */
#include "plugins/panes/EditPane/WFEditPreferences.h"

#include "common/QBLocalizedString.h"
#include "common/WFQuillmarkPrefs.h"
#include "plugins/panes/common/WFPaneSettings.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <limits>

namespace {

// Matched by index with kUnitKeys and with fields_ in the header; a new field needs an entry in
// all three and a higher loop bound in makeMainView.
constexpr const char* kLabelKeys[] = {"EditPaneKeyboardIncrement", "EditPaneConstrainAngle", "EditPaneGridlineEvery"};
constexpr const char* kUnitKeys[] = {"EditPanePoints", "EditPaneDegrees", "EditPanePoints"};
constexpr char kRefusedKey[] = "EditPaneValueRefused";

} // namespace

void WFEditPreferences::initWithBundle(std::shared_ptr<kit::Bundle> bundle)
{
    PreferencePane::initWithBundle(std::move(bundle));
    WFQuillmarkPrefsSetupDefaults();
}

QWidget* WFEditPreferences::makeMainView()
{
    auto* view = new QWidget;
    auto* outer = new QVBoxLayout(view);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    for (int i = 0; i < 3; ++i) {
        Field& f = fields_[i];
        f.edit = new QLineEdit;
        // The object names derive from the settings key, for example "keyboardIncrement" for the
        // edit and "keyboardIncrementMessage" for its label.
        f.edit->setObjectName(QLatin1String(f.key));
        f.edit->setMaximumWidth(100);
        f.message = new QLabel;
        f.message->setObjectName(QLatin1String(f.key) + QLatin1String("Message"));
        f.message->setStyleSheet(QStringLiteral("color: #b00020;"));
        f.message->hide();
        auto* row = new QWidget;
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(2);
        auto* line = new QHBoxLayout;
        line->addWidget(f.edit);
        line->addWidget(new QLabel(QBLocalizedString(QLatin1String(kUnitKeys[i]))));
        line->addStretch();
        rowLayout->addLayout(line);
        rowLayout->addWidget(f.message);
        form->addRow(QBLocalizedString(QLatin1String(kLabelKeys[i])), row);
    }
    outer->addLayout(form);
    outer->addStretch();
    view->setMinimumWidth(420);
    return view;
}

void WFEditPreferences::mainViewDidLoad()
{
    updatePrefs();
}

void WFEditPreferences::updatePrefs()
{
    WFPaneSettings settings;
    for (Field& f : fields_) {
        f.edit->setText(WFPaneNumberText(settings.floatForKey(f.key)));
        f.message->hide();
    }
}

void WFEditPreferences::didSelect()
{
    if (!WFPaneIsInMainWindow(mainView()))
        return;
    fields_[0].edit->setFocus();
    // Reloading drops text that was not stored and hides messages left from the last visit.
    updatePrefs();
}

void WFEditPreferences::didUnselect()
{
    WFPaneSettings settings;
    for (Field& f : fields_) {
        const std::optional<double> value = WFPaneNumber(f.edit->text());
        // A step or spacing of 0 or less, or no number at all, would make
        // the canvas divide by zero or loop without end.
        if (value && *value > 0 && *value <= std::numeric_limits<float>::max()) {
            // The upper bound tested above keeps this cast within float's range: a value of 1e39
            // is refused, 0.5 is stored. NaN fails the comparisons and is refused too.
            settings.setFloat(float(*value), f.key);
            f.message->hide();
        } else {
            // The settings still hold the earlier value for this key, because the refused one was
            // never set.
            f.edit->setText(WFPaneNumberText(settings.floatForKey(f.key)));
            f.message->setText(QBLocalizedString(QLatin1String(kRefusedKey)));
            f.message->show();
        }
    }
    settings.finishWrite();
}
