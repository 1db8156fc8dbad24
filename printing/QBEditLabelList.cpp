/*
 * Runs the sheet in which a user ticks favourite label papers, and fetches a newer paper
 * catalogue. Ticks change only the working copy editFavorites_, which doEditLabelListInWindow
 * fills from the settings and sheetDidEnd stores after OK. The browser's columns show makers, the
 * selected maker's papers and a page preview, and a tick in one list is carried over to the other.
 * An update runs from updateFromInternet through transferEnded to a worker thread that checks and
 * writes the file, then back to the main thread in finishUpdate; updating_, handle_ and job_ tell
 * how far it has got.
 */
#include "printing/QBEditLabelList.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/Paths.h"
#include "kit/net/HttpClient.h"
#include "kit/ui/Sheet.h"
#include "printing/QBEditLabelMatrix.h"
#include "printing/QBLabelCellMfr.h"
#include "printing/QBLabelCellPaper.h"
#include "printing/QBLabelCellPreview.h"
#include "printing/QBPaperPreviewView.h"
#include "printing/QBPlainPaperLocFormatter.h"
#include "printing/WFPaperPanelHooks.h"
#include "printing/WFPrintController.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <mutex>
#include <sys/stat.h>

namespace {

constexpr char kPathSeparator[] = ":";
constexpr int kColumns = 3;
constexpr QSize kPanelSize(660, 440);
// The preview column: room for a portrait page at the lists' height.
constexpr int kPreviewColumnWidth = 250;
constexpr char kOtherManufacturer[] = "Other";
constexpr char kUpdateButtonTitle[] = "Update List";
constexpr char kVersionField[] = "version";
constexpr char kLastUpdatedField[] = "lastupdated";
constexpr int kSharedFolderMode = 0775;
constexpr int kSharedFileMode = 0664;

// Made by the first editLabelListMgr call and deleted by resetForTesting.
QBEditLabelList* g_instance = nullptr;

QBEditLabelList::UpdateServer& updateServer()
{
    static QBEditLabelList::UpdateServer server;
    return server;
}

std::shared_ptr<kit::Defaults> defaults()
{
    return kit::Defaults::standard();
}

// A maker's box: on when all its papers are favourites, off when none is.
int allNoneOrSome(int favourites, int papers)
{
    // With no papers both counts are 0, and the first test makes that off. Of 5 papers, 2
    // favourites give mixed and 5 give on.
    return favourites == 0 ? kit::CheckRow::kOff : favourites == papers ? kit::CheckRow::kOn : kit::CheckRow::kMixed;
}

QString localized(const char* key)
{
    return QBLocalizedString(QLatin1String(key));
}

QString fill(const QString& format, const QString& value)
{
    QString out = format;
    return out.replace(QLatin1String("%@"), value);
}

// The sheet's panel: Escape and closing the window are Cancel. It opens wide
// enough for the two lists' longest names and the page preview beside them.
class EditLabelPanel : public QDialog {
public:
    explicit EditLabelPanel(QBEditLabelList* editor) : editor_(editor) {}

    // QDialog::reject is not called: doCancel ends the sheet, and sheetDidEnd clears up after it.
    void reject() override { editor_->doCancel(); }

    // The columns' minimum widths keep it from opening narrower.
    QSize sizeHint() const override { return QDialog::sizeHint().expandedTo(kPanelSize); }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Ignoring the event keeps Qt from closing the dialog by itself, so that closing takes the
        // same way as Cancel.
        event->ignore();
        editor_->doCancel();
    }

private:
    // Not owned; the editor deletes this panel in its destructor and so outlives it.
    QBEditLabelList* editor_;
};

} // namespace

// One update's checking and writing, shared with its worker thread.
struct QBEditLabelList::UpdateJob {
    // The worker holds it from its look at cancelled to the end of the write, and cancelUpdate
    // takes it to set the flag. A cancel therefore either stops the write before it begins or
    // waits until it is done.
    std::mutex lock;
    bool cancelled = false; // under lock
    // Both this and target are filled before the thread starts and only read afterwards, so they
    // need no lock.
    QByteArray body;
    QString target;
};

