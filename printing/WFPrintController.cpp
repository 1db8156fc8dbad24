/*
 * Keeps the process-wide print state: printers, paper catalogue, current print info, calibrations
 * and disc sizes. The instance is made once and loaded once, either on the first caller's thread
 * or on a worker, and a one-shot gate opens when loading ends. Some getters wait at that gate with
 * a time limit; others return at once with whatever is there. mutex_ guards the shared fields,
 * while file, settings and view calls are made outside it. Changed calibrations and disc sizes are
 * written to the defaults from a snapshot taken under the lock.
 */
#include "printing/WFPrintController.h"

#include "common/QBXMLParser.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/Workers.h"
#include "kit/print/PrinterBackend.h"
#include "printing/WFPrintPaperViewInterface.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

namespace {

constexpr char kPapersElement[] = "papers";
constexpr char kPaperElement[] = "paper";
constexpr char kPaperResourceName[] = "paper";
constexpr char kPaperResourceType[] = "xml";

// The instance lives until the process ends: the start-up thread may still be
// loading into it while the process exits, so it is never destroyed then.
struct Singleton {
    std::once_flag made;
    std::atomic<bool> initialized{false};
    WFPrintController* instance = nullptr;
};

// The pointer is atomic because resetForTesting swaps in a fresh Singleton. A std::once_flag
// cannot be reset, so a new instance needs a new struct with unused flags.
std::atomic<Singleton*>& singleton()
{
    static std::atomic<Singleton*> s{new Singleton};
    return s;
}

std::atomic<long long>& gateTimeoutMs()
{
    static std::atomic<long long> ms{10000};
    return ms;
}

// Text and booleans do not count, although QVariant could convert them: a setting stored as the
// string "12" is treated as no number.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Two finite numbers under two keys of a dictionary entry; none when the
// entry has another shape.
std::optional<std::pair<float, float>> numberPair(const QVariant& entry, const char* first, const char* second)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = entry.toMap();
    const QVariant a = map.value(QLatin1String(first));
    const QVariant b = map.value(QLatin1String(second));
    if (!isNumber(a) || !isNumber(b))
        return std::nullopt;
    // Finiteness is tested after narrowing to float, because a double such as 1e300 is finite
    // itself but has no finite float value.
    const float fa = a.toFloat(), fb = b.toFloat();
    if (!std::isfinite(fa) || !std::isfinite(fb))
        return std::nullopt;
    return std::make_pair(fa, fb);
}

bool strictlyLater(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    // A missing date is earlier than any date; two missing dates are equal.
    if (!a)
        return false;
    if (!b)
        return true;
    return *a > *b;
}

// Opens the gate on every way out of a scope, an exception included, so that waiting threads are
// not held until their time limit.
struct OpenOnExit {
    kit::OneShotGate& gate;
    ~OpenOnExit() { gate.open(); }
};

// An exception is logged and swallowed here, so a step that throws neither stops the steps after
// it nor escapes from the loading thread.
template <class Fn> void runStep(const char* what, Fn&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        kit::log(QStringLiteral("Loading %1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
    } catch (...) {
        kit::log(QStringLiteral("Loading %1 failed").arg(QLatin1String(what)));
    }
}

} // namespace

// ---- the instance

namespace {

// Makes the instance without loading it. call_once lets concurrent first callers share one
// instance, which is already registered with the interface when they get it.
Singleton* madeSingleton()
{
    Singleton* s = singleton().load();
    std::call_once(s->made, [s] {
        s->instance = new WFPrintController();
        WFPrintControllerInterface::setPrintController(s->instance);
    });
    return s;
}

} // namespace

WFPrintController* WFPrintController::printController()
{
    Singleton* s = madeSingleton();
    // exchange lets exactly one caller load. That caller returns after loading has ended; a
    // concurrent one gets the instance straight away and depends on the gate for complete data.
    if (!s->initialized.exchange(true))
        s->instance->getInitInfo();
    return s->instance;
}

// The flag is set only after the instance has been made, so true means the pointer can be
// returned. Loading may still be running then.
WFPrintController* WFPrintController::existingController()
{
    Singleton* s = singleton().load();
    return s->initialized.load() ? s->instance : nullptr;
}

