/*
 * Builds the pane's widgets, fills them from the stored settings and writes the check box and
 * interval back when the pane is left. The check itself runs elsewhere: the button posts a
 * notification, and an observer registered in mainViewDidLoad brings the outcome back to the two
 * status labels. That observer and updatePrefs both go through updateStatusResult, so a live
 * result and a stored one are shown alike. The widgets are created in makeMainView, and
 * mainViewDidLoad, updatePrefs and didUnselect use them without a null check, so the view has to
 * exist first.
 */
#include "plugins/panes/UpdatePane/WFUpdatePreferences.h"

#include "common/QBLocalizedString.h"
#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/NotificationCenter.h"
#include "plugins/panes/common/WFPaneSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr char kProductWord[] = "quillmark";
constexpr char kBundleNameKey[] = "CFBundleName";
constexpr char kHeadingKey[] = "UpdatePaneHeading";
constexpr char kCheckBoxKey[] = "UpdatePaneCheckAutomatically";
constexpr char kCheckNowKey[] = "UpdatePaneCheckNow";
constexpr char kStatusLabelKey[] = "UpdatePaneStatus";
constexpr char kNeverChecked[] = "Never Checked";
constexpr char kLastCheck[] = "Last check: %@";
constexpr char kUsingLatest[] = "Using latest version";
constexpr char kNewerAvailable[] = "Newer version available";
constexpr char kUnableToDetermine[] = "Unable to determine latest version";
constexpr char kResultKey[] = "result";
constexpr char kTimeKey[] = "time";

struct Frequency {
    const char* labelKey;
    int days; // the item's tag
};
// The day count is the link between an item and the stored setting: updatePrefs finds the item by
// it and didUnselect stores it. Changing a number here leaves users who stored the old one with no
// item selected.
constexpr Frequency kFrequencies[] = {
    {"UpdatePaneDaily", 1},
    {"UpdatePaneWeekly", 7},
    {"UpdatePaneMonthly", 30},
};

// The pane's texts are the application's string table, as they stand.
QString text(const char* key)
{
    return kit::Bundle::mainBundle()->localizedString(QLatin1String(key));
}

} // namespace

// The observer's lambda holds this, so it must be gone before the object is. A pane whose view
// never loaded registered nothing and has nothing to remove.
WFUpdatePreferences::~WFUpdatePreferences()
{
    if (observing_)
        kit::NotificationCenter::defaultCenter().removeObserver(this);
}

QWidget* WFUpdatePreferences::makeMainView()
{
    auto* view = new QWidget;
    auto* outer = new QVBoxLayout(view);
    heading_ = new QLabel(text(kHeadingKey));
    heading_->setObjectName(QStringLiteral("heading"));
    heading_->setWordWrap(true);
    outer->addWidget(heading_);

    auto* checkRow = new QHBoxLayout;
    checkForUpdates_ = new QCheckBox(QBLocalizedString(QLatin1String(kCheckBoxKey)));
    checkForUpdates_->setObjectName(QStringLiteral("checkForUpdates"));
    // With the view as context, the connection ends when the view is destroyed.
    QObject::connect(checkForUpdates_, &QCheckBox::toggled, view, [this] { checkForUpdatesToggled(); });
    checkRow->addWidget(checkForUpdates_);
    checkUpdateFrequency_ = new QComboBox;
    checkUpdateFrequency_->setObjectName(QStringLiteral("checkUpdateFrequency"));
    for (const Frequency& f : kFrequencies)
        checkUpdateFrequency_->addItem(QBLocalizedString(QLatin1String(f.labelKey)), f.days);
    checkRow->addWidget(checkUpdateFrequency_);
    checkRow->addStretch();
    outer->addLayout(checkRow);

    auto* statusRow = new QHBoxLayout;
    auto* statusColumn = new QVBoxLayout;
    lastCheckStatus_ = new QLabel;
    lastCheckStatus_->setObjectName(QStringLiteral("lastCheckStatus"));
    lastCheckTime_ = new QLabel;
    lastCheckTime_->setObjectName(QStringLiteral("lastCheckTime"));
    statusColumn->addWidget(lastCheckStatus_);
    statusColumn->addWidget(lastCheckTime_);
    statusRow->addLayout(statusColumn);
    statusRow->addStretch();
    checkNowButton_ = new QPushButton(QBLocalizedString(QLatin1String(kCheckNowKey)));
    checkNowButton_->setObjectName(QStringLiteral("checkNow"));
    QObject::connect(checkNowButton_, &QPushButton::clicked, view, [this] { checkNow(); });
    statusRow->addWidget(checkNowButton_, 0, Qt::AlignTop);
    outer->addLayout(statusRow);
    outer->addStretch();
    view->setMinimumWidth(420);
    return view;
}

