/*
 * Runs the Paper panel: choosing paper and printer, calibrating, setting disc diameters and
 * starting prints. A worker loads papers and printers and then opens gate_; work that needs them
 * waits for that gate or is queued on it. Menu, script and start-up choices meet in
 * labelDidChangeTo, which puts the paper on the page and sets the controls to match. Print
 * requests go through printSheet to runPrint, or to the disc bridge when a LightScribe paper is
 * chosen. Callbacks that may come late hold a QPointer, and updatingControls_ keeps values set by
 * code from being taken as edits.
 */
#include "printing/WFPaperFunctionView.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/MainThread.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/print/PageLayout.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Menu.h"
#include "kit/ui/MenuItem.h"
#include "kit/ui/PopUpButton.h"
#include "kit/ui/Sheet.h"
#include "kit/ui/Stepper.h"
#include "model/services/QBShellServices.h"
#include "printing/QBLightScribePrinting.h"
#include "printing/QBPlainPaperLocFormatter.h"
#include "printing/WFPaperPanelHooks.h"
#include "printing/WFPaperViewHolder.h"
#include "printing/WFPrintController.h"
#include "printing/WFPrintPaperView.h"
#include "controls/QBDocEditorHost.h"
#include "controls/QBFunctionRegistry.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Actions of the paper and printer menus.
constexpr char kLabelDidChangeAction[] = "labelDidChange:";
constexpr char kPrinterDidChangeAction[] = "printerDidChange:";
constexpr char kEditLabelListAction[] = "editLabelList:";

// Localized keys.
constexpr char kOtherKey[] = "Other";
constexpr char kOtherFormatKey[] = "Other (%@)";
constexpr char kEditListKey[] = "Edit Paper List...";
constexpr char kNoDesignTitleKey[] = "No Design Specified";
constexpr char kNoDesignMessageKey[] =
    "Drag a design from the list at the left to a slot on the right to specify what to print on the media.";
constexpr char kNotAvailableKey[] = "LightScribe is not available";
constexpr char kNoDrivesKey[] = "No LightScribe drives found.";
constexpr char kNoDriverKey[] = "No LightScribe driver found.";
constexpr char kNoAnswerKey[] = "The LightScribe software does not answer.";
constexpr char kLookingForDrivesKey[] = "Looking for LightScribe drives...";
constexpr char kNoAnswerStateKey[] = "LightScribe does not answer";
// The state of the disc library last told in the "not available" sheet; the
// sheet comes again only when the state is another.
constexpr char kUnavailableToldPrefKey[] = "LightScribeUnavailableTold";
constexpr char kPrintFailedKey[] = "PrintFailed";

// Class-level state, one for the process: the bridge and whether it was set
// up for the current panel.
std::unique_ptr<QBLightScribePrinting>& bridge()
{
    static std::unique_ptr<QBLightScribePrinting> b;
    return b;
}
// Tells a bridge that was never asked for from one that was asked for and is missing; bridge() is
// null in both cases.
bool gLightScribeInit = false;

std::shared_ptr<kit::Defaults> defaults()
{
    return kit::Defaults::standard();
}

// Manufacturer items carry a string instead of a paper, for which value() gives a null pointer.
WFPrintPaperPtr paperOf(const kit::MenuItem& item)
{
    return item.representedObject().value<WFPrintPaperPtr>();
}

// Arrows only: the field beside each stepper shows its value.
QDoubleSpinBox* makeStepper(QWidget* parent, double low, double high, double step)
{
    auto* stepper = new kit::Stepper(parent);
    stepper->setRange(low, high);
    stepper->setSingleStep(step);
    stepper->setDecimals(1);
    // Without this, typing into the spin box would report each digit; now the value is reported
    // when editing ends.
    stepper->setKeyboardTracking(false);
    return stepper;
}

QString numberText(float v)
{
    return QLocale().toString(double(v), 'f', 1);
}

} // namespace

// ---- start-up

WFPaperFunctionView::WFPaperFunctionView(QWidget* parent) : QWidget(parent)
{
    setProperty("kitTag", kTag);
    setObjectName(QStringLiteral("WFPaperFunctionView"));
    // The names registered here are the ones the menu items and the printer list carry as their
    // action, with this panel as target, so both sides have to use the same constants.
    registerAction(QString::fromLatin1(kLabelDidChangeAction),
                   [this](const kit::Sender& s) { labelDidChange(s); });
    registerAction(QString::fromLatin1(kPrinterDidChangeAction),
                   [this](const kit::Sender& s) { printerDidChange(s); });
    registerAction(QString::fromLatin1(kEditLabelListAction), [this](const kit::Sender&) { editLabelList(); });
    registerAction(QStringLiteral("printLabels:"), [this](const kit::Sender& s) { printLabels(s); });
    registerAction(QStringLiteral("runPageLayout:"), [this](const kit::Sender& s) { runPageLayout(s); });
    registerAction(QStringLiteral("printLabelOutlines:"), [this](const kit::Sender&) { printLabelOutlines(); });
    registerAction(QStringLiteral("printCalibrationPage:"), [this](const kit::Sender&) { printCalibrationPage(); });
    registerAction(QStringLiteral("buyMore:"), [this](const kit::Sender&) { buyMore(); });

    makeControls();

    // The panel's start-up: the bridge is set up again for this panel, the
    // gate closes, the printer list empties, and the wake thread loads.
    gLightScribeInit = false;
    // A new gate for this panel. It has to exist before wakeThread(), which takes its own share of
    // it, so the worker can open it even after the panel is gone.
    gate_ = std::make_shared<kit::OneShotGate>();
    printerList_->removeAllItems();
    wakeThread();
}

