// The application object: the system-version flags, the once-per-version poke
// that makes the metadata indexer look at the installed importers again, and
// the main window's functions as scripts see them.
//
// The scripting accessors that reach the design library, the print sheet, the
// template categories and the current design, the Windows menu filtering and
// Bring All to Front arrive with the library, the printing layer and the
// main window.
#pragma once

#include "model/services/QBShellServices.h" // QBFunction and the function codes

#include <QApplication>
#include <QLatin1String>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QBiAppFolder;
class QBiAppItem;
class QBDesignDocument;
class QBTemplateCategory;
class WFPrintLabelViewInterface;
namespace kit {
class Sender;
}

// Process-wide flags, written once by QBiAppApplication::initialize() before
// any other thread exists and only read afterwards. Code that runs without
// the application object (tests of other layers) sees false until it calls
// initialize() itself.
inline bool isOnPantherOrAbove = false; // system 10.3 or later
inline bool isOnTigerOrAbove = false;   // system 10.4 or later

// The lowest versions of each flag, as kit::SystemInfo reports versions.
inline constexpr uint16_t kQBPantherSystemVersion = 0x1030;
inline constexpr uint16_t kQBTigerSystemVersion = 0x1040;

// Settings key: the "CFBundleVersion" for which the poke was last done.
inline constexpr QLatin1String kQBSpotlightTickledVersionKey("spotlightTickledVersion");
// The bundle's version key.
inline constexpr QLatin1String kQBBundleVersionKey("CFBundleVersion");
// The empty file made and removed at once in the watched folder.
inline constexpr QLatin1String kQBSpotlightTickleFileName("_tickle_tmp");
// The environment variable naming the folder an indexer watches for changes
// of installed importers. Unset or empty: the poke touches nothing.
inline constexpr const char* kQBSpotlightFolderVariable = "QUILLMARK_IMPORTER_WATCH_DIR";

class QBiAppApplication : public QApplication {
    Q_OBJECT
public:
    // What the application asks of the main window's function holder, which
    // installs itself with setFunctionHolder once the main window is loaded.
    class FunctionHolder {
    public:
        virtual ~FunctionHolder() = default;
        // The function shown (QBFunction; any other number means Templates).
        virtual int currentFunction() const = 0;
        virtual void setCurrentFunction(int function) = 0;
        // The panel of a function, made on first use, whether shown or not;
        // none when the holder makes no panels.
        virtual QWidget* panelForFunction(int function) { return nullptr; }
    };

    // Runs initialize() first, as the class is first used.
    QBiAppApplication(int& argc, char** argv);
    ~QBiAppApplication() override;

    // The application object when it is of this class, else null (tests run
    // under a plain QApplication).
    static QBiAppApplication* shared();

    // ---- class operations

    // Once per "CFBundleVersion": records the version under
    // "spotlightTickledVersion" (before the attempt, so a failing attempt is
    // not repeated for that version), then creates the empty file
    // "_tickle_tmp" in the folder named by kQBSpotlightFolderVariable and
    // removes it at once. Nothing is reported when that fails. A file of that
    // name that is already there is left alone. Answers whether the file was
    // made and removed.
    static bool tickleForSpotlight();
    // Reads the system version, sets both flags and, on 10.4 or later, pokes
    // as above. Only the first call in a process does anything.
    static void initialize();
    // Makes the next initialize() run again (tests switch system versions).
    static void resetInitializationForTesting();

    // ---- the main window's functions

    // The script code of a function number; any number outside 0 to 4 gives
    // the Templates code 'qMK['.
    static uint32_t functionCodeForNumber(qint64 function);
    // The function number of a script code; any other value gives 0
    // (Templates).
    static int functionNumberForCode(qint64 code);

    // The function holder, or null before the main window has loaded.
    static FunctionHolder* functionHolder();
    // Installs the holder (not owned; null removes it).
    static void setFunctionHolder(FunctionHolder* holder);

    // The holder's current function; 0 without a holder.
    static int currentFunctionAsInt();
    // The code of that function.
    static uint32_t currentFunction();
    // Selects the function of a script code. A value that is not a number
    // (a string, a list, nothing) is ignored.
    static void setCurrentFunction(const QVariant& value);
    static void setCurrentFunction(uint32_t code);

    // ---- what scripts see: the library, the categories, printing
    // The top level of the design library, designs and folders in order.
    static std::vector<QBiAppItem> items();
    // Its folders only, and its designs only, in order.
    static std::vector<std::shared_ptr<QBiAppFolder>> folders();
    static std::vector<std::shared_ptr<QBDesignDocument>> orderedDocuments();
    static std::vector<std::shared_ptr<QBTemplateCategory>> categories();
    // A design inserted under "orderedDocuments" joins the library under its
    // display name, not selected (the index is ignored); anything else is
    // refused (false).
    static bool insertValue(const std::shared_ptr<QBDesignDocument>& value, int index, const QString& key);
    // The printer's name; none while printing is not installed.
    static std::optional<QString> printer();
    // The printers that can be chosen; empty while printing is not
    // installed.
    static QStringList printerNames();
    // Answers whether the printer is the current one afterwards.
    static bool setPrinter(const QString& name);
    static std::vector<std::shared_ptr<WFPrintLabelViewInterface>> printLabels();
    // The current paper's name; none without one.
    static std::optional<QString> labelType();
    static void setLabelType(const QString& name);
    // The print command: the Paper panel prints the sheet with no print
    // panel, into `pdfFile` as PDF when one is given, whichever function
    // the window shows. Answers whether it printed; `error` says why not
    // (no main window, no design on the sheet, a file that cannot be
    // written). No sheet is shown for a refusal: the script is told.
    static bool handlePrintScriptCommand(const QString& pdfFile = {}, QString* error = nullptr);
    static std::shared_ptr<QBDesignDocument> currentDesign();
    // Selects the design in the library; anything else does nothing.
    static void setCurrentDesign(const std::shared_ptr<QBDesignDocument>& design);

    // ---- script extras. A removal takes out only an entry of the top level
    // and answers whether there was one (an index past the end, an item
    // inside a folder: nothing happens); so does a replacement, which then
    // inserts.
    static void addInFolders(const std::shared_ptr<QBiAppFolder>& folder);
    static void insertInFolders(const std::shared_ptr<QBiAppFolder>& folder, int index);
    static bool removeFromFolders(const std::shared_ptr<QBiAppFolder>& folder);
    static bool removeFromFoldersAtIndex(int index);
    static bool replaceInFolders(const std::shared_ptr<QBiAppFolder>& folder, int index);
    static void addInItems(const QBiAppItem& item);
    static void insertInItems(const QBiAppItem& item, int index);
    static bool removeFromItems(const QBiAppItem& item);
    static bool removeFromItemsAtIndex(int index);
    static bool replaceInItems(const QBiAppItem& item, int index);

    // ---- the Window menu
    // Keeps the main window out of the Window menu (it has its own
    // command); Bring All to Front keeps it behind its front neighbour.
    static void installWindowMenuRules();
    static void arrangeInFront();
};
