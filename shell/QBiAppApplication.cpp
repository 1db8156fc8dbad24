/*
 * Starts the application object and gives scripts static entry points to the design library, the
 * printing layer and the main window's functions. Construction runs the one-time version check,
 * which on newer systems also pokes the indexer. Library calls go through list(), print changes
 * through paperPanel(), and print readings through the print controller, each looked up again for
 * every call. The only state kept here is the initialization flag and the installed function
 * holder. Where one of these objects is absent, a call answers with an empty, null or false value,
 * the Templates function, or does nothing, so scripts may call before the main window has loaded.
 */
#include "shell/QBiAppApplication.h"

#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowMenu.h"
#include "model/QBDesignDocument.h"
#include "model/QBTemplateCategory.h"
#include "model/services/WFPaperFunctionViewInterface.h"
#include "printing/WFPrintControllerInterface.h"
#include "printing/WFPrintPaperViewInterface.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppFolder.h"
#include "shell/QBiAppItem.h"
#include "shell/QBiAppListController.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/SystemInfo.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Guards initialize(). It is a plain bool without locking, so the first call has to come before
// other threads start.
bool initialized = false;
// Borrowed, not owned. Whoever installs a holder must set null or another holder before destroying
// it, because the function calls and paperPanel() use this pointer with no check beyond null.
QBiAppApplication::FunctionHolder* holder = nullptr;

// Function numbers and their script codes, in function order.
constexpr uint32_t kFunctionCodes[] = {
    kQBTemplatesFunctionCode, kQBFactoryFunctionCode, kQBEditFunctionCode,
    kQBPaperFunctionCode,     kQBStoreFunctionCode,
};
// Taken from the table, so a new code widens both lookups at once: five 4-byte entries are 20
// bytes, and 20 / 4 gives 5. An entry's position is its function number, so entries must not be
// reordered.
constexpr int kFunctionCount = int(sizeof kFunctionCodes / sizeof kFunctionCodes[0]);

// Looks at the stored type, not at whether a conversion would work: the string "3" and a bool are
// both refused, though QVariant could turn either into an integer.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Makes the empty file and removes it at once. O_EXCL and O_NOFOLLOW keep the
// poke from truncating, following or deleting anything that is already there
// under that name (the folder may be shared with other users).
bool touchAndRemove(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    // Reached only when the open above created the file, so the name removed is this call's own.
    // If the removal fails the empty file stays, and O_EXCL makes later attempts fail until it is
    // gone.
    return ::unlink(name.constData()) == 0;
}

} // namespace

QBiAppApplication::QBiAppApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    initialize();
}

QBiAppApplication::~QBiAppApplication() = default;

QBiAppApplication* QBiAppApplication::shared()
{
    return qobject_cast<QBiAppApplication*>(QCoreApplication::instance());
}

bool QBiAppApplication::tickleForSpotlight()
{
    // A version entry that is missing or not a string becomes a null string. That never matches
    // the stored value and clears the record below, so the poke is then tried on every call.
    const QVariant bundleVersion = kit::Bundle::mainBundle()->objectForInfoDictionaryKey(kQBBundleVersionKey);
    const QString version = bundleVersion.typeId() == QMetaType::QString ? bundleVersion.toString() : QString();

    std::shared_ptr<kit::Defaults> defaults = kit::Defaults::standard();
    const QVariant stored = defaults->objectForKey(kQBSpotlightTickledVersionKey);
    if (stored.typeId() == QMetaType::QString && !version.isNull() && stored.toString() == version)
        return false;

    // Recorded first: an attempt that fails is not retried until the version changes.
    if (version.isNull())
        defaults->removeObjectForKey(kQBSpotlightTickledVersionKey);
    else
        defaults->setObject(version, kQBSpotlightTickledVersionKey);
    defaults->synchronize();

    const QString folder = qEnvironmentVariable(kQBSpotlightFolderVariable);
    if (folder.isEmpty())
        return false;
    return touchAndRemove(QDir(folder).filePath(kQBSpotlightTickleFileName));
}

void QBiAppApplication::initialize()
{
    if (initialized)
        return;
    // Set before the work, so a nested or later call returns at once even if the poke fails.
    initialized = true;
    // Both flags compare the same number: 0x1030 sets only the first and skips the poke, while
    // 0x1040 sets both and runs it.
    const uint16_t version = kit::SystemInfo::systemVersion();
    isOnPantherOrAbove = version >= kQBPantherSystemVersion;
    isOnTigerOrAbove = version >= kQBTigerSystemVersion;
    if (isOnTigerOrAbove)
        tickleForSpotlight();
}

void QBiAppApplication::resetInitializationForTesting()
{
    // Clears only the guard. The two flags keep their old values until the next initialize()
    // overwrites them.
    initialized = false;
}

uint32_t QBiAppApplication::functionCodeForNumber(qint64 function)
{
    // The test is made on the full 64-bit value before it becomes an index. Narrowed to int first,
    // 4294967297 would turn into 1 and pick a real function.
    if (function < 0 || function >= kFunctionCount)
        return kQBTemplatesFunctionCode;
    return kFunctionCodes[function];
}