WFPaperFunctionView::~WFPaperFunctionView()
{
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

void WFPaperFunctionView::registerPanel()
{
    WFPaperFunctionViewInterface::setCleanUp(&WFPaperFunctionView::cleanUp);
    QBFunctionRegistry::registerPanel(kQBPaperFunction, [] { return new WFPaperFunctionView; });
    QBFunctionRegistry::registerEditor(kQBPaperFunction, [] { return WFPaperViewHolder::makeEditor(); });
}

void WFPaperFunctionView::makeControls()
{
    // Columns side by side, as in the Edit panel, so that the panel stays low
    // and the sheet above it keeps the room the canvas has in Edit.
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(8, 8, 8, 8);
    columns->setSpacing(16);
    QGridLayout* grid = nullptr;
    int row = 0;
    // Ends the column before it with a stretching row, so the controls stay at the top, and starts
    // a fresh grid at row 0. It has to run before the first addWidget(), as grid is null until
    // then.
    const auto nextColumn = [&] {
        if (grid)
            grid->setRowStretch(row, 1);
        grid = new QGridLayout;
        grid->setVerticalSpacing(4);
        columns->addLayout(grid, 1);
        row = 0;
    };
    auto label = [this](const QString& text) { return new QLabel(text, this); };

    nextColumn();
    grid->addWidget(label(QStringLiteral("Paper:")), row++, 0, 1, 3);
    labelList_ = new kit::PopUpButton(false, this);
    grid->addWidget(labelList_, row++, 0, 1, 3);
    editMenuItem_ = kit::MenuItem::create(QBLocalizedString(QLatin1String(kEditListKey)),
                                          QString::fromLatin1(kEditLabelListAction));
    editMenuItem_->setTarget(this);
    labelList_->menu()->addItem(editMenuItem_);
    labelList_->setAutoenablesItems(false);
    // The favourites editor comes later; until then its item cannot be chosen.
    editMenuItem_->setEnabled(WFPaperPanelHooks::hasLabelListEditor());

    buyMoreButton_ = new QPushButton(QStringLiteral("Buy More…"), this);
    grid->addWidget(buyMoreButton_, row++, 0, 1, 3);
    connect(buyMoreButton_, &QPushButton::clicked, this, [this] { buyMore(); });

    grid->addWidget(label(QStringLiteral("Printer:")), row++, 0, 1, 3);
    printerList_ = new kit::PopUpButton(false, this);
    printerList_->setAction(QString::fromLatin1(kPrinterDidChangeAction));
    printerList_->setTarget(this);
    grid->addWidget(printerList_, row++, 0, 1, 3);

    nextColumn();
    grid->addWidget(label(QStringLiteral("Calibration (mm)")), row++, 0, 1, 3);
    grid->addWidget(label(QStringLiteral("Left:")), row, 0);
    leftCalibration_ = new QLineEdit(numberText(WFPrintController::kCalibrationOrigin), this);
    leftStepper_ = makeStepper(this, 0, 40, 0.5);
    grid->addWidget(leftCalibration_, row, 1);
    grid->addWidget(leftStepper_, row++, 2);
    grid->addWidget(label(QStringLiteral("Top:")), row, 0);
    topCalibration_ = new QLineEdit(numberText(WFPrintController::kCalibrationOrigin), this);
    topStepper_ = makeStepper(this, 0, 40, 0.5);
    grid->addWidget(topCalibration_, row, 1);
    grid->addWidget(topStepper_, row++, 2);
    // Set before the steppers are wired further down, so the starting values do not reach the
    // controller as the user's calibration.
    leftStepper_->setValue(WFPrintController::kCalibrationOrigin);
    topStepper_->setValue(WFPrintController::kCalibrationOrigin);
    printCalibrationButton_ = new QPushButton(QStringLiteral("Print Calibration Page"), this);
    grid->addWidget(printCalibrationButton_, row++, 0, 1, 3);
    connect(printCalibrationButton_, &QPushButton::clicked, this, [this] { printCalibrationPage(); });

    nextColumn();
    totalDiamLabel_ = label(QStringLiteral("Disc diameter (mm):"));
    totalDiamEdit_ = new QLineEdit(this);
    totalStepper_ = makeStepper(this, 20, 130, 0.5);
    grid->addWidget(totalDiamLabel_, row, 0);
    grid->addWidget(totalDiamEdit_, row, 1);
    grid->addWidget(totalStepper_, row++, 2);
    holeDiamLabel_ = label(QStringLiteral("Hole diameter (mm):"));
    holeDiamEdit_ = new QLineEdit(this);
    holeStepper_ = makeStepper(this, 0, 60, 0.5);
    grid->addWidget(holeDiamLabel_, row, 0);
    grid->addWidget(holeDiamEdit_, row, 1);
    grid->addWidget(holeStepper_, row++, 2);
    defaultDiamButton_ = new QPushButton(QStringLiteral("Default"), this);
    grid->addWidget(defaultDiamButton_, row++, 0, 1, 3);
    connect(defaultDiamButton_, &QPushButton::clicked, this, [this] { defaultDiam(); });

    lightScribeImageView_ = new QLabel(QStringLiteral("LightScribe"), this);
    grid->addWidget(lightScribeImageView_, row++, 0, 1, 3);
    // What the drive test is doing or found, while Print waits on it.
    driveStateLabel_ = new QLabel(this);
    driveStateLabel_->setWordWrap(true);
    grid->addWidget(driveStateLabel_, row++, 0, 1, 3);
    lightScribeDiagnosticsButton_ = new QPushButton(QStringLiteral("Drive Diagnostics…"), this);
    grid->addWidget(lightScribeDiagnosticsButton_, row++, 0, 1, 3);
    connect(lightScribeDiagnosticsButton_, &QPushButton::clicked, this, [this] { lightScribeDiagnostics(); });

    nextColumn();
    // The empty first row takes the spare height here, which moves the buttons to the bottom of
    // the column.
    grid->setRowStretch(row++, 1);
    printOutlinesButton_ = new QPushButton(QStringLiteral("Print Outlines"), this);
    grid->addWidget(printOutlinesButton_, row++, 0, 1, 3);
    connect(printOutlinesButton_, &QPushButton::clicked, this, [this] { printLabelOutlines(); });
    printButton_ = new QPushButton(QStringLiteral("Print…"), this);
    printButton_->setDefault(true);
    grid->addWidget(printButton_, row++, 0, 1, 3);
    // The button as sender makes printLabels() treat the run as the user's, with print panel and
    // alerts.
    connect(printButton_, &QPushButton::clicked, this,
            [this] { printLabels(kit::Sender(static_cast<QObject*>(printButton_))); });
    // The panel's height is what its controls need; the function holder
    // keeps it and gives the rest of the window to the sheet.
    resize(qMax(width(), sizeHint().width()), sizeHint().height());

    // Fields act when editing ends; steppers at once.
    auto wireField = [this](QLineEdit* field, void (WFPaperFunctionView::*action)(float)) {
        connect(field, &QLineEdit::editingFinished, this, [this, field, action] { fieldEdited(field, action); });
    };
    auto wireStepper = [this](QDoubleSpinBox* stepper, void (WFPaperFunctionView::*action)(float)) {
        // showValue() sets the stepper from code and so fires this signal too; the flag keeps the
        // action from running again for the same change.
        connect(stepper, &QDoubleSpinBox::valueChanged, this, [this, action](double v) {
            if (!updatingControls_)
                (this->*action)(float(v));
        });
    };
    wireField(leftCalibration_, &WFPaperFunctionView::leftDidChange);
    wireField(topCalibration_, &WFPaperFunctionView::topDidChange);
    wireField(totalDiamEdit_, &WFPaperFunctionView::totalDiamDidChange);
    wireField(holeDiamEdit_, &WFPaperFunctionView::holeDiamDidChange);
    wireStepper(leftStepper_, &WFPaperFunctionView::leftDidChange);
    wireStepper(topStepper_, &WFPaperFunctionView::topDidChange);
    wireStepper(totalStepper_, &WFPaperFunctionView::totalDiamDidChange);
    wireStepper(holeStepper_, &WFPaperFunctionView::holeDiamDidChange);

    // Nothing direct-to-disc or LightScribe until a paper asks for it.
    for (QWidget* w : std::initializer_list<QWidget*>{totalDiamLabel_, totalDiamEdit_, totalStepper_, holeDiamLabel_,
                                                      holeDiamEdit_, holeStepper_, defaultDiamButton_,
                                                      lightScribeImageView_, lightScribeDiagnosticsButton_,
                                                      driveStateLabel_})
        w->setVisible(false);
}

void WFPaperFunctionView::wakeThread()
{
    // The worker itself does not touch the panel; self is tested on the main thread, where widgets
    // are destroyed. The gate is held by a shared pointer because it must outlive the panel if
    // that closes during loading.
    QPointer<WFPaperFunctionView> self(this);
    std::shared_ptr<kit::OneShotGate> gate = gate_;
    kit::Workers::process().start([self, gate] {
        // Opens the gate on whichever way the worker leaves this block, so those waiting are not
        // held until their timeout.
        struct OpenAtEnd {
            std::shared_ptr<kit::OneShotGate> gate;
            ~OpenAtEnd() { gate->open(); }
        } openAtEnd{gate};
        WFPrintController* controller = WFPrintController::printController();
        // Called for its effect: the papers are loaded here, off the main thread, before the gate
        // opens. The names returned are not needed.
        controller->sortedPaperNames();
        const QStringList printers = controller->printerNames();
        const QString stored = defaults()->stringForKey(QLatin1String(WFPrintSelectedPrinterPrefKey));
        // Queued, not waited for: a main thread waiting on the gate must
        // not hold up this thread.
        kit::performOnMainThread(
            [self, printers, stored] {
                if (!self)
                    return;
                self->printerList_->removeAllItems();
                self->printerList_->addItemsWithTitles(printers);
                if (printers.isEmpty())
                    return;
                // With B and C installed and A stored, B is chosen; with C stored, C is. Without
                // printers the controller keeps the printer it has.
                const QString chosen = printers.contains(stored) ? stored : printers.first();
                self->printerList_->selectItemWithTitle(chosen);
                self->printerDidChange(chosen);
            },
            false);
    }, "WFPaperFunctionView wake");
}

void WFPaperFunctionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    panelWillShow();
}