// ---- the instance

void QBEditLabelList::setUpdateServer(UpdateServer server)
{
    updateServer() = std::move(server);
}

void QBEditLabelList::install(UpdateServer server)
{
    setUpdateServer(std::move(server));
    // The hook looks the instance up at each call, so the panel is not built before someone asks
    // for the list, and resetForTesting leaves no stale pointer in the hook.
    WFPaperPanelHooks::setEditLabelList([](QWidget* window, std::function<void()> changed) {
        editLabelListMgr()->doEditLabelListInWindow(window, std::move(changed));
    });
}

QBEditLabelList* QBEditLabelList::editLabelListMgr()
{
    if (!g_instance)
        g_instance = new QBEditLabelList;
    return g_instance;
}

void QBEditLabelList::resetForTesting()
{
    delete g_instance;
    g_instance = nullptr;
}

QBEditLabelList::QBEditLabelList() : defaultMfr_(QString::fromLatin1(kWFEditionManufacturer))
{
    updatedFormat_ = localized(kQBEditLabelUpdatedKey);
    makePanel();
}

QBEditLabelList::~QBEditLabelList()
{
    // The order matters: the cancel makes the worker skip a write it has not begun, and the join
    // then waits for the thread, whose code captures this object.
    cancelUpdate();
    joinWorker();
    if (panel_) {
        if (open_)
            kit::Sheet::endSheet(panel_, kCancel);
        delete panel_.data();
    }
}

void QBEditLabelList::makePanel()
{
    panel_ = new EditLabelPanel(this);
    panel_->setWindowTitle(localized(kQBEditLabelTypeKey));
    auto* layout = new QVBoxLayout(panel_);

    paperBrowser_ = new kit::ColumnBrowser(kColumns, panel_);
    paperBrowser_->setPathSeparator(QString::fromLatin1(kPathSeparator));
    paperBrowser_->setListFactory([this](int column) {
        auto* matrix = new QBEditLabelMatrix(paperBrowser_, column);
        if (column == 1)
            matrix->setPrefix([this] {
                // Read when the prefix is wanted, not when the list is made, so that it follows
                // the maker selected at that moment.
                const QString maker = selectedManufacturer();
                if (maker.isEmpty())
                    return QString();
                return QBPlainPaperLocFormatter::isPlainPaperManufacturer(maker) ? localized(kQBPlainPaperWords)
                                                                                 : displayNameOfManufacturer(maker);
            });
        // Both lists report here with their column, by which checkToggled tells a maker from a
        // paper.
        matrix->onToggle = [this, column](int row, int state) { checkToggled(column, row, state); };
        return matrix;
    });
    paperBrowser_->setDelegate(this);
    layout->addWidget(paperBrowser_, 1);

    selectedItemTextField_ = new QLineEdit(panel_);
    selectedItemTextField_->setReadOnly(true);
    selectedItemTextField_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(selectedItemTextField_);

    auto* updateRow = new QHBoxLayout;
    updateButton_ = new QPushButton(QString::fromLatin1(kUpdateButtonTitle), panel_);
    // An auto-default button in a QDialog takes over the Return key while it has the focus; Return
    // is meant for OK.
    updateButton_->setAutoDefault(false);
    QObject::connect(updateButton_, &QPushButton::clicked, panel_, [this] { updateFromInternet(); });
    updateRow->addWidget(updateButton_);
    progressIndicator_ = new QProgressBar(panel_);
    // A range from 0 to 0 makes Qt show a busy bar, as no progress is measured here.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setMaximumWidth(80);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->hide();
    updateRow->addWidget(progressIndicator_);
    updatedTextField_ = new QLabel(panel_);
    updateRow->addWidget(updatedTextField_, 1);
    layout->addLayout(updateRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), panel_);
    cancelButton_->setAutoDefault(false);
    QObject::connect(cancelButton_, &QPushButton::clicked, panel_, [this] { doCancel(); });
    buttons->addWidget(cancelButton_);
    OKButton_ = new QPushButton(QStringLiteral("OK"), panel_);
    OKButton_->setDefault(true);
    QObject::connect(OKButton_, &QPushButton::clicked, panel_, [this] { doOK(); });
    buttons->addWidget(OKButton_);
    layout->addLayout(buttons);

    panel_->resize(kPanelSize);
    // The preview is drawn for the column's size: lay out before the first load.
    layout->activate();
}

