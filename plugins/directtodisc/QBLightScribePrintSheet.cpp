/*
 * Previews and burns a disc label from the first page of a PDF. Showing the sheet lists the drives
 * on a worker and then starts a preview; choosing a drive or contrast starts another, and Print
 * starts a burn. Both runs hold one lock, copy their settings from the widgets on the main thread,
 * open the drive, turn the page into a bitmap and hand it to the library. Results and dialogs go
 * back to the main thread. During a burn the library calls free functions that find the sheet
 * through a global pointer and poll its cancel flag.
 */
#include "plugins/directtodisc/QBLightScribePrintSheet.h"

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/SleepInhibitor.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/ui/Alert.h"
#include "kit/ui/SavePanel.h"
#include "kit/ui/Sheet.h"
#include "plugins/directtodisc/LSLibrary.h"
#include "plugins/directtodisc/QBLightScribe.h"
#include "printing/WFExportController.h"

#include <poppler-qt6.h>

#include <QBuffer>
#include <QPointer>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The callbacks receive only numbers and no context pointer, so they reach the sheet through this.
QBLightScribePrintSheet* gSheet = nullptr;
// The error for which the update dialog was last offered.
std::atomic<int> gLastUpdateDialogError{LS_OK};
// Seconds, from the library's estimate.
std::atomic<long> gTotalTimeToBurn{0};

// Compared with the label name in labelModeFor; a name that differs in any character gets mode 0.
constexpr char kTitleLabel[] = "LightScribe Title Label";
constexpr char kContentLabel[] = "LightScribe Content Label";
constexpr char kPreviewFileName[] = "quillmark_LS_preview.XXXXXX";
// A preview of the image view's size is far below this.
constexpr qint64 kMaxPreviewBytes = 64 << 20;

QString L(const char* key)
{
    return QBLightScribe::localized(QString::fromLatin1(key));
}

// Fills a format's values in order: numbered (%1, %2, ...) as the table
// writes them, else %d and %@ as they come.
QString fillFormat(QString format, const QStringList& values)
{
    if (format.contains(QLatin1String("%1"))) {
        for (const QString& v : values)
            format = format.arg(v);
        return format;
    }
    // Search position, moved past each inserted value so that a %d or %@ inside a value is not
    // taken for a marker.
    int at = 0;
    for (const QString& v : values) {
        const int d = format.indexOf(QLatin1String("%d"), at);
        const int o = format.indexOf(QLatin1String("%@"), at);
        // Takes whichever marker comes first; -1 means that kind is absent, so the other one is
        // used.
        int pos = d < 0 ? o : (o < 0 ? d : std::min(d, o));
        if (pos < 0)
            break;
        format.replace(pos, 2, v);
        at = pos + int(v.size());
    }
    return format;
}

// Passes minutes, an optional padding zero and seconds as three values: 125 gives "2", "0", "5"
// and 75 gives "1", "", "15". Negative times count as 0.
QString burningText(long seconds)
{
    const long r = std::max(0L, seconds);
    return fillFormat(L("BurningFormat"), {QString::number(r / 60), r % 60 <= 9 ? QStringLiteral("0") : QString(),
                                           QString::number(r % 60)});
}

// ---- the library's callbacks, called on the burn worker

int QBLSAbortLabel()
{
    // The library polls this during a burn; 1 asks it to stop.
    return gSheet && gSheet->cancelBurning() ? 1 : 0;
}

void QBLSReportPrepareProgress(long current, long final)
{
    if (gSheet)
        gSheet->reportProgress(current, final, true);
}

void QBLSReportLabelProgress(long current, long final)
{
    if (gSheet) {
        gSheet->reportProgress(current, final, false);
        gSheet->reportTimeLeft(current, final);
    }
}

void QBLSReportFinished(int)
{
    if (gSheet)
        gSheet->reportFinished();
}

int QBLSReportLabelTimeEstimate(long seconds)
{
    if (gSheet)
        gSheet->reportEstimate(seconds);
    return 0;
}

// Has static storage, so the pointer given to a print session stays valid for the whole burn.
const LS_PrintCallbacks kCallbacks{QBLSAbortLabel, QBLSReportPrepareProgress, QBLSReportLabelProgress,
                                   QBLSReportFinished, QBLSReportLabelTimeEstimate};

// Reads four bytes as a little-endian number, so 36 00 00 00 in hex gives 54. There is no bounds
// check: the caller must ensure that at + 4 is within the data.
quint32 u32(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Returns after fn has run, which is why the runs may pass lambdas that capture their locals by
// reference.
void main(std::function<void()> fn)
{
    kit::performOnMainThread(std::move(fn), true);
}

// Returns at once, so fn must capture by value: the caller's locals may be gone when it runs.
void later(std::function<void()> fn)
{
    kit::performOnMainThread(std::move(fn), false);
}

} // namespace