// Runs at each show, so its parts are made to be repeated: the bridge and its observer are set up
// once per panel, the menu is rebuilt, and the stored paper is chosen again as soon as the gate is
// open.
void WFPaperFunctionView::panelWillShow()
{
    if (!hiddenItemsMade_) {
        hiddenItemsMade_ = true;
        hiddenItems_.clear();
        lightScribeButtonsShowing_ = false;
    }
    buildLabelMenu();
    if (!gLightScribeInit) {
        bridge() = QBLightScribePrinting::make();
        if (bridge()) {
            QPointer<WFPaperFunctionView> self(this);
            kit::NotificationCenter::defaultCenter().addObserver(
                this,
                [self](const kit::Notification&) {
                    // Posted on a plug-in worker thread.
                    kit::performOnMainThread(
                        [self] {
                            if (self)
                                self->foundLightScribeDrives();
                        },
                        false);
                },
                QString::fromLatin1(kLightScribeDriveConnected));
        }
        gLightScribeInit = true;
    }
    // Covers a menu built just above while gLightScribeInit was still false. A menu that waits for
    // the gate is built later, and then buildLabelMenuNow() removes the item itself.
    if (!bridge()) {
        if (auto item = lightScribeMenuItem())
            labelList_->menu()->removeItem(item);
    }
    // Read when it runs: building the menu may have chosen a paper.
    QPointer<WFPaperFunctionView> self(this);
    gate_->whenOpen([self] {
        if (self)
            self->labelDidChange(defaults()->stringForKey(QLatin1String(WFPaperSelectedLabelPrefKey)));
    });
}

QBLightScribePrinting* WFPaperFunctionView::lightScribePrinting()
{
    return bridge().get();
}

void WFPaperFunctionView::cleanUp()
{
    // gLightScribeInit stays as it is, so a panel that was shown before does not make a new
    // bridge; later uses find null and take the no-driver way.
    bridge().reset();
}

std::shared_ptr<kit::MenuItem> WFPaperFunctionView::lightScribeMenuItem() const
{
    return lightScribeMenuItem_.lock();
}

// ---- pure rules

QString WFPaperFunctionView::manufacturerTitle(const QString& manufacturer)
{
    if (manufacturer == QLatin1String(kWFPaperManufacturerOther))
        return QBLocalizedString(QLatin1String(kOtherKey));
    if (QBPlainPaperLocFormatter::isPlainPaperManufacturer(manufacturer))
        return QBLocalizedString(manufacturer);
    return manufacturer;
}

QString WFPaperFunctionView::displayTitleForPaper(const WFPrintPaper& paper)
{
    // With the untranslated format a paper named "Mini" reads "Other (Mini)". The plain-paper
    // makers get their words translated within the name, and other names are shown as stored.
    if (paper.manufacturer() == QLatin1String(kWFPaperManufacturerOther)) {
        QString format = QBLocalizedString(QLatin1String(kOtherFormatKey));
        return format.replace(QLatin1String("%@"), paper.name());
    }
    if (QBPlainPaperLocFormatter::isPlainPaperManufacturer(paper.manufacturer()))
        return QBPlainPaperLocFormatter::localizePlainPaperInString(paper.name());
    return paper.name();
}

namespace {

// "https://host" from a setting that may or may not name its scheme; none
// for anything but an http or https host without a path.
std::optional<QUrl> siteRoot(const QString& webHost)
{
    QString text = webHost.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    url.setPath(QString());
    return url;
}

} // namespace

std::optional<QUrl> WFPaperFunctionView::buyMoreURL(const QString& webHost, const QString& buyMore)
{
    // Splits at the first colon, so a code may hold further ones: "V:12&3:x" gives vendor=V and
    // code=12%263%3Ax. A property without a colon gives no address.
    const qsizetype colon = buyMore.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    std::optional<QUrl> url = siteRoot(webHost);
    if (!url)
        return std::nullopt;
    url->setPath(QLatin1String(kWFBuyMorePath));
    // Vendor and code are query values: every character that could end or
    // change the query ("&", "#", "+", "=", spaces) is escaped.
    auto encode = [](const QString& v) {
        return QString::fromLatin1(QUrl::toPercentEncoding(v));
    };
    // Both values go in with one arg() call. Encoded text contains sequences such as %26, which a
    // second, chained arg() could take for a place marker.
    const QString query = QStringLiteral("vendor=%1&code=%2")
                              .arg(encode(buyMore.left(colon)), encode(buyMore.mid(colon + 1)));
    url->setQuery(query, QUrl::StrictMode);
    return url;
}

std::optional<QUrl> WFPaperFunctionView::downloadPageURL(const QString& webHost)
{
    std::optional<QUrl> url = siteRoot(webHost);
    if (url)
        url->setPath(QLatin1String(kWFDownloadPagePath));
    return url;
}

QString WFPaperFunctionView::storeVendor()
{
    // A result equal to the key counts as no translation. The order is the translation, then the
    // stored setting, then the built-in default.
    const QString localized = QBLocalizedString(QLatin1String(kWFStoreVendorKey));
    if (!localized.isEmpty() && localized != QLatin1String(kWFStoreVendorKey))
        return localized;
    const QString stored = defaults()->stringForKey(QLatin1String(kWFStoreVendorPrefKey));
    return stored.isEmpty() ? QString::fromLatin1(kWFDefaultStoreVendor) : stored;
}