// ---- the sheet

void QBEditLabelList::doEditLabelListInWindow(QWidget* window, std::function<void()> changed)
{
    // A call while the sheet is open is dropped together with its callback, so the ticks being
    // made are not overwritten.
    if (open_ || !window || !panel_)
        return;
    interested_ = std::move(changed);
    // When the setting was never stored, every paper of the edition's maker starts out ticked. A
    // stored list is used instead, even an empty one.
    const QVariant stored = defaults()->objectForKey(QLatin1String(WFPaperLabelsFavoritesPrefKey));
    editFavorites_ = stored.isValid() ? defaults()->stringArrayForKey(QLatin1String(WFPaperLabelsFavoritesPrefKey))
                                      : allPaperNamesForManufacturer(defaultMfr_);
    endedByOK_ = false;

    lastUpdated_.reset();
    const QVariant updated = defaults()->objectForKey(QLatin1String(WFPaperLabelsUpdatedPrefKey));
    // The stored date counts only while the downloaded file is there; without it showUpdatedLine
    // falls back on the shipped catalogue's date.
    if (updated.canConvert<QDateTime>() && updated.toDateTime().isValid() && QFileInfo::exists(sharedPaperFile()))
        lastUpdated_ = updated.toDateTime();
    showUpdatedLine();

    labelSelected();
    // The rows take their ticks from editFavorites_, which therefore has to be filled before this.
    reloadData();
    fitColumnsToCatalogue();
    // The preview is drawn for its column's size: laid out at the sheet's
    // size before a paper is chosen.
    panel_->resize(panel_->sizeHint());
    panel_->layout()->activate();
    // The path begins with the separator and names the maker as displayed, not as the catalogue
    // spells it.
    paperBrowser_->setPath(QString::fromLatin1(kPathSeparator) + displayNameOfManufacturer(defaultMfr_));
    open_ = kit::Sheet::beginSheet(panel_, window, [this](int code) { sheetDidEnd(code); });
    // Without a sheet there is no choice to wait for, so the working copy and the callback are
    // dropped here.
    if (!open_) {
        editFavorites_.clear();
        interested_ = nullptr;
        return;
    }
    if (QBEditLabelMatrix* first = matrixInColumn(0))
        first->setFocus();
}

void QBEditLabelList::doOK()
{
    // An empty choice is not accepted. labelSelected greys the button for it, and this test holds
    // for direct calls as well.
    if (!open_ || editFavorites_.isEmpty())
        return;
    // Set before the sheet ends, because sheetDidEnd stores only when it finds this flag along
    // with kOK.
    endedByOK_ = true;
    kit::Sheet::endSheet(panel_, kOK);
}

void QBEditLabelList::doCancel()
{
    if (!open_)
        return;
    kit::Sheet::endSheet(panel_, kCancel);
}

void QBEditLabelList::sheetDidEnd(int returnCode)
{
    open_ = false;
    // An update does not outlast the sheet: a download is dropped, and the result of a write
    // already under way is ignored by finishUpdate.
    cancelUpdate();
    // Only the OK button stores: a window closed under the sheet ends it too.
    std::function<void()> interested = std::move(interested_);
    // A moved-from std::function is left in an unspecified state, so the member is cleared
    // explicitly.
    interested_ = nullptr;
    if (returnCode == kOK && endedByOK_) {
        QVariantList list;
        for (const QString& name : editFavorites_)
            list << name;
        defaults()->setObject(list, QLatin1String(WFPaperLabelsFavoritesPrefKey));
        // Comes before the callback, so that whoever reads the setting there finds the new list.
        defaults()->synchronize();
        if (interested)
            interested();
    }
    editFavorites_.clear();
    endedByOK_ = false;
}

void QBEditLabelList::labelSelected()
{
    if (OKButton_)
        OKButton_->setEnabled(!editFavorites_.isEmpty());
}