WFPrintController* WFPrintController::startLoading()
{
    Singleton* s = madeSingleton();
    WFPrintController* controller = s->instance;
    // This is the flag printController tests too, so whichever of the two comes first does the
    // loading and the other skips it.
    if (!s->initialized.exchange(true))
        kit::Workers::process().start([controller] { controller->getInitInfo(); }, "Print settings");
    return controller;
}

void WFPrintController::resetForTesting()
{
    // The old instance is kept for the process's life, as the shared one
    // would be: views and panels made with it keep its address. Its loading
    // is waited for, so that it does not run on into the next test or the
    // process's exit.
    Singleton* current = singleton().load();
    if (current->initialized.load() && current->instance)
        current->instance->waitForInitInfo();
    // The loading thread itself ends too, not only its loading.
    kit::Workers::process().waitForAll(int(gateTimeout().count()));
    Singleton* old = singleton().exchange(new Singleton);
    static auto* retired = new std::vector<Singleton*>;
    retired->push_back(old);
    // The interface is cleared only while it still names the retired instance; another controller
    // registered there stays.
    if (WFPrintControllerInterface::printController() == old->instance)
        WFPrintControllerInterface::setPrintController(nullptr);
}

void WFPrintController::setGateTimeout(std::chrono::milliseconds timeout)
{
    gateTimeoutMs() = timeout.count();
}

std::chrono::milliseconds WFPrintController::gateTimeout()
{
    return std::chrono::milliseconds(gateTimeoutMs().load());
}

WFPrintController::WFPrintController() = default;

WFPrintController::~WFPrintController() = default;

// Returns false when the time limit passes, and the getters then go on with partial data. Do not
// call it with mutex_ held, since the loader needs that lock, nor from a loading step, since the
// gate opens only after the last step has ended.
bool WFPrintController::waitForInitInfo() const
{
    if (gate_.isOpen())
        return true;
    if (gate_.wait(gateTimeout()))
        return true;
    kit::log(QStringLiteral("Printers and papers are still loading after %1 ms; going on with what is loaded")
                 .arg(gateTimeout().count()));
    return false;
}

void WFPrintController::getInitInfo()
{
    // Declared first so that it is destroyed last: the gate opens when all the steps are over.
    OpenOnExit openGate{gate_};
    const kit::print::PrintInfo shared = kit::print::PrintInfo::shared();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        printInfo_ = shared;
    }
    // Must run before the calibrations step, which goes through printerNames_ to fill in missing
    // entries. The names are gathered in a local list, so the lock is held only for the
    // assignment.
    runStep("printers", [this] {
        QStringList names;
        for (const kit::print::PrinterDescription& p : kit::print::PrinterBackend::current()->printers()) {
            // A printer left out here also gets no zero calibration from loadCalibrations.
            if (p.type == QLatin1String(kit::print::kFaxPrinterType) || p.type == QLatin1String(kWFPageSenderPrinterType))
                continue;
            names.append(p.name);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        printerNames_ = names;
    });
    runStep("printer calibrations", [this] { loadCalibrations(); });
    runStep("the paper catalogue", [this] { loadPapers(); });
    runStep("disc sizes", [this] {
        const QVariantMap sizes = kit::Defaults::standard()->dictionaryForKey(QLatin1String(WFPrintDirectDiscPrefKey));
        std::lock_guard<std::mutex> lock(mutex_);
        directDiscPrefs_ = sizes;
    });
}

// ---- printer, page view, print info

QString WFPrintController::printer() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return printInfo_.printerName();
}

WFPrintPaperViewInterface* WFPrintController::printPaperView()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return printPaperView_;
}

void WFPrintController::setPrintPaperView(WFPrintPaperViewInterface* view)
{
    std::lock_guard<std::mutex> lock(mutex_);
    printPaperView_ = view;
}

kit::print::PrintInfo WFPrintController::printInfo() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return printInfo_;
}

void WFPrintController::setPrintInfo(const kit::print::PrintInfo& info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    printInfo_ = info;
}

QStringList WFPrintController::printerNames() const
{
    waitForInitInfo();
    std::lock_guard<std::mutex> lock(mutex_);
    return printerNames_;
}