std::optional<float> WFPaperFunctionView::fieldNumber(const QString& text)
{
    // The user's locale is tried first, then the C format with a decimal point, so where the
    // locale writes a decimal comma "12,5" is read as 12.5. The value must also fit a float: 1e39
    // is finite as a double but infinite as a float, and is refused.
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v) || !std::isfinite(float(v)))
        return std::nullopt;
    return float(v);
}

// ---- the paper menu

bool WFPaperFunctionView::waitForPapers()
{
    // Blocks the calling thread, but no longer than the controller's timeout. The callers here go
    // on after false as well, with whatever papers have been loaded by then.
    if (gate_->isOpen())
        return true;
    if (gate_->wait(WFPrintController::gateTimeout()))
        return true;
    kit::log(QStringLiteral("Paper panel: papers still loading; going on with what is there"));
    return false;
}

void WFPaperFunctionView::buildLabelMenu()
{
    if (gate_->isOpen()) {
        buildLabelMenuNow();
        return;
    }
    // Several requests before the gate opens make one build. The flag is cleared before the build,
    // so a request made after that is not lost.
    if (menuBuildPending_)
        return;
    menuBuildPending_ = true;
    QPointer<WFPaperFunctionView> self(this);
    gate_->whenOpen([self] {
        if (!self)
            return;
        self->menuBuildPending_ = false;
        self->buildLabelMenuNow();
    });
}

void WFPaperFunctionView::buildLabelMenuNow()
{
    WFPrintController* controller = WFPrintController::printController();
    QStringList list = defaults()->stringArrayForKey(QLatin1String(WFPaperLabelsFavoritesPrefKey));
    // Tells a list the user emptied from one that was never saved; both read as an empty list. An
    // emptied list leads to the editor, a missing one does so when there is an editor.
    const bool stored = defaults()->objectForKey(QLatin1String(WFPaperLabelsFavoritesPrefKey)).isValid();
    if (list.isEmpty()) {
        if (WFPaperPanelHooks::hasLabelListEditor() || stored) {
            QPointer<WFPaperFunctionView> self(this);
            // Opened from the event loop, after the present call has returned. The editor's
            // completion asks for a new build, so the menu can stay as it is for now.
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->editLabelList();
            });
            labelList_->selectItem(editMenuItem_);
            return;
        }
        // No editor yet and never a list: the edition's own papers, as the
        // editor would first offer them.
        for (const WFPrintPaperPtr& paper : controller->papers())
            if (paper->manufacturer() == QLatin1String(kWFEditionManufacturer) && !list.contains(paper->name()))
                list.append(paper->name());
    }
    // The selected paper is added after the sort and so comes last in its group when it is no
    // favourite. Without it the current choice would be missing from the menu.
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const QString selected = defaults()->stringForKey(QLatin1String(WFPaperSelectedLabelPrefKey));
    if (!selected.isEmpty() && !list.contains(selected))
        list.append(selected);

    std::shared_ptr<kit::Menu> menu = labelList_->menu();
    labelList_->selectItem(nullptr);
    menu->removeAllItems();
    // Goes in first so that the look-up by manufacturer in the loop finds it like any other group.
    // After the loop it is taken out and comes back at the end, if it received papers.
    auto other = kit::MenuItem::create(manufacturerTitle(QLatin1String(kWFPaperManufacturerOther)));
    other->setRepresentedObject(QString::fromLatin1(kWFPaperManufacturerOther));
    auto otherMenu = kit::Menu::create(other->title());
    otherMenu->setAutoenablesItems(false);
    other->setSubmenu(otherMenu);
    menu->addItem(other);
    lightScribeMenuItem_.reset();

    WFPrintPaperPtr chosen;
    for (const QString& name : list) {
        const WFPrintPaperPtr paper = controller->paperWithName(name);
        if (!paper)
            continue;
        const QString m = paper->manufacturer();
        std::shared_ptr<kit::MenuItem> top;
        // Groups are found by the manufacturer kept as represented object, not by title, since
        // showSelection() replaces the title with a paper's name. Three favourites from two makers
        // thus give two items, one with two papers in its submenu.
        const int index = menu->indexOfItemWithRepresentedObject(m);
        if (index >= 0) {
            top = menu->itemAtIndex(index);
        } else {
            top = kit::MenuItem::create(manufacturerTitle(m));
            top->setRepresentedObject(m);
            auto sub = kit::Menu::create(top->title());
            sub->setAutoenablesItems(false);
            top->setSubmenu(sub);
            menu->addItem(top);
            if (m == QLatin1String(kWFPaperManufacturerLightScribe))
                lightScribeMenuItem_ = top;
        }
        const QString title = QBPlainPaperLocFormatter::isPlainPaperManufacturer(m)
                                  ? QBPlainPaperLocFormatter::localizePlainPaperInString(paper->name())
                                  : paper->name();
        auto item = kit::MenuItem::create(title, QString::fromLatin1(kLabelDidChangeAction));
        item->setTarget(this);
        item->setRepresentedObject(QVariant::fromValue(paper));
        top->submenu()->addItem(item);
        if (name == selected)
            chosen = paper;
    }

    bool choseHere = false;
    if (!chosen) {
        // The first listed name that has a paper (a missing favourite is skipped).
        for (const QString& name : list) {
            if ((chosen = controller->paperWithName(name)))
                break;
        }
        // A stored choice is just marked here, and panelWillShow() puts it on the page. A
        // substitute chosen here has to go through labelDidChange(), which also stores it.
        choseHere = chosen != nullptr;
    }

    menu->removeItem(other);
    if (otherMenu->numberOfItems() > 0) {
        menu->addItem(other);
        other->setState(kit::OffState);
    }
    menu->addSeparator();
    // The same item is used again after each rebuild; the panel's own pointer kept it alive
    // through removeAllItems().
    menu->addItem(editMenuItem_);
    editMenuItem_->setEnabled(WFPaperPanelHooks::hasLabelListEditor());
    if (gLightScribeInit && !bridge()) {
        if (auto item = lightScribeMenuItem())
            menu->removeItem(item);
    }

    if (chosen)
        showSelection(chosen);
    if (choseHere)
        labelDidChange(chosen->name());
}

std::shared_ptr<kit::MenuItem> WFPaperFunctionView::manufacturerItem(const WFPrintPaperPtr& paper) const
{
    // Null also for a paper whose maker has no group in the menu, for instance one that is no
    // favourite.
    if (!paper)
        return nullptr;
    std::shared_ptr<kit::Menu> menu = labelList_->menu();
    const int index = menu->indexOfItemWithRepresentedObject(paper->manufacturer());
    return index < 0 ? nullptr : menu->itemAtIndex(index);
}

void WFPaperFunctionView::showSelection(const WFPrintPaperPtr& paper)
{
    auto top = manufacturerItem(paper);
    if (!top)
        return;
    // The closed pop-up shows the title of its selected top item, so the group takes the paper's
    // name until clearManufacturerSelection() gives it back its own. The tick goes to the item
    // holding the same paper object; an equal paper in another object would not match.
    top->setTitle(displayTitleForPaper(*paper));
    labelList_->selectItem(top);
    if (auto sub = top->submenu()) {
        for (const auto& item : sub->itemArray())
            if (paperOf(*item) == paper)
                item->setState(kit::OnState);
    }
}