void QBEditLabelList::reloadData()
{
    paperBrowser_->loadColumnZero();
}

QBEditLabelMatrix* QBEditLabelList::matrixInColumn(int column) const
{
    // Null when the column holds no list of this class, so a caller that cannot be sure of one has
    // to test the result.
    return dynamic_cast<QBEditLabelMatrix*>(paperBrowser_->matrixInColumn(column));
}

// ---- the catalogue

QStringList QBEditLabelList::allPaperNamesForManufacturer(const QString& manufacturer) const
{
    QStringList names;
    WFPrintController* controller = WFPrintController::printController();
    for (const QString& name : controller->sortedPaperNames()) {
        const WFPrintPaperPtr paper = controller->paperWithName(name);
        // A name listed twice is taken once, as in createRowsForColumn, so that a maker's state
        // comes out the same whether counted there or in checkStateOfManufacturer.
        if (paper && paper->manufacturer() == manufacturer && !names.contains(name))
            names << name;
    }
    return names;
}

int QBEditLabelList::checkStateOfManufacturer(const QString& manufacturer) const
{
    const QStringList names = allPaperNamesForManufacturer(manufacturer);
    int favourites = 0;
    for (const QString& name : names)
        if (editFavorites_.contains(name))
            ++favourites;
    return allNoneOrSome(favourites, int(names.size()));
}

QString QBEditLabelList::selectedManufacturer() const
{
    auto* cell = dynamic_cast<QBLabelCellMfr*>(paperBrowser_->selectedRowItemInColumn(0));
    // An empty name stands for "no maker selected", and the callers test for it.
    return cell ? cell->manufacturer() : QString();
}

QString QBEditLabelList::displayNameOfManufacturer(const QString& manufacturer)
{
    // Only the text shown is translated. Comparisons elsewhere use the catalogue's own name, so
    // this result must not be passed where a maker is looked up.
    if (manufacturer == QLatin1String(kOtherManufacturer))
        return localized(kQBEditLabelOtherKey);
    return QBPlainPaperLocFormatter::plainPaperLocFormatter().stringForObjectValue(manufacturer).value_or(manufacturer);
}

void QBEditLabelList::fitColumnsToCatalogue()
{
    QBEditLabelMatrix* makers = matrixInColumn(0);
    QBEditLabelMatrix* papers = matrixInColumn(1);
    // Without a maker row there is nothing to measure a row's extra width from, and the columns
    // keep their widths.
    if (!makers || !papers || makers->count() == 0)
        return;
    // What a row adds to its text (the box, the gaps), as the list measures
    // the makers it holds; the papers of every maker are measured alike.
    const QFontMetrics metrics(makers->font());
    int widestMaker = 0;
    for (int r = 0; r < makers->count(); ++r)
        widestMaker = std::max(widestMaker, metrics.horizontalAdvance(makers->rowAt(r)->text()));
    // A column hint of 150 with a widest text of 120 gives 30 for the box and gaps. The lower
    // bound of 0 keeps a smaller hint from narrowing the columns.
    const int rowExtra = std::max(0, makers->sizeHintForColumn(0) - widestMaker);
    int widestPaper = 0;
    const QBPlainPaperLocFormatter& formatter = QBPlainPaperLocFormatter::plainPaperLocFormatter();
    // Taking in the whole catalogue lets the column keep its width when another maker is selected.
    for (const QString& name : WFPrintController::printController()->sortedPaperNames())
        widestPaper = std::max(widestPaper, metrics.horizontalAdvance(formatter.stringForObjectValue(name).value_or(name)));
    const int chrome = 2 * makers->frameWidth() + kit::ColumnBrowser::scrollerWidth() + 2;
    paperBrowser_->setColumnMinimumWidth(0, widestMaker + rowExtra + chrome);
    paperBrowser_->setColumnMinimumWidth(1, widestPaper + rowExtra + chrome);
    paperBrowser_->setColumnMinimumWidth(2, kPreviewColumnWidth);
}

// ---- the columns