QStringList WFPrintController::sortedPaperNames() const
{
    waitForInitInfo();
    QStringList names;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const WFPrintPaperPtr& paper : papers_)
            names.append(paper->name());
    }
    // Sorted on the copy after the lock is released, so papers_ keeps its load order, which
    // paperWithName depends on. Names that differ only in case stay in that order.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

// Does not wait for loading. The copied vector shares ownership of its papers, so it stays usable
// after loadPapers replaces the catalogue.
std::vector<WFPrintPaperPtr> WFPrintController::papers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return papers_;
}

WFPrintPaperPtr WFPrintController::paperWithName(const QString& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Searched from the end so that the paper added last wins when several share a name, for
    // instance one from the user's folder over a shipped one.
    for (auto it = papers_.rbegin(); it != papers_.rend(); ++it) {
        if ((*it)->name() == name)
            return *it;
    }
    return nullptr;
}

// ---- the catalogue

QStringList WFPrintController::paperFilePaths()
{
    const QString fileName = QString::fromLatin1(kWFPaperFileName);
    // The order carries meaning: loadPapers treats index 0 as the shipped catalogue, and papers
    // from later files are added behind those of earlier ones.
    return {kit::Bundle::mainBundle()->pathForResource(QLatin1String(kPaperResourceName),
                                                       QLatin1String(kPaperResourceType)),
            kit::Paths::sharedFolder() + QLatin1Char('/') + fileName,
            kit::Paths::userApplicationFolder() + QLatin1Char('/') + fileName};
}

void WFPrintController::loadPapers()
{
    std::vector<WFPrintPaperPtr> papers;
    std::optional<QDateTime> shippedDate;
    const QStringList paths = paperFilePaths();
    for (int i = 0; i < paths.size(); ++i) {
        // The first is the application's own catalogue.
        if (!paths[i].isEmpty())
            loadPapersWithContentsOfFile(paths[i], papers, i == 0);
        // Taken right after the first file, while the list holds nothing but shipped papers. The
        // newest date wins, undated papers are passed over, and the result stays empty when no
        // paper has a date.
        if (i == 0)
            for (const WFPrintPaperPtr& paper : papers)
                if (paper->date() && (!shippedDate || *paper->date() > *shippedDate))
                    shippedDate = paper->date();
    }
    // Replaced as a whole: views holding papers of the old catalogue keep them.
    std::lock_guard<std::mutex> lock(mutex_);
    papers_ = std::move(papers);
    shippedDate_ = shippedDate;
}

std::optional<QDateTime> WFPrintController::shippedCatalogueDate() const
{
    waitForInitInfo();
    std::lock_guard<std::mutex> lock(mutex_);
    return shippedDate_;
}

bool WFPrintController::loadPapersWithContentsOfFile(const QString& path, std::vector<WFPrintPaperPtr>& papers,
                                                     bool shipped)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Only regular files: a FIFO or device in the shared folder must not block
    // or flood the loader.
    if (!info.isFile() || info.size() > kMaxFileBytes) {
        kit::log(QStringLiteral("Paper catalogue %1 skipped: not a regular file of at most %2 bytes")
                     .arg(path)
                     .arg(kMaxFileBytes));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // One byte more than the limit is asked for, so a file that grew after the size check is
    // refused by the size test on the data instead of being parsed cut short.
    return loadPapersWithContentsOfData(file.read(kMaxFileBytes + 1), papers, shipped);
}

// A false result leaves the given list as it was. True means that the data parsed with the
// expected root element, even if no paper was added.
bool WFPrintController::loadPapersWithContentsOfData(const QByteArray& bytes, std::vector<WFPrintPaperPtr>& papers,
                                                     bool shipped)
{
    if (bytes.size() > kMaxFileBytes)
        return false;
    QBXMLParser::Limits limits;
    limits.maxInputBytes = kMaxFileBytes;
    limits.maxDepth = 32;
    limits.maxElements = 500000;
    limits.maxCharacterBytes = kMaxFileBytes;
    const std::unique_ptr<QBXMLParser> parser = QBXMLParser::parse(bytes, limits);
    if (!parser || !parser->root() || parser->root()->nodeString() != QLatin1String(kPapersElement))
        return false;
    extractPapers(*parser->root(), papers, shipped);
    return true;
}