void WFPaperFunctionView::clearManufacturerSelection(const WFPrintPaperPtr& paper)
{
    auto top = manufacturerItem(paper);
    if (!top)
        return;
    // Undoes showSelection() for the paper shown before. It has to run before the next paper is
    // shown, or the old group would keep that paper's name and tick.
    top->setTitle(manufacturerTitle(paper->manufacturer()));
    if (auto sub = top->submenu())
        for (const auto& item : sub->itemArray())
            item->setState(kit::OffState);
}

void WFPaperFunctionView::editLabelList()
{
    QPointer<WFPaperFunctionView> self(this);
    WFPaperPanelHooks::editLabelList(window(), [self] {
        if (self)
            self->buildLabelMenu();
    });
    // Choosing the edit item has made it the selected one, so the selection goes back to the
    // current paper. With the edit item alone in the menu there is nothing to go back to.
    if (labelList_->numberOfItems() > 1) {
        labelList_->selectItem(nullptr);
        const QString selected = defaults()->stringForKey(QLatin1String(WFPaperSelectedLabelPrefKey));
        if (WFPrintController* controller = WFPrintController::existingController())
            showSelection(controller->paperWithName(selected));
    }
}

// ---- selecting a paper

void WFPaperFunctionView::labelDidChange(const QString& paperName)
{
    // The papers are waited for first, because a look-up before they are loaded could miss one
    // that exists. A name without a paper still goes on, and labelDidChangeTo() then finds a
    // substitute.
    waitForPapers();
    labelDidChangeTo(WFPrintController::printController()->paperWithName(paperName), paperName);
}

void WFPaperFunctionView::labelDidChange(const kit::Sender& sender)
{
    if (auto* item = sender.as<kit::MenuItem>()) {
        waitForPapers();
        WFPrintPaperPtr paper = paperOf(*item);
        std::optional<QString> name;
        if (paper)
            name = paper->name();
        labelDidChangeTo(paper, name);
        return;
    }
    waitForPapers();
    labelDidChangeTo(nullptr, std::nullopt);
}

void WFPaperFunctionView::labelDidChangeTo(WFPrintPaperPtr paper, std::optional<QString> name)
{
    // Puts a paper on the page and brings the controls into line: a missing paper is replaced, the
    // page changed, the name stored, then menu, shop button, LightScribe parts and disc controls
    // are set. A null paper is accepted and is replaced by the first one found.
    WFPrintController* controller = WFPrintController::printController();
    std::shared_ptr<kit::Menu> menu = labelList_->menu();
    if (!paper) {
        // The first menu item's first paper, else the fallback name, else
        // the first paper by name.
        auto first = menu->itemAtIndex(0);
        // The edit item has no submenu and may be the first item when there are no groups; it must
        // not be taken for a paper group.
        if (first && first != editMenuItem_ && first->submenu() && first->submenu()->numberOfItems() > 0)
            paper = paperOf(*first->submenu()->itemAtIndex(0));
        if (!paper)
            paper = controller->paperWithName(QLatin1String(kWFFallbackPaperName));
        if (!paper) {
            const QStringList names = controller->sortedPaperNames();
            if (!names.isEmpty())
                paper = controller->paperWithName(names.first());
        }
    }

    WFPrintPaperView* page = pageView();
    // Read before changePrintPaper(), which replaces it; the old paper is needed below to take its
    // name and tick off the menu.
    const WFPrintPaperPtr old = page ? page->printPaper() : nullptr;
    controller->changePrintPaper(paper);

    if (name && !name->isEmpty()) {
        defaults()->setObject(*name, QLatin1String(WFPaperSelectedLabelPrefKey));
    } else {
        const QStringList names = controller->sortedPaperNames();
        name = names.isEmpty() ? QString() : names.first();
    }

    if (!paper) {
        // Nothing at all to put on the page: an empty page that cannot print.
        kit::log(QString::fromLatin1(kWFNoPaperToShow));
        clearManufacturerSelection(old);
        buyMoreButton_->setEnabled(false);
        lightScribeButtonsShowing_ = false;
        // The second argument of setHidden() says whether to show, so false hides.
        setHidden(lightScribeDiagnosticsButton_, false);
        setHidden(lightScribeImageView_, false);
        setHidden(driveStateLabel_, false);
        showDiscControls(false);
        setHidden(printOutlinesButton_, false);
        printButton_->setEnabled(false);
        printOutlinesButton_->setEnabled(false);
        printCalibrationButton_->setEnabled(false);
        return;
    }
    printOutlinesButton_->setEnabled(true);
    printCalibrationButton_->setEnabled(true);

    // An item with this title and no submenu is selected as it stands. Papers in submenus are
    // handled by retitling their groups, the old one first and the new one after, as both may be
    // the same group.
    const int plain = menu->indexOfItemWithTitle(*name);
    if (plain >= 0 && !menu->itemAtIndex(plain)->hasSubmenu()) {
        labelList_->selectItemAtIndex(plain);
    } else {
        clearManufacturerSelection(old);
        showSelection(paper);
    }

    const std::optional<QString> buy = paper->propertyForKey(QLatin1String(kWFPaperPropertyBuyMore));
    // The property has the form vendor:code, so with the vendor "V" the value "V:12" enables the
    // button; without the property it stays off.
    buyMoreButton_->setEnabled(buy && buy->contains(storeVendor()));

    // Set before setPrintButtonStates(), which reads it. Answers from the drives that come in
    // later test it too, to notice that another paper has been chosen.
    lightScribeButtonsShowing_ = paper->manufacturer() == QLatin1String(kWFPaperManufacturerLightScribe);
    setHidden(lightScribeDiagnosticsButton_, lightScribeButtonsShowing_);
    setHidden(lightScribeImageView_, lightScribeButtonsShowing_);
    setHidden(driveStateLabel_, lightScribeButtonsShowing_);
    setPrintButtonStates();

    bool discs = false;
    if (paper->isDirectToDisc() && !lightScribeButtonsShowing_) {
        float total = 0, hole = 0;
        // Fills in the diameters to show and tells whether the paper has its own, in which case
        // there is something for Default to reset.
        const bool own = controller->directDiscPrefsForPaper(*paper, &total, &hole);
        setDiscFields(total, hole);
        defaultDiamButton_->setEnabled(own);
        discs = true;
    }
    showDiscControls(discs);
    setHidden(printOutlinesButton_, !discs && !lightScribeButtonsShowing_);
}

void WFPaperFunctionView::showDiscControls(bool show)
{
    for (QWidget* w : std::initializer_list<QWidget*>{totalDiamLabel_, totalDiamEdit_, totalStepper_, holeDiamLabel_,
                                                      holeDiamEdit_, holeStepper_, defaultDiamButton_})
        setHidden(w, show);
}

bool WFPaperFunctionView::discControlsShowing() const
{
    // One field stands for the group, since showDiscControls() switches them together. Testing
    // isHidden() rather than isVisible() gives the right answer while the panel itself is not on
    // screen.
    return std::find(hiddenItems_.begin(), hiddenItems_.end(), totalDiamEdit_) == hiddenItems_.end() &&
           !totalDiamEdit_->isHidden();
}

WFPrintPaperPtr WFPaperFunctionView::currentPaper() const
{
    WFPrintPaperView* page = pageView();
    return page ? page->printPaper() : nullptr;
}