QString QBEditLabelList::titleOfColumn(kit::ColumnBrowser&, int column)
{
    switch (column) {
    case 0:
        return localized(kQBEditLabelManufacturerKey);
    case 1:
        return localized(kQBEditLabelTypeKey);
    case 2:
        return localized(kQBEditLabelPreviewKey);
    default:
        return {};
    }
}

void QBEditLabelList::createRowsForColumn(kit::ColumnBrowser&, int column, kit::CheckListView& rows)
{
    WFPrintController* controller = WFPrintController::printController();
    // New rows can mean that the paper named in the field is no longer the selected one;
    // createWidgetForLastColumn fills the field again.
    selectedItemTextField_->clear();
    if (column == 0) {
        struct Count {
            QString manufacturer;
            int papers = 0;
            int favourites = 0;
        };
        std::vector<Count> makers;
        // Counted apart from the other makers so that its row comes last, wherever its papers fall
        // in the sorted names.
        Count other{QString::fromLatin1(kOtherManufacturer)};
        QSet<QString> seen;
        for (const QString& name : controller->sortedPaperNames()) {
            const WFPrintPaperPtr paper = controller->paperWithName(name);
            if (!paper || seen.contains(name))
                continue;
            seen.insert(name);
            Count* count = &other;
            if (paper->manufacturer() != QLatin1String(kOtherManufacturer)) {
                auto it = std::find_if(makers.begin(), makers.end(),
                                       [&](const Count& c) { return c.manufacturer == paper->manufacturer(); });
                // Makers appear in the order of their first paper. The iterator is taken anew
                // after push_back, which may move the vector's storage, and count is used up
                // before the next one.
                if (it == makers.end()) {
                    makers.push_back({paper->manufacturer()});
                    it = makers.end() - 1;
                }
                count = &*it;
            }
            ++count->papers;
            if (editFavorites_.contains(name))
                ++count->favourites;
        }
        // The edition's own maker leads, when it has papers at all.
        auto edition = std::find_if(makers.begin(), makers.end(),
                                    [&](const Count& c) { return c.manufacturer == defaultMfr_; });
        // Moves this maker to the front and keeps the order of the rest: A, B, E, C becomes E, A,
        // B, C when E is the edition's.
        if (edition != makers.end())
            std::rotate(makers.begin(), edition, edition + 1);
        const auto state = [](const Count& c) { return allNoneOrSome(c.favourites, c.papers); };
        for (const Count& c : makers)
            rows.addRow(QBLabelCellMfr::cellForMfrName(c.manufacturer, state(c)));
        if (other.papers > 0)
            rows.addRow(QBLabelCellMfr::cellForMfrName(other.manufacturer, state(other), localized(kQBEditLabelOtherKey)));
        return;
    }
    if (column == 1) {
        const QString maker = selectedManufacturer();
        if (maker.isEmpty())
            return;
        // The ticks come from the working copy, so they are still there when the user goes to
        // another maker and back. A paper for which no cell is made gets no row.
        for (const QString& name : allPaperNamesForManufacturer(maker))
            if (QBLabelCellPaper* cell = QBLabelCellPaper::cellForPaperName(controller->paperWithName(name),
                                                                            editFavorites_.contains(name)))
                rows.addRow(cell);
    }
}

QWidget* QBEditLabelList::createWidgetForLastColumn(kit::ColumnBrowser& browser)
{
    auto* cell = dynamic_cast<QBLabelCellPaper*>(browser.selectedRowItemInColumn(1));
    // No paper is selected, so the preview column stays empty.
    if (!cell)
        return nullptr;
    selectedItemTextField_->setText(cell->text());
    const QSize size = QBLabelCellPreview::computeCellSizeFromBrowser(browser, kColumns - 1);
    return QBLabelCellPreview::cellForPreview(QBPaperPreviewView::pageImageForPaper(cell->paper(), size));
}

// ---- checking and unchecking