void WFPrintController::extractPapers(const QBXMLData& root, std::vector<WFPrintPaperPtr>& papers, bool shipped)
{
    if (root.nodeString() != QLatin1String(kPapersElement))
        return;
    int paperCount = 0;
    // One label allowance is made per file and handed by address to each paper read, so it is
    // meant for the file as a whole and not for a single paper.
    int labelBudget = kMaxLabelsPerFile;
    for (int i = 0; i < root.childCount(); ++i) {
        const QBXMLData* node = root.childAtIndex(i);
        if (node->nodeString() != QLatin1String(kPaperElement))
            continue;
        // Every paper element counts, including duplicates and those the filter drops later.
        // Papers added before the limit was reached are kept.
        if (++paperCount > kMaxPapersPerFile) {
            kit::log(QStringLiteral("Paper catalogue holds more than %1 papers; the rest are ignored")
                         .arg(kMaxPapersPerFile));
            break;
        }
        WFPrintPaperPtr paper = WFPrintPaper::paperWithXML(*node, &labelBudget);
        const auto listed = std::find_if(papers.begin(), papers.end(),
                                         [&paper](const WFPrintPaperPtr& p) { return p->isEqual(*paper); });
        if (listed != papers.end()) {
            // A listed paper gives way only to a strictly later date. With equal dates, or with
            // none on either side, the one loaded first stays, so repeating a file changes
            // nothing.
            if (!strictlyLater(paper->date(), (*listed)->date()))
                continue;
            papers.erase(listed);
        }
        if (shipped || passesEditionFilter(*paper))
            papers.push_back(std::move(paper));
    }
}

// Applied to the catalogues outside the application only: a paper gets in by its manufacturer or
// by being direct to disc, and either is enough.
bool WFPrintController::passesEditionFilter(const WFPrintPaper& paper)
{
    return paper.manufacturer() == QLatin1String(kWFEditionManufacturer) || paper.isDirectToDisc();
}

// ---- calibrations

void WFPrintController::writeSetting(const QVariant& value, const char* key)
{
    // Callers release mutex_ first and pass a snapshot, so that other threads are not held up
    // while the defaults are synchronised.
    const std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    defaults->setObject(value, QLatin1String(key));
    defaults->synchronize();
}

// The caller must hold mutex_, and locking it again here would deadlock. The pair is left and top
// in millimetres as stored, not as calibrationFor reports them. An empty name, an absent entry or
// a malformed one gives none.
std::optional<std::pair<float, float>> WFPrintController::calibrationLocked(const QString& printerName) const
{
    if (printerName.isEmpty())
        return std::nullopt;
    return numberPair(calibrations_.value(printerName), kLeft, kTop);
}

void WFPrintController::loadCalibrations()
{
    QVariantMap calibrations = kit::Defaults::standard()->dictionaryForKey(QLatin1String(WFPrintCalibrationsPrefKey));
    bool added = false;
    QVariantMap snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const QString& printer : printerNames_) {
            // An entry without two usable numbers is replaced by zeros just like a missing one.
            // Entries of printers not in the list are kept, so their calibration is still there
            // when they return.
            if (numberPair(calibrations.value(printer), kLeft, kTop))
                continue;
            calibrations.insert(printer, QVariantMap{{QLatin1String(kLeft), 0.0}, {QLatin1String(kTop), 0.0}});
            added = true;
        }
        calibrations_ = calibrations;
        snapshot = calibrations_;
    }
    // Written back only when an entry was added, so an ordinary start leaves the defaults alone.
    if (added)
        writeSetting(snapshot, WFPrintCalibrationsPrefKey);
}

// Turns the stored offset into the value shown, counted back from kCalibrationOrigin: a stored 2
// is shown as the origin less 2, and a new printer with 0 shows the origin itself.
std::optional<QVariantMap> WFPrintController::calibrationFor(const QString& printerName) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto stored = calibrationLocked(printerName);
    if (!stored)
        return std::nullopt;
    return QVariantMap{{QLatin1String(kLeft), kCalibrationOrigin - stored->first},
                       {QLatin1String(kTop), kCalibrationOrigin - stored->second}};
}