WFPrintPaperView* WFPaperFunctionView::pageView() const
{
    WFPrintController* controller = WFPrintController::existingController();
    if (!controller)
        return nullptr;
    // Called for its effect: the page is made and becomes known to the controller, which is asked
    // again below. As a view it is made on the main thread; elsewhere the answer may be null.
    if (!controller->printPaperView() && kit::isMainThread())
        WFPrintPaperView::sharedPage();
    return dynamic_cast<WFPrintPaperView*>(controller->printPaperView());
}

// ---- printer and calibration

void WFPaperFunctionView::printerDidChange(const kit::Sender& sender)
{
    QString name = sender.title();
    if (name.isEmpty())
        if (auto* button = sender.as<kit::PopUpButton>())
            name = button->titleOfSelectedItem();
    printerDidChange(name);
}

void WFPaperFunctionView::printerDidChange(const QString& printerName)
{
    // The list is empty until the worker's result arrives, so before that no name is accepted.
    if (printerName.isEmpty() || printerList_->indexOfItemWithTitle(printerName) < 0)
        return;
    WFPrintController* controller = WFPrintController::printController();
    // The stored values are shown through showValue(), which keeps them from being sent back to
    // the controller as an edit.
    if (const std::optional<QVariantMap> calibration = controller->calibrationFor(printerName)) {
        setCalibrationFields(calibration->value(QLatin1String(WFPrintController::kLeft)).toFloat(),
                             calibration->value(QLatin1String(WFPrintController::kTop)).toFloat());
    }
    controller->setPrinter(printerName);
    printerList_->selectItemWithTitle(printerName);
}

void WFPaperFunctionView::showValue(QLineEdit* field, QDoubleSpinBox* stepper, float value)
{
    // Setting the stepper fires valueChanged, and the flag stops the handlers from acting on it.
    // It is cleared, not put back to its earlier value, so calls must not be nested.
    updatingControls_ = true;
    field->setText(numberText(value));
    stepper->setValue(value);
    updatingControls_ = false;
}

void WFPaperFunctionView::setCalibrationFields(float left, float top)
{
    showValue(leftCalibration_, leftStepper_, left);
    showValue(topCalibration_, topStepper_, top);
}

float WFPaperFunctionView::fieldValue(QLineEdit* field) const
{
    // Text that is no number counts as 0 here. This is used for the other field of a pair, which
    // the user is not editing at the moment.
    return fieldNumber(field->text()).value_or(0.0f);
}

void WFPaperFunctionView::fieldEdited(QLineEdit* field, void (WFPaperFunctionView::*action)(float))
{
    if (updatingControls_)
        return;
    const std::optional<float> v = fieldNumber(field->text());
    // The stepper still holds the last good value. A field wired in makeControls() needs its own
    // case here, as one that is not named falls through to the hole stepper.
    if (!v) {
        // Text that is no number changes nothing: the field shows the value
        // it had.
        QDoubleSpinBox* stepper = field == leftCalibration_  ? leftStepper_
                                  : field == topCalibration_ ? topStepper_
                                  : field == totalDiamEdit_  ? totalStepper_
                                                             : holeStepper_;
        showValue(field, stepper, float(stepper->value()));
        return;
    }
    (this->*action)(*v);
}

void WFPaperFunctionView::leftDidChange(float value)
{
    if (!std::isfinite(value))
        return;
    showValue(leftCalibration_, leftStepper_, value);
    // Left and top are saved as a pair, so the other one is read from its field: 12.5 for left
    // with 10.0 in the top field saves 12.5 and 10.
    WFPrintController::printController()->setCalibrationLeft(value, fieldValue(topCalibration_));
}

void WFPaperFunctionView::topDidChange(float value)
{
    if (!std::isfinite(value))
        return;
    showValue(topCalibration_, topStepper_, value);
    WFPrintController::printController()->setCalibrationLeft(fieldValue(leftCalibration_), value);
}

// ---- disc diameters

void WFPaperFunctionView::setDiscFields(float total, float hole)
{
    showValue(totalDiamEdit_, totalStepper_, total);
    showValue(holeDiamEdit_, holeStepper_, hole);
}

void WFPaperFunctionView::totalDiamDidChange(float value)
{
    if (!std::isfinite(value))
        return;
    showValue(totalDiamEdit_, totalStepper_, value);
    setDiscDiameters(value, fieldValue(holeDiamEdit_));
}

void WFPaperFunctionView::holeDiamDidChange(float value)
{
    if (!std::isfinite(value))
        return;
    showValue(holeDiamEdit_, holeStepper_, value);
    setDiscDiameters(fieldValue(totalDiamEdit_), value);
}

void WFPaperFunctionView::setDiscDiameters(float total, float hole)
{
    WFPrintPaperPtr paper = currentPaper();
    if (!paper)
        return;
    WFPrintController* controller = WFPrintController::printController();
    if (controller->setDirectDiscDiameter(total, hole, *paper)) {
        if (WFPrintPaperView* page = pageView())
            page->updatePrintPaper();
        defaultDiamButton_->setEnabled(controller->directDiscPrefsForPaper(*paper, nullptr, nullptr));
    }
}

void WFPaperFunctionView::defaultDiam()
{
    WFPrintPaperPtr paper = currentPaper();
    if (!paper)
        return;
    WFPrintController* controller = WFPrintController::printController();
    // The defaults are set first and then read back, so the fields show what the controller now
    // uses.
    controller->setDirectDiscDefaultsForPaper(*paper);
    float total = 0, hole = 0;
    controller->directDiscPrefsForPaper(*paper, &total, &hole);
    setDiscFields(total, hole);
    defaultDiamButton_->setEnabled(false);
    if (WFPrintPaperView* page = pageView())
        page->updatePrintPaper();
}

// ---- LightScribe

void WFPaperFunctionView::setPrintButtonStates()
{
    // Print stays off for a LightScribe paper until drives are found. The test starts from the
    // event loop, so the change of paper is finished by then.
    if (lightScribeButtonsShowing_) {
        printButton_->setEnabled(false);
        driveStateLabel_->setText(QBLocalizedString(QLatin1String(kLookingForDrivesKey)));
        QPointer<WFPaperFunctionView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->testForDrives();
        });
    } else {
        printButton_->setEnabled(true);
    }
}

void WFPaperFunctionView::testForDrives()
{
    // One test at a time. If the paper changes and changes back meanwhile, the running test's
    // answer serves the new choice.
    if (testRunning_)
        return;
    testRunning_ = true;
    // The drives are listed off the main thread; Print stays off until they
    // answer.
    askForDrives([this](QBLightScribePrinting::Drives drives) {
        // Cleared before the early return, or a paper changed during the test would block later
        // tests.
        testRunning_ = false;
        if (!lightScribeButtonsShowing_)
            return;
        showDriveState(drives);
        if (drives == QBLightScribePrinting::Drives::Found)
            printButton_->setEnabled(true);
        else
            queueNoLightScribeNotification(drives == QBLightScribePrinting::Drives::NoAnswer, false);
    });
}