void QBEditLabelList::checkToggled(int column, int row, int state)
{
    if (column == 0) {
        auto* cell = dynamic_cast<QBLabelCellMfr*>(matrixInColumn(0)->rowAt(row));
        if (!cell)
            return;
        // Any state but on, mixed included, takes all the maker's papers out.
        if (state == kit::CheckRow::kOn)
            addManufacturerToFavorites(cell->manufacturer());
        else
            removeManufacturerFromFavorites(cell->manufacturer());
        // The toggled row need not be the selected one. The papers on show belong to the selected
        // maker and change only when the two are the same.
        if (cell->manufacturer() == selectedManufacturer())
            updatePaperColBasedOnMfrChange(cell->manufacturer(), state == kit::CheckRow::kOn);
    } else if (column == 1) {
        auto* cell = dynamic_cast<QBLabelCellPaper*>(matrixInColumn(1)->rowAt(row));
        if (!cell)
            return;
        if (state == kit::CheckRow::kOn)
            addPaperNameToFavorites(cell->paperName());
        else
            removePaperNameFromFavorites(cell->paperName());
        // Has to follow the change to the favourites, from which the maker's new state is counted.
        updateMfrColBasedOnPaperChange(cell->paper());
    }
    // Either kind of toggle can empty or fill the favourites, so OK is set anew after both.
    labelSelected();
}

void QBEditLabelList::addPaperNameToFavorites(const QString& name)
{
    // Keeps the names unique: ticking a maker with 2 of its 5 papers already chosen adds the other
    // 3.
    if (!editFavorites_.contains(name))
        editFavorites_ << name;
}

void QBEditLabelList::removePaperNameFromFavorites(const QString& name)
{
    // Also clears a name that stands more than once in the stored setting.
    editFavorites_.removeAll(name);
}

void QBEditLabelList::addManufacturerToFavorites(const QString& manufacturer)
{
    for (const QString& name : allPaperNamesForManufacturer(manufacturer))
        addPaperNameToFavorites(name);
}

void QBEditLabelList::removeManufacturerFromFavorites(const QString& manufacturer)
{
    for (const QString& name : allPaperNamesForManufacturer(manufacturer))
        removePaperNameFromFavorites(name);
}

void QBEditLabelList::updateMfrColBasedOnPaperChange(const WFPrintPaperPtr& paper)
{
    if (!paper || paper->manufacturer() != selectedManufacturer())
        return;
    QBEditLabelMatrix* makers = matrixInColumn(0);
    kit::CheckRow* cell = makers->rowAt(makers->selectedRow());
    const int state = checkStateOfManufacturer(paper->manufacturer());
    // Of 3 ticked papers, unticking the first turns the maker from on to mixed and needs a
    // repaint; unticking the second leaves it mixed and needs none.
    if (cell && cell->checkState() != state) {
        cell->setCheckState(state);
        makers->viewport()->update();
    }
}

void QBEditLabelList::updatePaperColBasedOnMfrChange(const QString& manufacturer, bool checking)
{
    if (manufacturer != selectedManufacturer())
        return;
    QBEditLabelMatrix* papers = matrixInColumn(1);
    // Once a maker is toggled its papers all share one state, so the rows are set without looking
    // each up in the favourites.
    const int state = checking ? kit::CheckRow::kOn : kit::CheckRow::kOff;
    for (int r = 0; r < papers->count(); ++r)
        if (papers->rowAt(r)->checkState() != state)
            papers->rowAt(r)->setCheckState(state);
    papers->viewport()->update();
}

// ---- the update

QString QBEditLabelList::sharedPaperFile()
{
    return kit::Paths::sharedFolder() + QLatin1Char('/') + QLatin1String(kWFPaperFileName);
}