int QBiAppApplication::functionNumberForCode(qint64 code)
{
    for (int function = 0; function < kFunctionCount; ++function) {
        if (code == qint64(kFunctionCodes[function]))
            return function;
    }
    return kQBTemplatesFunction;
}

QBiAppApplication::FunctionHolder* QBiAppApplication::functionHolder()
{
    return holder;
}

void QBiAppApplication::setFunctionHolder(FunctionHolder* functionHolder)
{
    holder = functionHolder;
}

int QBiAppApplication::currentFunctionAsInt()
{
    // Passes the holder's number on unchecked. currentFunction() sends it through
    // functionCodeForNumber(), so a holder answering 7 is reported to scripts as Templates.
    return holder ? holder->currentFunction() : kQBTemplatesFunction;
}

uint32_t QBiAppApplication::currentFunction()
{
    return functionCodeForNumber(currentFunctionAsInt());
}

void QBiAppApplication::setCurrentFunction(const QVariant& value)
{
    // A value that is no number leaves the shown function alone, whereas a number matching no code
    // goes on and selects Templates.
    if (!isNumber(value))
        return;
    qint64 code = -1; // matches no function
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // Fractions are cut off; values no integer can hold select Templates.
        const double number = value.toDouble();
        // Casting a double outside the qint64 range is undefined, so the bound stays a little
        // under 2^63 (about 9.22e18). Infinity, NaN and larger values keep -1, which cannot equal
        // an unsigned 32-bit code.
        if (std::isfinite(number) && std::fabs(number) < 9.0e18)
            code = qint64(number);
    } else if (value.typeId() != QMetaType::ULongLong || value.toULongLong() <= quint64(INT64_MAX)) {
        code = value.toLongLong();
    }
    const int function = functionNumberForCode(code);
    if (holder)
        holder->setCurrentFunction(function);
}

void QBiAppApplication::setCurrentFunction(uint32_t code)
{
    const int function = functionNumberForCode(code);
    if (holder)
        holder->setCurrentFunction(function);
}

// ---- what scripts see

namespace {
QBiAppListController* list()
{
    return QBiAppListController::listController();
}

// The Paper panel: the one shown, else the function holder's, made when
// first needed; so a script prints, and chooses printer and paper,
// whichever function the window shows.
WFPaperFunctionViewInterface* paperPanel()
{
    // The shown panel is preferred; asking the holder may build one. The cast gives null when the
    // holder returns no panel or a widget without this interface, so callers must test the result.
    if (auto* shown = WFPaperFunctionViewInterface::paperFunctionView())
        return shown;
    return holder ? dynamic_cast<WFPaperFunctionViewInterface*>(holder->panelForFunction(kQBPaperFunction)) : nullptr;
}

// Whether the item is an entry of the top level itself.
bool atTopLevel(const QBiAppItem& item)
{
    // Compares against a fresh copy of the top level, so an item nested in a folder is not found.
    // A null item answers false.
    const std::vector<QBiAppItem> top = QBiAppApplication::items();
    return item && std::find(top.begin(), top.end(), item) != top.end();
}
} // namespace

std::vector<QBiAppItem> QBiAppApplication::items()
{
    if (!list())
        return {};
    return list()->orderedDocuments();
}

std::vector<std::shared_ptr<QBiAppFolder>> QBiAppApplication::folders()
{
    std::vector<std::shared_ptr<QBiAppFolder>> result;
    for (const QBiAppItem& item : items())
        if (item.isFolder())
            result.push_back(item.folder());
    return result;
}

std::vector<std::shared_ptr<QBDesignDocument>> QBiAppApplication::orderedDocuments()
{
    // Keeps only entries whose document is a QBDesignDocument. The result can be shorter than
    // items(), so an index into one does not fit the other.
    std::vector<std::shared_ptr<QBDesignDocument>> result;
    for (const QBiAppItem& item : items())
        if (auto design = std::dynamic_pointer_cast<QBDesignDocument>(item.document()))
            result.push_back(design);
    return result;
}

std::vector<std::shared_ptr<QBTemplateCategory>> QBiAppApplication::categories()
{
    return QBTemplateCategory::categories();
}

bool QBiAppApplication::insertValue(const std::shared_ptr<QBDesignDocument>& value, int, const QString& key)
{
    if (!value || key != QLatin1String("orderedDocuments") || !list())
        return false;
    list()->addDocument(value, value->displayName(), false, false);
    return true;
}

std::optional<QString> QBiAppApplication::printer()
{
    if (auto* controller = WFPrintControllerInterface::printController())
        return controller->printer();
    return std::nullopt;
}

QStringList QBiAppApplication::printerNames()
{
    auto* controller = WFPrintControllerInterface::printController();
    return controller ? controller->printerNames() : QStringList();
}

bool QBiAppApplication::setPrinter(const QString& name)
{
    if (auto* panel = paperPanel())
        panel->printerDidChange(name);
    // Reads the name back from the print controller instead of trusting the panel. Without a
    // controller printer() is empty and equals no name, so the answer is false; without a panel it
    // is still true if that printer was already current.
    return printer() == name;
}

