/*
 * Fills two check boxes and two name fields from the settings, and writes them back when the pane
 * is left. updatePrefs loads the controls and remembers both lists as they were stored;
 * didUnselect splits the fields into names, saves everything, then compares with the remembered
 * lists to decide what to announce. A change notification, which may arrive on another thread,
 * runs updatePrefs again and replaces both the shown text and the remembered lists. didUnselect
 * uses the controls directly, so the view must have been made before it runs.
 */
#include "plugins/panes/DotMacPane/WFDotMacPreferences.h"

#include "common/QBLocalizedString.h"
#include "common/WFQuillmarkPrefs.h"
#include "kit/dotmac/AccountDialog.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "plugins/panes/common/WFPaneSettings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Keeps "no list stored" apart from "an empty list stored": an invalid or differently typed value
// gives nullopt, while an empty list gives an empty QStringList. didUnselect relies on the
// difference when it decides whether an old list can be reported.
std::optional<QStringList> listFrom(const QVariant& value)
{
    // The type is checked first because toList() answers an empty list for a value it cannot
    // convert, which would look like a stored empty list.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    QStringList names;
    for (const QVariant& v : value.toList())
        names.append(v.toString());
    return names;
}

} // namespace

WFDotMacPreferences::~WFDotMacPreferences()
{
    // The observer's callback captures this, so it has to be removed before the pane goes. A pane
    // that was never initialised has registered nothing, and the flag skips the removal.
    if (observing_)
        kit::NotificationCenter::defaultCenter().removeObserver(this);
}

void WFDotMacPreferences::initWithBundle(std::shared_ptr<kit::Bundle> bundle)
{
    PreferencePane::initWithBundle(std::move(bundle));
    WFQuillmarkPrefsSetupDefaults();
    observing_ = true;
    kit::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const kit::Notification&) {
            // May come from a worker: the controls change on the main thread.
            if (kit::isMainThread()) {
                // The notification can come before the view is made; there are then no controls to
                // refresh, and mainViewDidLoad loads them later.
                if (mainView())
                    updatePrefs();
                return;
            }
            // The QPointer becomes null if the view is deleted before the main thread gets to the
            // queued call, and the refresh is then dropped.
            QPointer<QWidget> view = mainView();
            kit::performOnMainThread([this, view] {
                if (view)
                    updatePrefs();
            }, false);
        },
        QLatin1String(WFDotMacPreferencesDidChange));
}

QWidget* WFDotMacPreferences::makeMainView()
{
    auto* view = new QWidget;
    auto* outer = new QVBoxLayout(view);
    shareTemplatesButton_ = new QCheckBox(QBLocalizedString(QStringLiteral("DotMacPanePublish")));
    shareTemplatesButton_->setObjectName(QStringLiteral("shareTemplatesButton"));
    // The connection listens to clicked, which setChecked does not emit, so updatePrefs can set
    // the box without announcing a change. With view as the context object, the connection ends
    // when the view is deleted.
    QObject::connect(shareTemplatesButton_, &QCheckBox::clicked, view, [this] { buttonToggled(shareTemplatesButton_); });
    outer->addWidget(shareTemplatesButton_);
    auto* form1 = new QFormLayout;
    subscribers_ = new QLineEdit;
    subscribers_->setObjectName(QStringLiteral("subscribers"));
    form1->addRow(QBLocalizedString(QStringLiteral("DotMacPaneSubscribers")), subscribers_);
    outer->addLayout(form1);
    accessTemplatesButton_ = new QCheckBox(QBLocalizedString(QStringLiteral("DotMacPaneReceive")));
    accessTemplatesButton_->setObjectName(QStringLiteral("accessTemplatesButton"));
    QObject::connect(accessTemplatesButton_, &QCheckBox::clicked, view,
                     [this] { buttonToggled(accessTemplatesButton_); });
    outer->addWidget(accessTemplatesButton_);
    auto* form2 = new QFormLayout;
    publishers_ = new QLineEdit;
    publishers_->setObjectName(QStringLiteral("publishers"));
    form2->addRow(QBLocalizedString(QStringLiteral("DotMacPanePublishers")), publishers_);
    outer->addLayout(form2);
    accountButton_ = new QPushButton(QBLocalizedString(QStringLiteral("DotMacPaneAccount")));
    accountButton_->setObjectName(QStringLiteral("accountButton"));
    QObject::connect(accountButton_, &QPushButton::clicked, view, [view] { kit::dotmac::AccountDialog::run(view); });
    outer->addWidget(accountButton_, 0, Qt::AlignLeft);
    outer->addStretch();
    view->setMinimumWidth(480);
    return view;
}

void WFDotMacPreferences::mainViewDidLoad()
{
    updatePrefs();
}