void WFPaperFunctionView::showDriveState(QBLightScribePrinting::Drives drives)
{
    const char* key = drives == QBLightScribePrinting::Drives::Found  ? nullptr
                      : !bridge()                                     ? kNoDriverKey
                      : drives == QBLightScribePrinting::Drives::NoAnswer ? kNoAnswerStateKey
                                                                          : kNoDrivesKey;
    driveStateLabel_->setText(key ? QBLocalizedString(QLatin1String(key)) : QString());
    // Finding drives forgets what was told, so a later loss is told in a sheet again.
    if (!key)
        defaults()->removeObjectForKey(QLatin1String(kUnavailableToldPrefKey));
}

void WFPaperFunctionView::askForDrives(std::function<void(QBLightScribePrinting::Drives)> then)
{
    // Without a bridge the answer comes before this call returns, so a caller has to have its
    // state ready beforehand, as testForDrives() does with testRunning_.
    if (!bridge()) {
        then(QBLightScribePrinting::Drives::None);
        return;
    }
    // The callers' lambdas hold a plain this; testing self here is what keeps them from running
    // after the panel is gone.
    QPointer<WFPaperFunctionView> self(this);
    bridge()->isPrintingEnabled(window(), [self, then = std::move(then)](QBLightScribePrinting::Drives drives) {
        if (self)
            then(drives);
    });
}

void WFPaperFunctionView::queueNoLightScribeNotification(bool noAnswer, bool always)
{
    QPointer<WFPaperFunctionView> self(this);
    QTimer::singleShot(0, this, [self, noAnswer, always] {
        if (self)
            self->noLightScribeNotification(noAnswer, always);
    });
}

void WFPaperFunctionView::foundLightScribeDrives()
{
    printButton_->setEnabled(true);
    if (lightScribeButtonsShowing_)
        showDriveState(QBLightScribePrinting::Drives::Found);
}

void WFPaperFunctionView::noLightScribeNotification(bool noAnswer, bool always)
{
    // The panel shows the state all the time; the sheet tells it once, not
    // at every start and every visit to Paper, unless Print asked.
    const QString state = QLatin1String(!bridge() ? "driver" : noAnswer ? "answer" : "drives");
    const QString told = QLatin1String(kUnavailableToldPrefKey);
    // The setting outlasts a restart. After "drives" was told, "drives" again just logs, while
    // "driver" or "answer" opens the sheet; always, used when the user pressed Print, opens it in
    // any case.
    if (!always && defaults()->stringForKey(told) == state) {
        kit::log(QStringLiteral("Paper panel: disc printing is not available (%1), as told before").arg(state));
        return;
    }
    defaults()->setObject(state, told);
    showAlert(QBLocalizedString(QLatin1String(kNotAvailableKey)),
              QBLocalizedString(QLatin1String(!bridge() ? kNoDriverKey : noAnswer ? kNoAnswerKey : kNoDrivesKey)));
    if (!bridge()) {
        if (std::optional<QUrl> url = downloadPageURL(WFPaperPanelHooks::webHost()))
            WFPaperPanelHooks::openURL(*url);
    }
}

void WFPaperFunctionView::lightScribeDiagnostics()
{
    if (bridge())
        bridge()->diagnostics(window());
}

void WFPaperFunctionView::showAlert(const QString& title, const QString& message)
{
    kit::Alert* alert = kit::Alert::alertWithMessageText(title, QString(), QString(), QString(), message);
    QPointer<kit::Alert> keep(alert);
    // The alert frees itself when the sheet ends. If the sheet cannot begin, that handler is not
    // relied on and the alert is freed here.
    if (!alert->beginSheetModalForWindow(window(), [keep](int) {
            if (keep)
                keep->deleteLater();
        }))
        alert->deleteLater();
}

// ---- the print road

kit::print::PrintInfo WFPaperFunctionView::printInfoForPaper(const WFPrintPaperPtr& paper) const
{
    // A layout of the paper's own goes before the controller's shared one; runPageLayout() decides
    // when a paper gets one.
    if (paper && paper->printInfo())
        return *paper->printInfo();
    return WFPrintController::printController()->printInfo();
}

void WFPaperFunctionView::printLabels(const kit::Sender& sender)
{
    // The application object as sender stands for a script. A null sender counts as the user.
    const bool fromScript = sender.object() && sender.object() == QCoreApplication::instance();
    (void)printSheet(fromScript, QString(), nullptr);
}

bool WFPaperFunctionView::printLabelsFromScript(const QString& pdfFile, QString* error)
{
    return printSheet(true, pdfFile, error);
}

// Returns true when a print has ended without failure or has been started, false with a reason
// otherwise. The caller may pass a null error when it does not want the reason.
bool WFPaperFunctionView::printSheet(bool fromScript, const QString& pdfFile, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // A direct-to-disc paper prints on the disc; it has no sheet to write.
    if (lightScribeButtonsShowing_ && !pdfFile.isEmpty())
        return fail(QStringLiteral("The paper prints on the disc itself, not to a file"));
    if (lightScribeButtonsShowing_) {
        // A script is answered at once, from the last drive test (Print is on
        // only while it found drives), and is shown no sheet of ours.
        if (fromScript && !printButton_->isEnabled())
            return fail(QStringLiteral("The disc printer is not ready"));
        // The drives are asked again, off the main thread; the disc's sheet
        // opens when they answer.
        askForDrives([this, fromScript](QBLightScribePrinting::Drives drives) { printOnDisc(drives, fromScript); });
        // True means that the request was taken; what the drives answer is no longer reported to
        // the caller.
        return true;
    }
    WFPrintPaperView* page = pageView();
    if (!page)
        return fail(QStringLiteral("No paper is chosen"));
    if (!designsPlaced(page, !fromScript))
        return fail(QBLocalizedString(QLatin1String(kNoDesignTitleKey)));
    return runPrint(QString(), true, fromScript, pdfFile, error);
}

bool WFPaperFunctionView::designsPlaced(WFPrintPaperView* page, bool tellUser)
{
    // Comes before the test, so a slot whose design was deleted does not count as filled. One
    // filled slot is enough.
    page->clearLabelSlotsOfDeletedDocs();
    const auto& slotViews = page->labelViews();
    if (std::any_of(slotViews.begin(), slotViews.end(), [](const auto& s) { return s->designDocument(); }))
        return true;
    if (tellUser)
        showAlert(QBLocalizedString(QLatin1String(kNoDesignTitleKey)),
                  QBLocalizedString(QLatin1String(kNoDesignMessageKey)));
    return false;
}

void WFPaperFunctionView::printOnDisc(QBLightScribePrinting::Drives drives, bool fromScript)
{
    // Another paper chosen meanwhile prints nothing.
    if (!lightScribeButtonsShowing_)
        return;
    showDriveState(drives);
    // The bridge is tested again, because cleanUp() may have released it while the drives were
    // being asked.
    if (drives != QBLightScribePrinting::Drives::Found || !bridge()) {
        if (!fromScript)
            queueNoLightScribeNotification(drives == QBLightScribePrinting::Drives::NoAnswer, true);
        return;
    }
    WFPrintPaperView* page = pageView();
    if (!page || !designsPlaced(page, !fromScript))
        return;
    WFPrintLabelView& first = *page->labelViews().front();
    const QByteArray pdf = first.dataWithPDFInsideRect(first.bounds());
    const QString name = page->printPaper() ? page->printPaper()->name() : QString();
    bridge()->printLabelNamed(name, pdf, first.printLabel()->size(), window());
}