// The reverse of calibrationFor, for the current printer: entering the origin less 2 stores 2.
// Values that are not finite are ignored, as numberPair would refuse them when they are read back.
void WFPrintController::setCalibrationLeft(float left, float top)
{
    if (!std::isfinite(left) || !std::isfinite(top))
        return;
    const float storedLeft = kCalibrationOrigin - left;
    const float storedTop = kCalibrationOrigin - top;
    if (!std::isfinite(storedLeft) || !std::isfinite(storedTop))
        return;
    QVariantMap snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const QString printer = printInfo_.printerName();
        // Only a printer that already has a usable entry can be changed; for others, such as an
        // empty printer name, the call does nothing.
        if (!calibrationLocked(printer))
            return;
        calibrations_.insert(printer, QVariantMap{{QLatin1String(kLeft), double(storedLeft)},
                                                  {QLatin1String(kTop), double(storedTop)}});
        snapshot = calibrations_;
    }
    writeSetting(snapshot, WFPrintCalibrationsPrefKey);
}

// Looks up the printer named in the given info, which need not be the controller's current one.
// Without calibration, or without a stored entry, all four margins become 0.
void WFPrintController::setMargins(kit::print::PrintInfo& info, bool withCalibration) const
{
    float left = 0, top = 0;
    if (withCalibration) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto stored = calibrationLocked(info.printerName())) {
            left = stored->first * kWFPointsPerMillimetre;
            top = stored->second * kWFPointsPerMillimetre;
        }
    }
    // Opposite margins get opposite signs, so the area is moved and not resized: a stored left of
    // 2 mm gives 2 mm on the left and -2 mm on the right, both in points.
    info.setLeftMargin(left);
    info.setRightMargin(-left);
    info.setTopMargin(top);
    info.setBottomMargin(-top);
}

void WFPrintController::setPrinter(const QString& printerName)
{
    WFPrintPaperViewInterface* view = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        printInfo_.setPrinterName(printerName);
        view = printPaperView_;
    }
    // The view is called after the lock is released, so that it can use the controller's locking
    // getters without a deadlock. The paper carries print info of its own, which has to name the
    // same printer.
    if (view) {
        if (const std::shared_ptr<WFPrintPaper> paper = view->printPaper(); paper && paper->printInfo())
            paper->printInfo()->setPrinterName(printerName);
    }
    writeSetting(printerName, WFPrintSelectedPrinterPrefKey);
}

void WFPrintController::changePrintPaper(const WFPrintPaperPtr& paper)
{
    // The paper takes on the current printer before the view sees it. A null paper is passed on to
    // the view as it is.
    if (paper && paper->printInfo())
        paper->printInfo()->setPrinterName(printer());
    if (WFPrintPaperViewInterface* view = printPaperView())
        view->setPrintPaper(paper);
}

// ---- direct-to-disc diameters

QString WFPrintController::directDiscKey(const WFPrintPaper& paper)
{
    // Only a null UUID falls back to the name, so papers without a UUID that share a name also
    // share their stored sizes.
    return paper.UUID().isNull() ? paper.name() : paper.UUID();
}

// Reads the sizes from the paper's first label: the width is converted from points, while the hole
// property is already in millimetres. Without labels it returns false and leaves the outputs
// untouched.
bool WFPrintController::ownDiameters(const WFPrintPaper& paper, float* total, float* hole)
{
    if (paper.printLabels().empty())
        return false;
    const WFPrintLabel& first = *paper.printLabels().front();
    if (total)
        *total = first.size().width / kWFPointsPerMillimetre;
    if (hole)
        *hole = WFPrintReadNumber(first.propertyForKey(QLatin1String(kWFLabelPropertyHole)).value_or(QString()));
    return true;
}

// The caller must hold mutex_. A malformed entry counts as none.
std::optional<WFPrintController::DiscSizes> WFPrintController::discEntryLocked(const WFPrintPaper& paper) const
{
    const auto pair = numberPair(directDiscPrefs_.value(directDiscKey(paper)), kTotalDiameter, kHoleDiameter);
    if (!pair)
        return std::nullopt;
    return DiscSizes{pair->first, pair->second};
}