QBLightScribePrintSheet::QBLightScribePrintSheet()
{
    gSheet = this;
    setObjectName(QStringLiteral("QBLightScribePrintSheet"));
    setWindowTitle(L("Print Label"));
    auto* layout = new QVBoxLayout(this);
    imageView_ = new QLabel(this);
    imageView_->setFixedSize(240, 240);
    imageView_->setAlignment(Qt::AlignCenter);
    imageView_->setObjectName(QStringLiteral("imageView"));
    layout->addWidget(imageView_, 0, Qt::AlignHCenter);
    previewTextField_ = new QLabel(this);
    previewTextField_->setAlignment(Qt::AlignCenter);
    layout->addWidget(previewTextField_);
    auto* grid = new QGridLayout;
    drivePopupButton_ = new QComboBox(this);
    drivePopupButton_->setObjectName(QStringLiteral("drivePopupButton"));
    contrastPopupButton_ = new QComboBox(this);
    contrastPopupButton_->setObjectName(QStringLiteral("contrastPopupButton"));
    // The order is fixed by printQualityForIndex, which maps the positions to quality values.
    contrastPopupButton_->addItems({L("Best"), L("Normal"), L("Draft")});
    contrastPopupButton_->setCurrentIndex(1);
    grid->addWidget(new QLabel(L("Drive:"), this), 0, 0);
    grid->addWidget(drivePopupButton_, 0, 1);
    grid->addWidget(new QLabel(L("Contrast:"), this), 1, 0);
    grid->addWidget(contrastPopupButton_, 1, 1);
    layout->addLayout(grid);
    statusTextField_ = new QLabel(this);
    statusTextField_->setObjectName(QStringLiteral("statusTextField"));
    layout->addWidget(statusTextField_);
    progressIndicator_ = new QProgressBar(this);
    progressIndicator_->setTextVisible(false);
    layout->addWidget(progressIndicator_);
    auto* buttons = new QHBoxLayout;
    savePreviewButton_ = new QPushButton(L("Save Preview..."), this);
    cancelButton_ = new QPushButton(L("Cancel"), this);
    printButton_ = new QPushButton(L("Print"), this);
    printButton_->setDefault(true);
    buttons->addWidget(savePreviewButton_);
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    buttons->addWidget(printButton_);
    layout->addLayout(buttons);
    // Emitted for a user's choice only; code that sets the index has to call driveChanged()
    // itself.
    connect(drivePopupButton_, QOverload<int>::of(&QComboBox::activated), this, [this](int) { driveChanged(); });
    connect(contrastPopupButton_, QOverload<int>::of(&QComboBox::activated), this, [this](int) { contrastChanged(); });
    connect(printButton_, &QPushButton::clicked, this, [this] { doPrint(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(savePreviewButton_, &QPushButton::clicked, this, [this] { savePreviewAs(); });
    setMinimumWidth(360);
}

QBLightScribePrintSheet::~QBLightScribePrintSheet()
{
    // The runs use this sheet to their end.
    workers_.waitForAll(kWorkerWaitMs);
    // Clears the pointer only if it is still this sheet's, so that a newer sheet keeps receiving
    // callbacks.
    if (gSheet == this)
        gSheet = nullptr;
}

QBLightScribePrintSheet* QBLightScribePrintSheet::panel()
{
    return gSheet;
}

void QBLightScribePrintSheet::onMain()
{
    if (!kit::isMainThread())
        ++offMain_;
}

// ---- values

int QBLightScribePrintSheet::labelModeFor(const QString& paperName)
{
    if (paperName == QLatin1String(kTitleLabel))
        return 1;
    if (paperName == QLatin1String(kContentLabel))
        return 2;
    return 0;
}

// Best (0) gives 2, Draft (2) gives 0, and anything else, including -1 for no selection, gives the
// normal quality 1.
int QBLightScribePrintSheet::printQualityForIndex(int index)
{
    return index == 0 ? 2 : index == 2 ? 0 : 1;
}

int QBLightScribePrintSheet::labelMode() const
{
    return labelModeFor(labelName_);
}

int QBLightScribePrintSheet::printQuality() const
{
    return printQualityForIndex(contrastPopupButton_->currentIndex());
}

// ---- the label for the library

QByteArray QBLightScribePrintSheet::computeBMPData(const QByteArray& pdf, double dpi)
{
    // The document is made on this thread and used only here.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->isLocked() || document->numPages() < 1 || dpi <= 0)
        return {};
    std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    if (points.width() <= 0 || points.height() <= 0)
        return {};
    // A PDF point is 1/72 inch. A 340-point side at 300 dpi is 1416.7 pixels, rounded up to 1417
    // so that no edge is cut.
    const double w = std::ceil(points.width() * dpi / 72.0);
    const double h = std::ceil(points.height() * dpi / 72.0);
    // The sides are tested as doubles before any conversion: with both at most 1e6, the casts to
    // int and the 64-bit product cannot overflow.
    if (w < 1 || h < 1 || w > 1e6 || h > 1e6 || qint64(w) * qint64(h) > WFExportController::kMaxPixels)
        return {};
    const int W = int(w), H = int(h);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    // The resolution is worked back from the rounded size so that the page fills the bitmap
    // exactly: 1417 pixels over 340 points is 300.07 dpi rather than 300.
    const QImage rendered = page->renderToImage(72.0 * W / points.width(), 72.0 * H / points.height());
    if (rendered.isNull())
        return {};
    // White goes in first because areas the page leaves transparent would otherwise have no
    // defined paper colour.
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&image);
        p.drawImage(QRect(0, 0, W, H), rendered);
    }
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        return {};
    return bmp;
}

// Checks a BMP and finds its two parts: the info header, which follows the 14-byte file header,
// and the pixels, whose offset is stored at byte 10. The outputs are written only on success.
bool QBLightScribePrintSheet::headerOffsetInData(const QByteArray& bmp, int* headerOffset, int* dataOffset)
{
    // 54 is the 14-byte file header plus the smallest accepted info header of 40 bytes; it also
    // covers the fixed-position reads below.
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M')
        return false;
    const quint32 offset = u32(bmp, 10);
    const quint32 infoSize = u32(bmp, 14);
    if (infoSize < 40 || offset < 14 + infoSize || offset >= quint32(bmp.size()))
        return false;
    const qint32 width = qint32(u32(bmp, 18));
    // A negative height is legal in a BMP and means the rows run from top to bottom.
    const qint32 height = qint32(u32(bmp, 22));
    const quint16 bits = quint16(uchar(bmp[28]) | uchar(bmp[29]) << 8);
    if (width <= 0 || height == 0 || height == INT32_MIN || (bits != 24 && bits != 32))
        return false;
    const qint64 rows = height < 0 ? -qint64(height) : qint64(height);
    // Rows are padded to a multiple of four bytes: 1417 pixels of 24 bits take 4251 bytes and are
    // stored as 4252.
    const qint64 stride = (qint64(width) * bits + 31) / 32 * 4;
    // The library gets the pixels as a pointer and a size, so a bitmap with fewer bytes than its
    // header promises is refused here.
    if (qint64(bmp.size()) - offset < stride * rows)
        return false;
    *headerOffset = 14;
    *dataOffset = int(offset);
    return true;
}

// Writes the horizontal (38) and vertical (42) pixels per metre into the BMP header, lowest byte
// first: 11811 becomes 23 2E 00 00 in hex. Data too short to hold both fields is left as it is.
void QBLightScribePrintSheet::patchResolution(QByteArray& bmp, qint32 ppm)
{
    if (bmp.size() < 46)
        return;
    for (int field : {38, 42})
        for (int i = 0; i < 4; ++i)
            bmp[field + i] = char(quint32(ppm) >> (8 * i));
}

// The arithmetic treats resolution as pixels per metre: 23622 / 100 * 2.54 gives 600 dpi, and
// dividing by 0.0254 gives 23622 back. When the query failed or returned nothing positive, the
// result is 300 dpi, which is 11811 pixels per metre.
void QBLightScribePrintSheet::resolutionFor(bool ok, int resolution, double* dpi, qint32* ppm)
{
    if (ok && resolution > 0) {
        *dpi = resolution / 100.0 * 2.54;
        *ppm = qint32(std::lround(*dpi / 0.0254));
    } else {
        *dpi = 300;
        *ppm = 11811;
    }
}

// ---- set-up and display

void QBLightScribePrintSheet::setLabelName(const QString& name, const QByteArray& pdf, QSizeF size, QWidget* window)
{
    progressIndicator_->setVisible(false);
    savePreviewButton_->setVisible(true);
    drivePopupButton_->clear();
    newlyDisplayed_ = true;
    labelName_ = name;
    pdfData_ = pdf;
    labelSize_ = size;
    parentWindow_ = window;
    previewData_.clear();
    // Comes after pdfData_ is stored, because with no preview data the picture is drawn from that
    // PDF. It also hides the save button again.
    setPreviewData({});
    statusTextField_->clear();
}

void QBLightScribePrintSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A sheet shown again for the same label keeps its drives and its preview.
    if (!newlyDisplayed_)
        return;
    newlyDisplayed_ = false;
    // The burn state belongs to the burn run: a sheet shown again never
    // resets it under a burn that is still going.
    savePreviewButton_->setVisible(false);
    previewTextField_->setVisible(false);
    showBusy();
    // The drive comes first; Return still prints through the default button.
    drivePopupButton_->setFocus();
    // Listing talks to the drives, so the sheet appears first with a busy bar.
    workers_.start([this] { launchInitialization(); });
}