// Outlines are printed with the calibration applied, as labels are, so that they land where the
// labels would.
void WFPaperFunctionView::printLabelOutlines()
{
    (void)runPrint(QString::fromLatin1(WFPrintPaperOutlineLabels), true, false);
}

// Printed without the calibration, since the page serves to measure the printer's own offset.
void WFPaperFunctionView::printCalibrationPage()
{
    if (WFPrintPaperView* page = pageView())
        page->setNeedsDisplay(true);
    (void)runPrint(QString::fromLatin1(WFPrintPaperCalibrate), false, false);
}

bool WFPaperFunctionView::runPrint(const QString& dictionaryKey, bool withCalibration, bool fromScript,
                                   const QString& pdfFile, QString* error)
{
    WFPrintPaperView* page = pageView();
    if (!page || !page->printPaper()) {
        if (error)
            *error = QStringLiteral("No paper is chosen");
        return false;
    }
    WFPrintController* controller = WFPrintController::printController();
    // The run takes its own copy: the key lives only in that run, whatever
    // becomes of it.
    kit::print::PrintInfo info = printInfoForPaper(page->printPaper());
    if (!dictionaryKey.isEmpty())
        info.dictionary().insert(dictionaryKey, true);
    if (!pdfFile.isEmpty())
        info.dictionary().insert(QString::fromLatin1(kit::print::kPrintSavingPathKey), pdfFile);
    // Changes the copy, so the layout kept by the paper or the controller is not touched by the
    // calibration.
    controller->setMargins(info, withCalibration);
    auto operation = kit::print::PrintOperation::printOperationWithView(page, info);
    operation->printInfo().setPrinterName(info.printerName());
    if (fromScript) {
        operation->setShowsPrintPanel(false);
        operation->setShowsProgressPanel(false);
    }
    ++printRuns_;
    // The outcome sits in a shared pointer because with a print panel the handler runs after this
    // method has returned. It starts as true, which is what such a run reports: started, not
    // finished.
    QPointer<WFPaperFunctionView> self(this);
    // A run without the panel ends before this returns; its outcome is
    // answered. One with the panel has started.
    auto outcome = std::make_shared<std::pair<bool, QString>>(true, QString());
    kit::print::PrintOperation::runOperationModalForWindow(
        std::move(operation), window(),
        [self, fromScript, outcome](kit::print::PrintOperation::Result result, const QString& error) {
            // A result other than Failed counts as success and is neither logged nor shown.
            outcome->first = result != kit::print::PrintOperation::Result::Failed;
            outcome->second = error;
            if (!self)
                return;
            self->lastPrintResult_ = result;
            if (result != kit::print::PrintOperation::Result::Failed)
                return;
            kit::log(QStringLiteral("Printing failed: %1").arg(error));
            if (!fromScript) {
                // The alert's title is the translated text up to its first colon. From "Cannot
                // print: %1" come the title "Cannot print" and a message with the error put in.
                QString text = QBLocalizedString(QLatin1String(kPrintFailedKey));
                self->showAlert(QBLocalizedString(QLatin1String(kPrintFailedKey)).section(QLatin1Char(':'), 0, 0),
                                text.replace(QLatin1String("%1"), error));
            }
        });
    if (error)
        *error = outcome->second;
    return outcome->first;
}

void WFPaperFunctionView::runPageLayout(const kit::Sender&)
{
    WFPrintPaperPtr paper = currentPaper();
    const kit::print::PrintInfo info = printInfoForPaper(paper);
    // The sheet can stay open for long, so the paper is held weakly and the panel by a QPointer;
    // an edit made after the paper has gone goes to the controller's layout.
    std::weak_ptr<WFPrintPaper> weakPaper = paper;
    QPointer<WFPaperFunctionView> self(this);
    kit::print::PageLayout::beginSheetWithPrintInfo(
        info, window(), [self, weakPaper](int code, const kit::print::PrintInfo& edited) {
            if (code != kit::NSOKButton)
                return;
            WFPrintPaperPtr paper = weakPaper.lock();
            if (paper) {
                // A paper's first edit also becomes the shared layout, which papers without their
                // own use. Later edits find the paper's own layout and change that alone. The test
                // has to come before setPrintInfo() on the paper, or it would find a layout each
                // time.
                if (!paper->printInfo())
                    WFPrintController::printController()->setPrintInfo(edited);
                paper->setPrintInfo(edited);
            } else {
                WFPrintController::printController()->setPrintInfo(edited);
            }
            if (self)
                if (WFPrintPaperView* page = self->pageView())
                    page->updatePrintPaper();
        });
}

// ---- the paper shop, functions, hiding

void WFPaperFunctionView::buyMore()
{
    WFPrintController* controller = WFPrintController::printController();
    const WFPrintPaperPtr paper =
        controller->paperWithName(defaults()->stringForKey(QLatin1String(WFPaperSelectedLabelPrefKey)));
    // The Store function is opened first and stays open even when no product page can be found for
    // the paper.
    QBShellServices::shared().setCurrentFunction(kQBStoreFunctionCode);
    if (!paper)
        return;
    const std::optional<QString> buy = paper->propertyForKey(QLatin1String(kWFPaperPropertyBuyMore));
    if (!buy)
        return;
    // No address comes from a property without a colon or from an unusable web host; then the
    // Store is left as it opened.
    const std::optional<QUrl> url = buyMoreURL(WFPaperPanelHooks::webHost(), *buy);
    if (!url)
        return;
    // Until the Store function has its web view, the shop opens in the browser.
    if (!WFPaperPanelHooks::showInStore(*url))
        WFPaperPanelHooks::openURL(*url);
}

void WFPaperFunctionView::setFunction(int function)
{
    if (WFPrintPaperView* page = pageView())
        page->setFunction(function);
}

// Despite the method's name, show set to true shows the control. hiddenItems_ records the controls
// hidden through here, so repeated calls change nothing and a control already recorded is not
// added twice.
void WFPaperFunctionView::setHidden(QWidget* control, bool show)
{
    if (!control)
        return;
    auto it = std::find(hiddenItems_.begin(), hiddenItems_.end(), control);
    if (show) {
        // Controls hidden in makeControls() are not in the list, so isHidden() is asked too;
        // otherwise they would not appear the first time.
        if (it == hiddenItems_.end() && !control->isHidden())
            return;
        if (it != hiddenItems_.end())
            hiddenItems_.erase(it);
        control->setVisible(true);
    } else {
        if (it != hiddenItems_.end())
            return;
        hiddenItems_.push_back(control);
        control->setVisible(false);
    }
}

// Fractions are cut off in the conversion to whole pixels: a width of 300.8 becomes 300.
void WFPaperFunctionView::setFrame(kit::Rect frame)
{
    // The layout places hidden controls too, so a control shown again comes
    // back where the resize put its column.
    setGeometry(QRect(int(frame.minX()), int(frame.minY()), int(frame.width()), int(frame.height())));
}