// The match is case-sensitive. With the bundle name "Foo", "Update quillmark" becomes "Update
// Foo", while "quillmark Pro" returns the heading untouched; without that test a heading already
// reading "quillmark Pro" would become "quillmark Pro Pro". An empty name also leaves the heading
// alone.
QString WFUpdatePreferences::adaptedHeading(const QString& heading, const QString& bundleName)
{
    if (bundleName.isEmpty() || bundleName.startsWith(QLatin1String(kProductWord), Qt::CaseSensitive))
        return heading;
    QString adapted = heading;
    return adapted.replace(QLatin1String(kProductWord), bundleName, Qt::CaseSensitive);
}

void WFUpdatePreferences::mainViewDidLoad()
{
    // From now on, for the life of the application: a check that ends
    // while the pane is hidden still updates its fields.
    kit::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const kit::Notification& n) {
            updateStatusResult(n.userInfo.value(QLatin1String(kResultKey)), n.userInfo.value(QLatin1String(kTimeKey)));
        },
        QLatin1String(WFPollwiseControllerUpdateStatusNotification));
    observing_ = true;
    const QVariant name = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(QLatin1String(kBundleNameKey));
    // A bundle name that is not a string is passed as empty, which keeps the heading as it is.
    heading_->setText(adaptedHeading(heading_->text(), name.typeId() == QMetaType::QString ? name.toString() : QString()));
    updatePrefs();
}

void WFUpdatePreferences::updatePrefs()
{
    WFPaneSettings settings;
    const bool on = settings.boolForKey(WFQuillmarkPrefsCheckForUpdates);
    checkForUpdates_->setChecked(on);
    // No item for the stored tag: nothing selected.
    checkUpdateFrequency_->setCurrentIndex(
        checkUpdateFrequency_->findData(int(settings.integerForKey(WFQuillmarkPrefsCheckFrequency))));
    // Set here as well as in checkForUpdatesToggled, because setChecked emits toggled only when
    // the state changes: a new, unchecked box given false would otherwise leave the list enabled.
    checkUpdateFrequency_->setEnabled(on);
    updateStatusResult(settings.objectForKey(WFPollwiseControllerLastStatusPreference),
                       settings.objectForKey(WFPollwiseControllerLastUpdatePreference));
}

// Code 0 means up to date, 5 means a newer version exists, and other codes are shown as
// undetermined. If the table returns the keys unchanged, code 5 gives "Last check: Newer version
// available". Both labels are rewritten on each call, so no old time stays beside a new status.
void WFUpdatePreferences::updateStatusResult(const QVariant& result, const QVariant& time)
{
    QString status;
    if (!result.isValid()) {
        status = text(kNeverChecked);
    } else {
        const qint64 code = result.toLongLong();
        const char* outcome = code == 0 ? kUsingLatest : code == 5 ? kNewerAvailable : kUnableToDetermine;
        status = text(kLastCheck);
        // Only the first placeholder is filled; a translation without one is shown as it stands,
        // without the outcome.
        const qsizetype at = status.indexOf(QLatin1String("%@"));
        if (at >= 0)
            status.replace(at, 2, text(outcome));
    }
    QString when;
    // Anything but a valid date and time leaves the time label empty.
    if (time.typeId() == QMetaType::QDateTime && time.toDateTime().isValid())
        when = QLocale().toString(time.toDateTime().toLocalTime(), QLocale::LongFormat);
    lastCheckStatus_->setText(status);
    lastCheckTime_->setText(when);
}

void WFUpdatePreferences::didSelect()
{
    // No field takes the focus here.
    if (WFPaneIsInMainWindow(mainView()))
        updatePrefs();
}

// Edits to the check box and the interval live only in the widgets until this point. No
// notification name is passed to finishWrite, so the write is not announced.
void WFUpdatePreferences::didUnselect()
{
    WFPaneSettings settings;
    settings.setBool(checkForUpdates_->isChecked(), WFQuillmarkPrefsCheckForUpdates);
    // No item selected (a stored tag no item has): nothing is stored, and
    // the checker keeps its own default.
    if (checkUpdateFrequency_->currentIndex() >= 0)
        settings.setInteger(checkUpdateFrequency_->currentData().toInt(), WFQuillmarkPrefsCheckFrequency);
    settings.finishWrite();
}

// Returns without a result of its own; the outcome reaches the labels through the observer. The
// sender is passed untyped as the button's QWidget address, so a receiver must treat it as a
// QWidget pointer.
void WFUpdatePreferences::checkNow()
{
    kit::NotificationCenter::defaultCenter().postNotification(QLatin1String(WFPollwiseControllerDoUpdateNotification),
                                                              static_cast<QWidget*>(checkNowButton_));
}

void WFUpdatePreferences::checkForUpdatesToggled()
{
    checkUpdateFrequency_->setEnabled(checkForUpdates_->isChecked());
}