void WFDotMacPreferences::updatePrefs()
{
    WFPaneSettings settings;
    // Both lists are remembered even when there are no controls yet, because they are the baseline
    // didUnselect compares with. Calling this while the user is typing replaces the unsaved text.
    lastSubscribers_ = listFrom(settings.objectForKey(WFQuillmarkPrefsDotMacSubscribers));
    lastPublishers_ = listFrom(settings.objectForKey(WFQuillmarkPrefsDotMacPublishers));
    if (!shareTemplatesButton_)
        return;
    shareTemplatesButton_->setChecked(settings.boolForKey(WFQuillmarkPrefsDotMacShare));
    // A missing list and an empty one both show as an empty field; a list of "ann" and "bob" shows
    // as "ann, bob". The blank after the comma is trimmed again by commaDelimitedItemsFrom.
    subscribers_->setText(lastSubscribers_ ? lastSubscribers_->join(QStringLiteral(", ")) : QString());
    accessTemplatesButton_->setChecked(settings.boolForKey(WFQuillmarkPrefsDotMacReceive));
    publishers_->setText(lastPublishers_ ? lastPublishers_->join(QStringLiteral(", ")) : QString());
}

void WFDotMacPreferences::didSelect()
{
    if (!WFPaneIsInMainWindow(mainView()))
        return;
    subscribers_->setFocus();
    updatePrefs();
}

// Empty parts are kept, so " ann, bob lee ,,cy" gives "ann", "bob lee", "" and "cy", and an empty
// text gives a list with one empty name. Blanks inside a name stay.
QStringList WFDotMacPreferences::commaDelimitedItemsFrom(const QString& text)
{
    QStringList items;
    for (const QString& part : text.split(QLatin1Char(','))) {
        qsizetype begin = 0, end = part.size();
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        // The begin < end test stops a part made of blanks alone from running past its end; begin
        // then meets end and the name is empty.
        while (begin < end && blank(part.at(begin)))
            ++begin;
        while (end > begin && blank(part.at(end - 1)))
            --end;
        items.append(part.mid(begin, end - begin));
    }
    return items;
}

// Announces the new state without storing it; the setting itself is written in didUnselect. A
// sender that is neither box is ignored.
void WFDotMacPreferences::buttonToggled(QCheckBox* sender)
{
    auto& center = kit::NotificationCenter::defaultCenter();
    if (sender == shareTemplatesButton_)
        center.postNotification(QLatin1String(WFQuillmarkPrefsDotMacPublishToggled), nullptr,
                                {{QStringLiteral("publish"), sender->isChecked()}});
    else if (sender == accessTemplatesButton_)
        center.postNotification(QLatin1String(WFQuillmarkPrefsDotMacSubscribeToggled), nullptr,
                                {{QStringLiteral("subscribe"), sender->isChecked()}});
}

void WFDotMacPreferences::didUnselect()
{
    const QStringList s = commaDelimitedItemsFrom(subscribers_->text());
    const QStringList p = commaDelimitedItemsFrom(publishers_->text());
    WFPaneSettings settings;
    settings.setBool(shareTemplatesButton_->isChecked(), WFQuillmarkPrefsDotMacShare);
    settings.setObject(s, WFQuillmarkPrefsDotMacSubscribers);
    settings.setBool(accessTemplatesButton_->isChecked(), WFQuillmarkPrefsDotMacReceive);
    settings.setObject(p, WFQuillmarkPrefsDotMacPublishers);
    // The write is finished before the list announcements below are posted.
    settings.finishWrite();
    auto& center = kit::NotificationCenter::defaultCenter();
    // With no list stored before, the new one is announced even if it is empty, and the "old
    // subscribers" entry is left out. Otherwise the comparison covers order as well: "a, b"
    // changed to "b, a" counts as a change.
    if (!lastSubscribers_ || *lastSubscribers_ != s) {
        QVariantMap info{{QStringLiteral("new subscribers"), s}};
        if (lastSubscribers_)
            info.insert(QStringLiteral("old subscribers"), *lastSubscribers_);
        // The old list must already be in info here, since this overwrites it. Moving the baseline
        // forward keeps a second didUnselect with the same text from announcing again.
        lastSubscribers_ = s;
        center.postNotification(QLatin1String(WFQuillmarkPrefsDotMacSubscribersChanged), nullptr, info);
        kit::log(QStringLiteral("new subscribers"));
    }
    if (!lastPublishers_ || *lastPublishers_ != p) {
        QVariantMap info{{QStringLiteral("new publishers"), p}};
        if (lastPublishers_)
            info.insert(QStringLiteral("old publishers"), *lastPublishers_);
        lastPublishers_ = p;
        center.postNotification(QLatin1String(WFQuillmarkPrefsDotMacPublishersChanged), nullptr, info);
        kit::log(QStringLiteral("new publishers"));
    }
}