QString QBEditLabelList::lastUpdatedText(const QDateTime& date)
{
    const QDateTime local = date.toLocalTime();
    // The sign is written apart from the digits, which come from the absolute value: -12600
    // seconds are 210 minutes and give "-0330". The C locale keeps the text the same in every
    // language.
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + (offset < 0 ? '-' : '+')
           + QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QUrl QBEditLabelList::updateURL(const QString& scriptsHost)
{
    const QString text = scriptsHost.trimmed();
    // A bare host such as "h:8443" needs a scheme in front before QUrl can find host and port in
    // it. Only these two are used below; the given scheme and path are replaced.
    QUrl base(text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text);
    if (!base.isValid() || base.host().isEmpty())
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(base.host());
    if (base.port() > 0 && !(base.scheme() == QLatin1String("http") && base.port() == 80))
        url.setPort(base.port());
    url.setPath(QLatin1String(kQBPaperUpdatePath));
    return url;
}

void QBEditLabelList::showUpdatedLine()
{
    // Before any update the catalogue is the one the application shipped
    // with: its date is shown, not a request to update.
    std::optional<QDateTime> date = lastUpdated_;
    // The words asking for an update appear only when neither date is known.
    if (!date)
        date = WFPrintController::printController()->shippedCatalogueDate();
    updatedTextField_->setText(date ? fill(updatedFormat_, QLocale().toString(date->toLocalTime(), QLocale::ShortFormat))
                                    : fill(updatedFormat_, localized(kQBEditLabelPleaseUpdateKey)));
}

void QBEditLabelList::updateFromInternet()
{
    if (updating_)
        return;
    // A finished thread stays joinable, and assigning to a joinable std::thread ends the program,
    // so the last worker is joined before transferEnded can start another.
    joinWorker();
    const QString target = sharedPaperFile();
    // With the downloaded file gone its date no longer applies, and the request below goes without
    // it.
    if (!QFileInfo::exists(target))
        lastUpdated_.reset();
    const UpdateServer& server = updateServer();
    // With no host function the text is empty, updateURL returns an empty address and handle_
    // stays null, so the update ends before updating_ is set.
    const QUrl url = updateURL(server.scriptsHost ? server.scriptsHost() : QString());
    handle_ = url.isValid() ? kit::net::HttpClient::URLHandleUsingCache(url, false) : nullptr;
    if (!handle_) {
        kit::log(QStringLiteral("Paper update: no server address"));
        updatedTextField_->setText(localized(kQBEditLabelFailedKey));
        return;
    }
    updating_ = true;
    updateButton_->setEnabled(false);
    progressIndicator_->show();
    handle_->setHttpsOnly(true);
    handle_->setFollowsRedirects(true);
    handle_->setCAFile(server.caFile);
    handle_->setConnectTimeout(server.connectMs);
    handle_->setTotalTimeout(server.totalMs);
    // transferEnded takes the reply into memory whole, so its size is limited before the load
    // starts.
    handle_->setMaximumSize(kMaxUpdateBytes);
    if (server.userAgent)
        handle_->setUserAgent(server.userAgent());
    kit::net::FormFields fields{{QLatin1String(kVersionField), server.version ? server.version() : QString()}};
    if (lastUpdated_)
        fields.append({QLatin1String(kLastUpdatedField), lastUpdatedText(*lastUpdated_)});
    handle_->setPostDictionary(fields);
    // The callbacks hold a plain pointer to this object, so the load has to be cancelled before
    // the object goes; the destructor begins with that.
    kit::net::HttpClient::Callbacks callbacks;
    callbacks.finished = [this](kit::net::HttpClient&) { transferEnded(true); };
    callbacks.failed = [this](kit::net::HttpClient&, const QString& reason) {
        kit::log(QStringLiteral("Paper update failed: %1").arg(reason));
        transferEnded(false);
    };
    handle_->loadInBackground(std::move(callbacks));
}

void QBEditLabelList::transferEnded(bool ok)
{
    // No handle means the update was cancelled, and cancelUpdate has already put the controls
    // back.
    if (!handle_)
        return;
    // Status and body are taken out first, because the handle is let go before they are used.
    const int status = handle_->statusCode();
    const QByteArray body = handle_->resourceData();
    // The client allows its handle to go inside this callback.
    handle_.reset();
    // A completed transfer with another status is a failure too. The failed callback has logged
    // its own reason, so only the status is logged here.
    if (!ok || status != 200) {
        if (ok)
            kit::log(QStringLiteral("Paper update failed: status %1").arg(status));
        updateEnded(localized(kQBEditLabelFailedKey));
        return;
    }
    // An empty reply with status 200 is taken as "nothing newer": no file is written and the
    // stored date stays.
    if (body.isEmpty()) {
        updateEnded(localized(kQBEditLabelNoNewKey));
        return;
    }
    auto job = std::make_shared<UpdateJob>();
    job->body = body;
    job->target = sharedPaperFile();
    // Marks the current update. The worker has its own share of the job, which therefore lives on
    // when a cancel drops this one.
    job_ = job;
    worker_ = std::thread([this, job] {
        bool written = false;
        std::vector<WFPrintPaperPtr> papers;
        // Done before the lock is taken, so a cancel need not wait for it. The papers read here
        // only prove the reply usable; finishUpdate has the controller load its own.
        if (!WFPrintController::loadPapersWithContentsOfData(job->body, papers)) {
            kit::log(QStringLiteral("Paper update failed: the reply is not a paper catalogue"));
        } else {
            std::lock_guard lock(job->lock);
            if (!job->cancelled) {
                const kit::FileManager& files = kit::FileManager::defaultManager();
                const QString folder = QFileInfo(job->target).path();
                bool folderOK = true;
                // Only a folder made here has its mode set; one already there keeps its own.
                if (!files.fileExistsAtPath(folder)) {
                    const kit::FileResult made = files.createDirectoryAtPath(folder, true, kSharedFolderMode);
                    // Shared by every user of the machine, whatever the umask.
                    folderOK = made.ok() && ::chmod(QFile::encodeName(folder).constData(), kSharedFolderMode) == 0;
                    if (!folderOK)
                        kit::log(QStringLiteral("Paper update failed: %1").arg(made.ok() ? folder : made.message()));
                }
                if (folderOK) {
                    const kit::FileResult result = files.createFileAtPath(
                        job->target, job->body, kSharedFileMode, kit::FileManager::ModeUse::Exact);
                    written = result.ok();
                    if (!written)
                        kit::log(QStringLiteral("Paper update failed: %1").arg(result.message()));
                }
            }
        }
        // Posted after a failure as well, because finishUpdate is what ends the update and brings
        // the button back.
        kit::performOnMainThread(
            [this, alive = std::weak_ptr<int>(alive_), job, written] {
                // The call may run after the editor is gone. lock then gives null, and this is not
                // touched.
                if (alive.lock())
                    finishUpdate(job, written);
            },
            false);
    });
}

void QBEditLabelList::finishUpdate(const std::shared_ptr<UpdateJob>& job, bool written)
{
    // After a cancel job_ is null or belongs to a newer update, so a late result changes nothing.
    if (job != job_)
        return; // cancelled
    job_.reset();
    if (!written) {
        updateEnded(localized(kQBEditLabelFailedKey));
        return;
    }
    // The new catalogue comes in first, since the rows and column widths below are made from the
    // controller's papers.
    WFPrintController::printController()->loadPapers();
    // Read before the reload and set after it, to bring the user's selection back.
    const QString path = paperBrowser_->path();
    reloadData();
    fitColumnsToCatalogue();
    paperBrowser_->setPath(path);
    // The time is this machine's, and the next update sends it as the last one's date.
    const QDateTime now = QDateTime::currentDateTime();
    defaults()->setObject(now, QLatin1String(WFPaperLabelsUpdatedPrefKey));
    defaults()->synchronize();
    lastUpdated_ = now;
    // The empty message only resets the controls; the line with the new date follows.
    updateEnded(QString());
    showUpdatedLine();
}

void QBEditLabelList::updateEnded(const QString& message)
{
    updating_ = false;
    progressIndicator_->hide();
    updateButton_->setEnabled(true);
    if (!message.isEmpty())
        updatedTextField_->setText(message);
}

void QBEditLabelList::cancelUpdate()
{
    // At most one of handle_ and job_ is set, as transferEnded lets the handle go before it makes
    // a job.
    if (handle_) {
        handle_->cancelLoadInBackground();
        handle_.reset();
    }
    if (job_) {
        std::lock_guard lock(job_->lock);
        job_->cancelled = true;
    }
    job_.reset();
    if (updating_)
        updateEnded(QString());
}

void QBEditLabelList::joinWorker()
{
    // A worker_ that never ran is not joinable and is passed over; otherwise this blocks until the
    // thread has ended.
    if (worker_.joinable())
        worker_.join();
}