void QBLightScribePrintSheet::launchInitialization()
{
    QBLightScribe* ls = QBLightScribe::lightScribe();
    const QStringList names = ls ? ls->discPrinters() : QStringList();
    later([this, names] {
        onMain();
        drivePopupButton_->addItems(names);
        // Without a drive no preview is started, so the busy bar has to be stopped here.
        if (names.isEmpty()) {
            progressIndicator_->setVisible(false);
            setStatus(L("No LightScribe drives found."));
            return;
        }
        drivePopupButton_->setCurrentIndex(0);
        // Setting the index in code emits no activated signal, so the first preview is started
        // explicitly.
        driveChanged();
    });
}

void QBLightScribePrintSheet::showBusy()
{
    onMain();
    // An equal minimum and maximum gives a moving busy bar; setProgress sets a real range again.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setVisible(true);
}

void QBLightScribePrintSheet::setStatus(const QString& text)
{
    onMain();
    statusTextField_->setText(text);
}

// Shows a fraction in thousandths, so 0.4567 becomes 457. Values outside 0 to 1 are clamped.
void QBLightScribePrintSheet::setProgress(double fraction)
{
    onMain();
    progressIndicator_->setRange(0, 1000);
    progressIndicator_->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
}

// Shows the library's preview if there is one, else the PDF's own first page, else nothing. It
// also ends the busy display, so both outcomes of a preview run come through here.
void QBLightScribePrintSheet::setPreviewData(const QByteArray& data)
{
    onMain();
    previewData_ = data;
    QImage shown;
    if (!data.isEmpty()) {
        shown = QImage::fromData(data, "BMP");
    } else if (!pdfData_.isEmpty()) {
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdfData_);
        std::unique_ptr<Poppler::Page> page = document ? document->page(0) : nullptr;
        if (page) {
            const QSizeF pts = page->pageSizeF();
            // The smaller ratio fits the whole page into the view: 340 points in 240 pixels gives
            // 0.706, rendered at about 50.8 dpi.
            const double scale = std::min(imageView_->width() / pts.width(), imageView_->height() / pts.height());
            shown = page->renderToImage(72.0 * scale, 72.0 * scale);
        }
    }
    imageView_->setPixmap(shown.isNull() ? QPixmap() : QPixmap::fromImage(shown.scaled(
                                                           imageView_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    if (!data.isEmpty() || !pdfData_.isEmpty())
        previewTextField_->setVisible(true);
    progressIndicator_->setVisible(false);
    // Only a preview made by the library can be saved; the page drawn as a fallback cannot.
    savePreviewButton_->setVisible(!data.isEmpty());
}

// The cancel state also decides whether Escape and the close button work, since reject() checks
// it.
void QBLightScribePrintSheet::setControlsEnabled(bool print, bool cancel)
{
    onMain();
    printButton_->setEnabled(print);
    cancelButton_->setEnabled(cancel);
}

// ---- actions

void QBLightScribePrintSheet::driveChanged()
{
    if (QBLightScribe* ls = QBLightScribe::lightScribe())
        ls->clearLastError();
    retriedSilently_ = false;
    startPreview(false);
}

// The quality is passed to the library's preview, so a new contrast needs a new run.
void QBLightScribePrintSheet::contrastChanged()
{
    driveChanged();
}

// Leaves retriedSilently_ as it is, so a silent retry cannot grant itself another one.
void QBLightScribePrintSheet::tryPreviewAgain()
{
    startPreview(true);
}

void QBLightScribePrintSheet::doPrint()
{
    if (QBLightScribe* ls = QBLightScribe::lightScribe())
        ls->clearLastError();
    startBurn(false);
}

void QBLightScribePrintSheet::tryBurnAgain()
{
    startBurn(true);
}

void QBLightScribePrintSheet::startPreview(bool generic)
{
    // Read on the main thread and copied into the job, so a later choice in the popup does not
    // alter a run that is still waiting for the lock.
    const QString drive = drivePopupButton_->currentText();
    workers_.start([this, drive, generic] { computerOnDriveChange(drive, generic); });
}

void QBLightScribePrintSheet::startBurn(bool generic)
{
    const QString drive = drivePopupButton_->currentText();
    // Set here, not on the worker: a cancel asked for before the tray lock
    // still stops this burn.
    burnRunning_ = true;
    cancelBurning_ = false;
    workers_.start([this, drive, generic] { doBurn(drive, generic); });
}

// Closes the sheet when no burn is under way; otherwise it asks first. The two flags overlap:
// burnRunning_ spans the whole run, including the wait for the lock, while isBurning_ starts once
// the tray is locked.
void QBLightScribePrintSheet::cancel()
{
    if (!isBurning_ && !burnRunning_) {
        kit::Sheet::endSheet(this, 0);
        return;
    }
    // No second question appears over an open dialog or after the stop has been confirmed.
    if (!cancelBurning_ && !dialog_)
        showCancelBurnDialog();
}

void QBLightScribePrintSheet::reject()
{
    // As the Cancel button, which is off while a preview runs.
    if (cancelButton_->isEnabled())
        cancel();
}

void QBLightScribePrintSheet::closeEvent(QCloseEvent* event)
{
    // The window must close through endSheet, which cancel() calls only when nothing burns.
    event->ignore();
    reject();
}

void QBLightScribePrintSheet::savePreviewAs()
{
    if (previewData_.isEmpty())
        return;
    auto* panel = new kit::SavePanel(this);
    panel->setRequiredFileType(QStringLiteral("bmp"));
    QPointer<kit::SavePanel> keep(panel);
    // A copy, so a later preview run cannot change what is saved while the panel is open.
    const QByteArray data = previewData_;
    // If the panel opens, its end handler deletes it; if beginSheet returns false, it is deleted
    // right away below.
    if (!panel->beginSheet(this, [this, keep, data](int code) {
            if (!keep)
                return;
            // The name is fetched before the panel is scheduled for deletion.
            const QString file = keep->filename();
            keep->deleteLater();
            if (code != kit::NSOKButton || file.isEmpty())
                return;
            // Written in full or not at all, on the file writer; a failure is
            // told once it is known.
            QPointer<QBLightScribePrintSheet> sheet(this);
            kit::WriteQueue::files().enqueue(
                {file, [file, data] { return kit::FileManager::defaultManager().createFileAtPath(file, data); }, data,
                 false, [sheet, file](const kit::FileResult& written) {
                     if (written || !sheet)
                         return;
                     sheet->showDialog(kit::Alert::alertWithMessageText(L("ErrorAlertTitle"), QString(), QString(),
                                                                        QString(),
                                                                        fillFormat(L("SaveFailed"), {L("Preview"), file})),
                                       nullptr);
                 }});
        }))
        panel->deleteLater();
}

// ---- callbacks

void QBLightScribePrintSheet::reportProgress(long current, long final, bool prepare)
{
    // Guards the division; a report without a positive total is dropped.
    if (final <= 0)
        return;
    const double fraction = double(current) / double(final);
    // Queued, so the burn does not wait for the bar to be redrawn.
    later([this, fraction, prepare] {
        if (prepare)
            setStatus(L("Preparing"));
        setProgress(fraction);
    });
}

void QBLightScribePrintSheet::reportTimeLeft(long current, long final)
{
    if (final <= 0)
        return;
    const long total = gTotalTimeToBurn;
    const double fraction = std::clamp(double(current) / double(final), 0.0, 1.0);
    // Takes the elapsed share off the estimate: with 300 seconds in total and 25 of 100 done, 225
    // are left, passed to the format as 3, an empty pad and 45. The clamp keeps the result between
    // 0 and the total.
    const long left = std::clamp(total - long(std::trunc(fraction * double(total))), 0L, std::max(0L, total));
    main([this, left] { setStatus(burningText(left)); });
}

void QBLightScribePrintSheet::reportEstimate(long seconds)
{
    // Stored for reportTimeLeft, which derives the remaining time from it.
    gTotalTimeToBurn = std::max(0L, seconds);
    main([this, seconds] { setStatus(burningText(seconds)); });
}

void QBLightScribePrintSheet::reportFinished()
{
    main([this] { setStatus(L("Ready")); });
}

// ---- shared by both runs

QByteArray QBLightScribePrintSheet::labelForDrive(LS_DiscPrinterHandle drive, int quality, int level,
                                                  const QByteArray& pdf, int* headerOffset, int* dataOffset)
{
    QBLightScribe* ls = QBLightScribe::lightScribe();
    int resolution = 0;
    // A failed query does not end the run: ok is then false and the 300 dpi values apply.
    const bool ok = ls->errorManage(ls->library().LS_DiscPrinter_GetPrintResolution(drive, quality, level, &resolution));
    double dpi = 300;
    qint32 ppm = 11811;
    resolutionFor(ok, resolution, &dpi, &ppm);
    QByteArray bmp = computeBMPData(pdf, dpi);
    if (bmp.isEmpty() || !headerOffsetInData(bmp, headerOffset, dataOffset))
        return {};
    // The header must state the resolution that the page was rendered for.
    patchResolution(bmp, ppm);
    return bmp;
}

// Decides whether a run's last error leads to a dialog. Successful runs come here too. The caller
// passes the dialog method, so that a retry repeats the right kind of run.
void QBLightScribePrintSheet::followUpErrors(Outcome outcome, bool generic, void (QBLightScribePrintSheet::*dialog)())
{
    QBLightScribe* ls = QBLightScribe::lightScribe();
    // The status line already tells these two outcomes, so they get no dialog.
    if (outcome == Outcome::InUse || outcome == Outcome::BadBitmap) {
        ls->clearLastError();
    } else if (generic && ls->lastErrorRequiringUpdateContinue() != LS_OK
               && ls->lastErrorRequiringUpdateContinue() == gLastUpdateDialogError) {
        // A generic retry that failed the same way does not ask again.
        ls->clearLastError();
        ls->requiresNotification(LS_OK);
    } else {
        // Remembered so that a following generic retry can recognise the same error.
        gLastUpdateDialogError = ls->lastErrorRequiringNotification();
        // Queued, because the worker still holds the lock and has to finish its run before the
        // user answers.
        later([this, dialog] { (this->*dialog)(); });
    }
}

// ---- preview run

void QBLightScribePrintSheet::computerOnDriveChange(const QString& driveName, bool generic)
{
    QBLightScribe* ls = QBLightScribe::lightScribe();
    if (!ls)
        return;
    // From here the run needs the library until its handles are given back.
    const LSLibrary& lib = ls->library();
    // Passed to the media query and the preview: 0 for a normal run, 1 for a retry with generic
    // media.
    const int m = generic ? 1 : 0;
    // Keeps previews and burns from using a drive at the same time. It is held while waiting for
    // the main thread, so code there must never take it.
    std::lock_guard<std::mutex> lock(actionLock_);
    QSize viewSize;
    int quality = 1, mode = 0;
    QByteArray pdf;
    // Cancel is switched off along with Print, as a preview has no way to be stopped. The settings
    // are read in the same step, so they belong together.
    main([&] {
        setControlsEnabled(false, false);
        savePreviewButton_->setVisible(false);
        previewTextField_->setVisible(false);
        showBusy();
        setStatus(L("Working"));
        viewSize = imageView_->size();
        quality = printQuality();
        mode = labelMode();
        pdf = pdfData_;
    });

    Outcome outcome = Outcome::None;
    QByteArray preview;
    LS_DiscPrinterHandle drive = nullptr;
    // Each level below acquires one thing and releases it on its way out, whatever happened
    // inside: the session first, then exclusive use, then the drive handle.
    if (!ls->discPrinterHandle(&drive, driveName)) {
        outcome = Outcome::NoDrive;
    } else {
        if (!ls->errorManage(lib.LS_DiscPrinter_AddExclusiveUse(drive))) {
            outcome = Outcome::InUse;
        } else {
            LS_MediaInformation media{};
            // The raw code is kept because a missing disc is handled differently from other
            // failures.
            const int r = lib.LS_DiscPrinter_GetCurrentMedia(drive, m, &media);
            if (!ls->errorManage(r)) {
                outcome = r == LS_E_NO_MEDIA ? Outcome::NoMedia : Outcome::Failed;
            } else {
                LS_DiscPrintSessionHandle session = nullptr;
                if (!ls->errorManage(lib.LS_DiscPrinter_OpenPrintSession(drive, &session))) {
                    outcome = Outcome::Failed;
                } else {
                    int headerOffset = 0, dataOffset = 0;
                    const QByteArray bmp = labelForDrive(drive, quality, 0, pdf, &headerOffset, &dataOffset);
                    if (bmp.isEmpty()) {
                        outcome = Outcome::BadBitmap;
                    } else {
                        const QString path = kit::Paths::temporaryPath(QString::fromLatin1(kPreviewFileName));
                        // Without a temporary path the library is not called, and an error code
                        // stands in for its result. The header and the pixels go in as separate
                        // pointers and sizes: with pixels at 54, the header is the 40 bytes from
                        // 14 on.
                        const int result = path.isEmpty() ? LS_E_BAD_ARGUMENT
                            : lib.LS_DiscPrintSession_PrintPreview(
                                  session, 0, mode, 0, quality, m, bmp.constData() + headerOffset,
                                  size_t(dataOffset - headerOffset), bmp.constData() + dataOffset,
                                  size_t(bmp.size() - dataOffset), QFile::encodeName(path).constData(), 0,
                                  viewSize.width(), viewSize.height(), 0);
                        if (ls->errorManage(result)) {
                            QFile file(path);
                            // A file that cannot be opened or exceeds the limit leaves preview
                            // empty, which counts as a failure.
                            if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxPreviewBytes)
                                preview = file.readAll();
                            outcome = preview.isEmpty() ? Outcome::Failed : Outcome::Done;
                        } else {
                            outcome = Outcome::Failed;
                        }
                        // Done after a failed call as well, since a partial file may exist; the
                        // data is already in memory.
                        if (!path.isEmpty())
                            QFile::remove(path);
                    }
                    ls->errorManage(lib.LS_DiscPrintSession_Destroy(&session));
                }
            }
            ls->errorManage(lib.LS_DiscPrinter_ReleaseExclusiveUse(drive));
        }
        ls->errorManage(lib.LS_DiscPrinter_Destroy(&drive));
    }

    main([&] {
        if (outcome == Outcome::Done) {
            setPreviewData(preview);
            previewTextField_->setText(generic ? L("Generic media preview") : QString());
            previewTextField_->setVisible(true);
        } else {
            previewTextField_->setText(L("No media preview"));
            previewTextField_->setVisible(true);
            // Falls back to the plain page, so the label stays visible without a media preview.
            setPreviewData({});
        }
        if (outcome == Outcome::InUse)
            setStatus(L("In Use"));
        else if (outcome == Outcome::BadBitmap)
            setStatus(QBLightScribe::messageForCode(LS_E_BAD_ARGUMENT));
        else
            setStatus(L("Ready"));
    });

    // A missing disc gets its own dialog, whose OK starts a new preview. Its text is fixed, so the
    // error can be cleared here.
    if (outcome == Outcome::NoMedia) {
        later([this] { showNoMediaDialog(L("No media found. Insert media and try again.")); });
        ls->clearLastError();
    } else {
        followUpErrors(outcome, generic, &QBLightScribePrintSheet::updateDialogMaybeRepreview);
    }
    // The last widget step of the run: until then neither Print nor Cancel can be clicked.
    main([this] { setControlsEnabled(true, true); });
    ++runsDone_;
}

void QBLightScribePrintSheet::updateDialogMaybeRepreview()
{
    QBLightScribe* ls = QBLightScribe::lightScribe();
    if (!ls)
        return;
    if (ls->isContinueOK() && !retriedSilently_) {
        // One silent retry with generic media per user action; a retry that
        // fails with another such code asks instead of looping.
        retriedSilently_ = true;
        ls->requiresNotification(LS_OK);
        tryPreviewAgain();
    } else {
        QPointer<QBLightScribePrintSheet> self(this);
        ls->dialogPotentialForUpdate(
            this, [self] { if (self) self->cancel(); },
            [self] {
                if (self) {
                    // The user chose to go on, so the retry may again use the silent path once.
                    self->retriedSilently_ = false;
                    self->tryPreviewAgain();
                }
            });
    }
    ls->clearLastError();
}

// ---- burn run

void QBLightScribePrintSheet::doBurn(const QString& driveName, bool generic)
{
    QBLightScribe* ls = QBLightScribe::lightScribe();
    if (!ls)
        return;
    const LSLibrary& lib = ls->library();
    const int m = generic ? 1 : 0;
    std::lock_guard<std::mutex> lock(actionLock_);
    int quality = 1, mode = 0;
    QByteArray pdf;
    // Cancel is not touched here, unlike in a preview: it is the way to stop a burn.
    main([&] {
        printButton_->setEnabled(false);
        savePreviewButton_->setVisible(false);
        previewTextField_->setVisible(false);
        showBusy();
        setStatus(L("Working"));
        quality = printQuality();
        mode = labelMode();
        pdf = pdfData_;
    });

    Outcome outcome = Outcome::None;
    bool burnt = false;
    // Filled only once the tray is locked; it is declared out here so that it outlives the drive
    // calls.
    kit::SleepInhibitor::Token inhibitor;
    LS_DiscPrinterHandle drive = nullptr;
    if (!ls->discPrinterHandle(&drive, driveName)) {
        outcome = Outcome::NoDrive;
    } else {
        if (!ls->errorManage(lib.LS_DiscPrinter_AddExclusiveUse(drive))) {
            outcome = Outcome::InUse;
        } else {
            LS_MediaInformation media{};
            // Each step runs only if the one before succeeded, and r keeps the code of the last
            // one tried, so the single test below covers all three.
            int r = lib.LS_DiscPrinter_CloseDriveTray(drive);
            if (ls->errorManage(r)) {
                r = lib.LS_DiscPrinter_GetCurrentMedia(drive, m, &media);
                if (ls->errorManage(r)) {
                    r = lib.LS_DiscPrinter_LockDriveTray(drive);
                    ls->errorManage(r);
                }
            }
            if (r != LS_OK) {
                // The codes 517 and 573 are set apart because they get a dialog of their own that
                // asks the user to act, as a missing disc does.
                outcome = r == LS_E_NO_MEDIA ? Outcome::NoMedia
                    : (r == 517 || r == 573) ? Outcome::TrayError
                                             : Outcome::Failed;
            } else {
                // Sleep is refused from the tray lock to the end of the burn.
                inhibitor = kit::SleepInhibitor::inhibit(QStringLiteral("Quillmark"), L("Burning a disc label"));
                isBurning_ = true;
                LS_DiscPrintSessionHandle session = nullptr;
                if (!ls->errorManage(lib.LS_DiscPrinter_OpenPrintSession(drive, &session))) {
                    outcome = Outcome::Failed;
                } else {
                    // Must precede PrintDisc: progress, the time estimate and the abort query all
                    // arrive through these callbacks.
                    if (!ls->errorManage(lib.LS_DiscPrintSession_SetProgressCallback(session, &kCallbacks))) {
                        outcome = Outcome::Failed;
                    } else {
                        // The settings are already copied; locking the popups keeps a new choice
                        // from starting a preview behind the burn.
                        main([this] {
                            setStatus(L("Burning"));
                            contrastPopupButton_->setEnabled(false);
                            drivePopupButton_->setEnabled(false);
                        });
                        int headerOffset = 0, dataOffset = 0;
                        // Passes m as the level, where the preview passes 0.
                        const QByteArray bmp = labelForDrive(drive, quality, m, pdf, &headerOffset, &dataOffset);
                        if (bmp.isEmpty()) {
                            outcome = Outcome::BadBitmap;
                        } else if (cancelBurning_) {
                            // Stopped before the first mark: nothing is burnt.
                            ls->errorManage(LS_E_ABORTED);
                            outcome = Outcome::Failed;
                        } else {
                            // Runs for the whole burn. A confirmed cancel reaches it through the
                            // abort callback, and the call then counts as failed unless the
                            // library reports success.
                            burnt = ls->errorManage(lib.LS_DiscPrintSession_PrintDisc(
                                session, 0, mode, 0, quality, m, bmp.constData() + headerOffset,
                                size_t(dataOffset - headerOffset), bmp.constData() + dataOffset,
                                size_t(bmp.size() - dataOffset)));
                            outcome = burnt ? Outcome::Done : Outcome::Failed;
                        }
                    }
                    ls->errorManage(lib.LS_DiscPrintSession_Destroy(&session));
                }
                // Reached after success and failure alike, since the tray was locked above.
                ls->errorManage(lib.LS_DiscPrinter_UnlockDriveTray(drive));
                // The tray opens only after a successful burn; otherwise the disc stays in for
                // another try.
                if (burnt)
                    ls->errorManage(lib.LS_DiscPrinter_OpenDriveTray(drive));
            }
            ls->errorManage(lib.LS_DiscPrinter_ReleaseExclusiveUse(drive));
        }
        ls->errorManage(lib.LS_DiscPrinter_Destroy(&drive));
    }
    // Placed after all branches, so no outcome leaves sleep blocked.
    inhibitor.release();

    main([&] {
        // A question to stop a burn that has ended asks nothing any more: it
        // goes, and the end is shown in its place.
        if (cancelQuestion_)
            kit::Sheet::endSheet(cancelQuestion_, kit::NSAlertOtherReturn);
        // Enabled on every path, including those that never disabled them.
        contrastPopupButton_->setEnabled(true);
        drivePopupButton_->setEnabled(true);
        isBurning_ = false;
        setStatus(outcome == Outcome::InUse       ? L("In Use")
                  : outcome == Outcome::BadBitmap ? QBLightScribe::messageForCode(LS_E_BAD_ARGUMENT)
                  : outcome == Outcome::Done      ? L("BurnDone")
                                                  : L("Ready"));
        progressIndicator_->setVisible(false);
        // The preview still shows the label: it can be saved after the burn.
        previewTextField_->setVisible(true);
        savePreviewButton_->setVisible(!previewData_.isEmpty());
    });

    // The order matters: missing media and tray errors are told as such even when a cancel was
    // asked for, and a cancelled burn is not offered a retry.
    if (outcome == Outcome::NoMedia) {
        later([this] { showNoMediaDialog(L("No media found. Insert media and try again.")); });
        ls->clearLastError();
    } else if (outcome == Outcome::TrayError) {
        // OK in this dialog starts a new preview, not the burn; the user has to press Print again.
        later([this] { showNoMediaDialog(L("LS_E_0x205")); });
        ls->clearLastError();
    } else if (cancelBurning_) {
        later([this] { showAbortedDialog(); });
        ls->clearLastError();
    } else {
        followUpErrors(outcome, generic, &QBLightScribePrintSheet::updateDialogMaybeReburn);
    }
    // burnRunning_ falls only now, after the follow-up has been queued; before that, Cancel would
    // ask about the burn instead of closing the sheet.
    main([this] {
        printButton_->setEnabled(true);
        burnRunning_ = false;
    });
    ++runsDone_;
}

// Unlike the preview there is no silent retry: a second burn starts only from the dialog's second
// handler.
void QBLightScribePrintSheet::updateDialogMaybeReburn()
{
    QBLightScribe* ls = QBLightScribe::lightScribe();
    if (!ls)
        return;
    QPointer<QBLightScribePrintSheet> self(this);
    ls->dialogPotentialForUpdate(
        this, [self] { if (self) self->cancel(); }, [self] { if (self) self->tryBurnAgain(); });
    ls->clearLastError();
}

// Stops a burn without asking and waits for all workers; false means that the time ran out. A burn
// has its own limit because it may need longer to wind down.
bool QBLightScribePrintSheet::cancelAndWait(int burnTimeoutMs, int idleTimeoutMs)
{
    const bool burning = isBurning_ || burnRunning_;
    if (burning)
        cancelBurning_ = true;
    // Every run ends, the drive list and previews too: they use the library.
    return workers_.waitForAll(burning ? burnTimeoutMs : idleTimeoutMs);
}

// ---- dialogs

void QBLightScribePrintSheet::showDialog(kit::Alert* alert, std::function<void(int)> then)
{
    onMain();
    dialog_ = alert;
    QPointer<kit::Alert> keep(alert);
    if (!alert->beginSheetModalForWindow(this, [this, keep, then](int code) {
            // Cleared before the follow-up runs, as that may open another dialog.
            dialog_ = nullptr;
            if (keep)
                keep->deleteLater();
            if (then)
                then(code);
        }))
        alert->deleteLater();
}

void QBLightScribePrintSheet::showNoMediaDialog(const QString& message)
{
    QPointer<QBLightScribePrintSheet> self(this);
    showDialog(kit::Alert::alertWithMessageText(L("LightScribe Interface Error"), L("OK"), QString(), L("Cancel"),
                                                message),
               [self](int code) {
                   // Only OK tries again; other answers leave the sheet as it is.
                   if (self && code == kit::NSAlertDefaultReturn)
                       self->driveChanged();
               });
}

void QBLightScribePrintSheet::showAbortedDialog()
{
    QBLightScribe* ls = QBLightScribe::lightScribe();
    showDialog(kit::Alert::alertWithMessageText(L("LightScribe Notification"), L("OK"), QString(), QString(),
                                                ls ? ls->lastErrorString() : QString()),
               nullptr);
}

void QBLightScribePrintSheet::showCancelBurnDialog()
{
    QPointer<QBLightScribePrintSheet> self(this);
    kit::Alert* question = kit::Alert::alertWithMessageText(L("LightScribe Notification"), L("OK"), QString(),
                                                            L("Cancel"), L("CancelBurn"));
    // Kept so that doBurn can take the question down when the burn ends before it is answered.
    cancelQuestion_ = question;
    showDialog(question,
               [self](int code) {
                   // Checked again because the burn may have ended while the question was open; a
                   // late OK must not mark the next state as canceled.
                   if (self && code == kit::NSAlertDefaultReturn && (self->isBurning_ || self->burnRunning_)) {
                       // Only a flag: the worker tests it before printing, and the library's abort
                       // query reads it during the burn.
                       self->cancelBurning_ = true;
                       self->setStatus(L("Canceling"));
                   }
               });
}