// The result tells where the sizes come from: true for the user's stored entry, false for the
// paper's own. A paper without labels and without an entry gives 0 for both. Either output may be
// null.
bool WFPrintController::directDiscPrefsForPaper(const WFPrintPaper& paper, float* total, float* hole) const
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto entry = discEntryLocked(paper)) {
            if (total)
                *total = entry->total;
            if (hole)
                *hole = entry->hole;
            return true;
        }
    }
    float ownTotal = 0, ownHole = 0;
    ownDiameters(paper, &ownTotal, &ownHole);
    if (total)
        *total = ownTotal;
    if (hole)
        *hole = ownHole;
    return false;
}

// Returns true only when the stored settings changed, so refused sizes and repeated ones give
// false. A hole of 0 is accepted.
bool WFPrintController::setDirectDiscDiameter(float total, float hole, const WFPrintPaper& paper)
{
    // A disc needs a size, and its hole must fit inside it.
    if (!std::isfinite(total) || !std::isfinite(hole) || total <= 0 || hole < 0 || hole >= total)
        return false;
    const QString key = directDiscKey(paper);
    float ownTotal = 0, ownHole = 0;
    const bool hasOwn = ownDiameters(paper, &ownTotal, &ownHole);
    QVariantMap snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The paper's own diameter comes back from points, so it is compared
        // to a thousandth of a millimetre: typing the shown value back must
        // not store it as the user's own.
        const auto same = [](float a, float b) { return std::abs(a - b) < 0.001f; };
        // Sizes equal to the paper's own clear the user's entry. If 118 mm comes back from points
        // as 117.99999, typing 118 counts as the same, while 118.01 is stored. contains is used so
        // that a malformed entry is removed as well.
        if (hasOwn && same(total, ownTotal) && same(hole, ownHole)) {
            if (!directDiscPrefs_.contains(key))
                return false;
            directDiscPrefs_.remove(key);
        } else {
            // Exact comparison is enough here, because a float stored as a double comes back
            // unchanged.
            if (const auto entry = discEntryLocked(paper); entry && entry->total == total && entry->hole == hole)
                return false;
            directDiscPrefs_.insert(key, QVariantMap{{QLatin1String(kTotalDiameter), double(total)},
                                                     {QLatin1String(kHoleDiameter), double(hole)}});
        }
        snapshot = directDiscPrefs_;
    }
    writeSetting(snapshot, WFPrintDirectDiscPrefKey);
    return true;
}

// Drops the user's entry so that directDiscPrefsForPaper falls back to the paper's own sizes.
// Nothing is written when there was no entry.
void WFPrintController::setDirectDiscDefaultsForPaper(const WFPrintPaper& paper)
{
    QVariantMap snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!directDiscPrefs_.contains(directDiscKey(paper)))
            return;
        directDiscPrefs_.remove(directDiscKey(paper));
        snapshot = directDiscPrefs_;
    }
    writeSetting(snapshot, WFPrintDirectDiscPrefKey);
}

// Works on a copy, so the label of the catalogue paper keeps its values. Bleed is turned off in
// every case; size, place and hole change only when the user has stored sizes for the paper.
std::shared_ptr<WFPrintLabel> WFPrintController::adjustDirectToQuillmark(const WFPrintLabel& label,
                                                                        const WFPrintPaper& paper) const
{
    std::shared_ptr<WFPrintLabel> copy = label.copy();
    copy->setProperty(QStringLiteral("false"), QLatin1String(kWFLabelPropertyBleed));
    std::optional<DiscSizes> entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entry = discEntryLocked(paper);
    }
    if (!entry)
        return copy;
    const float d = entry->total * kWFPointsPerMillimetre;
    const kit::Size size = label.size();
    const kit::Point at = label.location();
    // Growing by half the difference on each side keeps the centre: a label 100 points wide at x
    // 50 with d 120 moves to x 40, its centre staying at 100. If width and height differ, y and
    // height are left alone.
    if (size.width == size.height) {
        copy->setLocation(kit::Point(at.x - (d - size.width) / 2, at.y - (d - size.height) / 2));
        copy->setSize(kit::Size(d, d));
    } else {
        // Centred across its old place, as the square case is.
        copy->setX(at.x - (d - size.width) / 2);
        copy->setWidth(d);
    }
    // The hole stays in millimetres, the unit ownDiameters reads it in, although the size above
    // was converted to points.
    copy->setProperty(QString::number(double(entry->hole)), QLatin1String(kWFLabelPropertyHole));
    return copy;
}
