/*
 * Shows what a chosen drive reports about itself while the slow drive calls run on workers. The
 * first show after construction or after OK starts a worker that fetches the drive names and
 * queues them to the main thread, which fills the popup and starts a read of the first drive. A
 * read takes the lock, blanks the fields on the main thread, asks the drive, then fills the fields
 * there. Closing by any route ends in ok(), which empties the widgets and arms the next show to
 * list the drives again.
 */
#include "plugins/directtodisc/QBLightScribeDiagnosticsPanel.h"

#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Sheet.h"
#include "plugins/directtodisc/QBLightScribe.h"
#include "printing/QBLightScribePrinting.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>

namespace {
QBLightScribeDiagnosticsPanel* gPanel = nullptr;
// No drive has been announced yet in this run of the application.
std::atomic<bool> gNotFoundDrivesBefore{true};
}

QBLightScribeDiagnosticsPanel::QBLightScribeDiagnosticsPanel()
{
    gPanel = this;
    setObjectName(QStringLiteral("QBLightScribeDiagnosticsPanel"));
    setWindowTitle(QBLightScribe::localized(QStringLiteral("Drive Diagnostics")));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    drivePopupButton_ = new QComboBox(this);
    drivePopupButton_->setObjectName(QStringLiteral("drivePopupButton"));
    manufacturerField_ = new QLabel(this);
    modelField_ = new QLabel(this);
    mediaVersionField_ = new QLabel(this);
    mediaVersionField_->setWordWrap(true);
    // Empty while a drive is read, filled after: the panel keeps one size
    // throughout, so that no resize of the shown window can move it.
    const int line = fontMetrics().height();
    for (QLabel* field : {manufacturerField_, modelField_})
        field->setMinimumHeight(line);
    // Two lines are reserved because this field wraps its text.
    mediaVersionField_->setMinimumHeight(2 * line);
    form->addRow(QBLightScribe::localized(QStringLiteral("Drive:")), drivePopupButton_);
    form->addRow(QBLightScribe::localized(QStringLiteral("Manufacturer:")), manufacturerField_);
    form->addRow(QBLightScribe::localized(QStringLiteral("Model:")), modelField_);
    form->addRow(QBLightScribe::localized(QStringLiteral("Media Version:")), mediaVersionField_);
    layout->addLayout(form);
    progressIndicator_ = new QProgressBar(this);
    // An equal minimum and maximum makes Qt show a moving busy bar, as a read has no measurable
    // progress.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setVisible(false);
    layout->addWidget(progressIndicator_);
    okButton_ = new QPushButton(QBLightScribe::localized(QStringLiteral("OK")), this);
    okButton_->setDefault(true);
    layout->addWidget(okButton_, 0, Qt::AlignRight);
    connect(okButton_, &QPushButton::clicked, this, [this] { ok(); });
    // Qt emits activated only for a user's choice, so filling the popup in code starts no read by
    // itself.
    connect(drivePopupButton_, QOverload<int>::of(&QComboBox::activated), this, [this](int) { changedDrive(); });
    setMinimumWidth(380);
}

QBLightScribeDiagnosticsPanel::~QBLightScribeDiagnosticsPanel()
{
    // The workers use this panel to the end.
    waitForWorkers(kWorkerWaitMs);
    // A newer panel may have registered itself since; its pointer must stay.
    if (gPanel == this)
        gPanel = nullptr;
}

void QBLightScribeDiagnosticsPanel::resetAnnouncementForTesting()
{
    gNotFoundDrivesBefore = true;
}

QBLightScribeDiagnosticsPanel* QBLightScribeDiagnosticsPanel::panel()
{
    return gPanel;
}

// Counts a call from the wrong thread but does not stop it.
void QBLightScribeDiagnosticsPanel::onMain()
{
    if (!kit::isMainThread())
        ++offMain_;
}

void QBLightScribeDiagnosticsPanel::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show that does not follow ok(), such as one after a plain hide, keeps the list and the
    // fields.
    if (!newlyDisplayed_)
        return;
    newlyDisplayed_ = false;
    drivePopupButton_->clear();
    workers_.start([this] { launchInitialization(); });
}

bool QBLightScribeDiagnosticsPanel::waitForWorkers(int timeoutMs)
{
    return workers_.waitForAll(timeoutMs);
}