std::vector<std::shared_ptr<WFPrintLabelViewInterface>> QBiAppApplication::printLabels()
{
    auto* controller = WFPrintControllerInterface::printController();
    WFPrintPaperViewInterface* sheet = controller ? controller->printPaperView() : nullptr;
    return sheet ? sheet->printLabelViews() : std::vector<std::shared_ptr<WFPrintLabelViewInterface>>{};
}

std::optional<QString> QBiAppApplication::labelType()
{
    auto* controller = WFPrintControllerInterface::printController();
    WFPrintPaperViewInterface* sheet = controller ? controller->printPaperView() : nullptr;
    return sheet ? sheet->printPaperName() : std::nullopt;
}

void QBiAppApplication::setLabelType(const QString& name)
{
    if (auto* panel = paperPanel())
        panel->labelDidChange(name);
}

bool QBiAppApplication::handlePrintScriptCommand(const QString& pdfFile, QString* error)
{
    // With a panel, both the result and the error text are the panel's. The message below is
    // written only when there is no panel, and `error` may be null.
    if (auto* panel = paperPanel())
        return panel->printLabelsFromScript(pdfFile, error);
    if (error)
        *error = QStringLiteral("Printing is not available: the main window is not open");
    return false;
}

std::shared_ptr<QBDesignDocument> QBiAppApplication::currentDesign()
{
    return list() ? std::dynamic_pointer_cast<QBDesignDocument>(list()->selectedDocument()) : nullptr;
}

void QBiAppApplication::setCurrentDesign(const std::shared_ptr<QBDesignDocument>& design)
{
    if (design && list())
        list()->selectItem(QBiAppItem(design));
}

void QBiAppApplication::addInFolders(const std::shared_ptr<QBiAppFolder>& folder)
{
    // Passes on only the folder's name, not the folder object or the designs in it.
    if (folder && list())
        (void)list()->addFolderNamed(folder->folderName(), nullptr, false, false);
}

void QBiAppApplication::insertInFolders(const std::shared_ptr<QBiAppFolder>& folder, int)
{
    addInFolders(folder);
}

bool QBiAppApplication::removeFromFolders(const std::shared_ptr<QBiAppFolder>& folder)
{
    return folder && removeFromItems(QBiAppItem(folder));
}

bool QBiAppApplication::removeFromFoldersAtIndex(int index)
{
    // The index counts folders only. With a top level of design, folder X, design, folder Y, index
    // 1 here means Y, while removeFromItemsAtIndex(1) means X.
    const auto all = folders();
    return index >= 0 && index < int(all.size()) && removeFromFolders(all[size_t(index)]);
}

bool QBiAppApplication::replaceInFolders(const std::shared_ptr<QBiAppFolder>& folder, int index)
{
    // Removal comes first and decides: a bad index returns here with nothing inserted.
    if (!removeFromFoldersAtIndex(index))
        return false;
    insertInFolders(folder, index);
    return true;
}

void QBiAppApplication::addInItems(const QBiAppItem& item)
{
    if (!list())
        return;
    // Folders are sent on by name through addInFolders(). An item with neither folder nor document
    // falls through and changes nothing.
    if (item.isFolder()) {
        addInFolders(item.folder());
        return;
    }
    // The whole name: the design goes into the folder its name names and
    // keeps its own name there.
    if (item.document())
        list()->addDocument(item.document(), item.document()->displayName(), false, false);
}

void QBiAppApplication::insertInItems(const QBiAppItem& item, int)
{
    addInItems(item);
}

bool QBiAppApplication::removeFromItems(const QBiAppItem& item)
{
    // Only an entry of the top level: a design or folder inside a folder is
    // that folder's to remove.
    if (!list() || !atTopLevel(item))
        return false;
    list()->removeItem(item, true);
    return true;
}

bool QBiAppApplication::removeFromItemsAtIndex(int index)
{
    // The local copy keeps the entry valid while the removal changes the library. The sign test
    // comes before the conversion to size_t, where -1 would become a huge index.
    const auto all = items();
    return index >= 0 && index < int(all.size()) && removeFromItems(all[size_t(index)]);
}

bool QBiAppApplication::replaceInItems(const QBiAppItem& item, int index)
{
    if (!removeFromItemsAtIndex(index))
        return false;
    insertInItems(item, index);
    return true;
}

void QBiAppApplication::installWindowMenuRules()
{
    kit::WindowMenu::setExclusionPredicate([](const QWidget* w) {
        // Looked up each time the predicate runs, so the rule can be installed before the main
        // window exists and follows it afterwards. With no main window nothing is excluded.
        kit::Window* main = QBiAppDocumentController::applicationWindow();
        return main && main->widget() == w;
    });
}

void QBiAppApplication::arrangeInFront()
{
    // The window is asked for only once its controller exists; otherwise null is passed and no
    // window is singled out.
    kit::Window* main = QBiAppDocumentController::mainApplicationWindowController()
        ? QBiAppDocumentController::applicationWindow()
        : nullptr;
    kit::WindowMenu::arrangeInFront(main ? main->widget() : nullptr);
}