void QBLightScribeDiagnosticsPanel::launchInitialization()
{
    QBLightScribe* ls = QBLightScribe::lightScribe();
    if (!ls)
        return;
    const QStringList names = ls->discPrinters();
    // Queued without waiting, so it may land after the panel has gone.
    QPointer<QBLightScribeDiagnosticsPanel> self(this);
    kit::performOnMainThread(
        [self, names] {
            if (!self)
                return;
            QBLightScribeDiagnosticsPanel* p = self.data();
            p->onMain();
            p->drivePopupButton_->addItems(names);
            // With no drive there is nothing to read, and the fields stay blank.
            if (names.isEmpty())
                return;
            p->drivePopupButton_->setCurrentIndex(0);
            // Setting the index in code does not emit activated, so the first read is started by
            // hand.
            p->changedDrive();
            // Announced once per run, on the main thread and into the
            // application's own centre.
            if (gNotFoundDrivesBefore.exchange(false))
                kit::NotificationCenter::defaultCenter().postNotification(
                    QString::fromLatin1(kLightScribeDriveConnected), nullptr);
        },
        false);
}

void QBLightScribeDiagnosticsPanel::changedDrive()
{
    // The name is taken here, on the main thread, and copied into the job; the worker must not
    // touch the popup.
    const QString name = drivePopupButton_->currentText();
    workers_.start([this, name] { computerOnDriveChange(name); });
}

void QBLightScribeDiagnosticsPanel::computerOnDriveChange(const QString& name)
{
    QBLightScribe* ls = QBLightScribe::lightScribe();
    if (!ls)
        return;
    // Held across both waits on the main thread, so code running there must not take this lock or
    // the two would wait for each other.
    std::lock_guard<std::mutex> lock(actionLock_);
    kit::performOnMainThread(
        [this] {
            waitForDrives();
            progressIndicator_->setVisible(true);
        },
        true);
    const QVariantMap attributes = ls->attributesOfDiscPrinter(name);
    kit::performOnMainThread(
        [this, attributes] {
            onMain();
            // A missing key yields an invalid QVariant and so an empty text.
            manufacturerField_->setText(attributes.value(QStringLiteral("vendor")).toString());
            modelField_->setText(attributes.value(QStringLiteral("product")).toString());
            mediaVersionField_->setText(attributes.value(QStringLiteral("media")).toString());
            progressIndicator_->setVisible(false);
            // A read that ends after the panel was closed asks nothing.
            if (isVisible()) {
                updateDialogMaybe();
            } else {
                // OK must be usable at the next opening, and the error of an unseen read must not
                // surface later.
                okButton_->setEnabled(true);
                if (QBLightScribe* facade = QBLightScribe::lightScribe())
                    facade->clearLastError();
            }
        },
        true);
    // Counted after the blocking call, so the fields are already filled when the number rises.
    ++readsDone_;
}

void QBLightScribeDiagnosticsPanel::clearFields()
{
    onMain();
    manufacturerField_->clear();
    mediaVersionField_->clear();
    modelField_->clear();
}

void QBLightScribeDiagnosticsPanel::waitForDrives()
{
    clearFields();
    okButton_->setEnabled(false);
}

void QBLightScribeDiagnosticsPanel::updateDialogMaybe()
{
    onMain();
    okButton_->setEnabled(true);
    QBLightScribe* ls = QBLightScribe::lightScribe();
    if (!ls)
        return;
    // An empty drive is a normal finding here and raises no dialog; another error may.
    if (ls->lastErrorRequiringNotification() == LS_E_NO_MEDIA)
        ls->clearLastError();
    else
        ls->dialogPotentialForUpdate(this, [] {}, [] {});
}

void QBLightScribeDiagnosticsPanel::closeEvent(QCloseEvent* event)
{
    // Ignoring the event leaves the closing to endSheet, so the sheet ends with a result code.
    event->ignore();
    ok();
}

void QBLightScribeDiagnosticsPanel::ok()
{
    // Set before the sheet ends, so that the next show starts a new drive listing.
    newlyDisplayed_ = true;
    drivePopupButton_->clear();
    clearFields();
    kit::Sheet::endSheet(this, 1);
}
