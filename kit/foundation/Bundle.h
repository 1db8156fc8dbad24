// A bundle: a folder holding "Info.plist" and resources, with its string
// tables in the "English.lproj" subfolder.
//
// The main bundle is the application's resources folder (Paths::resourcesFolder,
// <prefix>/share/quillmark). Other bundles (plug-ins, test bundles) are
// folders made with bundleWithPath; their resources lie directly in the folder.
// All members are safe to call from any thread.
//
// Plug-in bundles ("<Name>.bundle" in Paths::builtInPlugInsFolder) also carry
// code: a shared library named by the Info.plist key "CFBundleExecutable"
// whose extern "C" entry kBundleClassTableSymbol answers the bundle's class
// table (class name to factory). builtInPlugIn loads such a bundle once per
// process; classNamed and principalClass make its objects. Every bundle links
// the one shared kit, so the objects it makes share the application's
// notification centre, settings and registries.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kit {

// The base of every object a bundle's class table makes. Its out-of-line
// destructor keeps one type identity in the shared kit, so a dynamic_cast
// from an object made in a bundle works in the application.
class BundleObject {
public:
    virtual ~BundleObject();
};

// One entry of a bundle's class table.
struct BundleClassEntry {
    const char* name;
    BundleObject* (*make)();
};

// What the bundle's entry answers.
struct BundleClassTable {
    unsigned abiVersion; // kBundleABIVersion
    unsigned count;
    const BundleClassEntry* entries;
};

inline constexpr unsigned kBundleABIVersion = 1;
// The name of the entry: extern "C" const kit::BundleClassTable* quillmark_bundle_class_table();
inline constexpr char kBundleClassTableSymbol[] = "quillmark_bundle_class_table";
using BundleClassTableFunction = const BundleClassTable* (*)();

// A table entry for class T under `name`.
template <class T>
constexpr BundleClassEntry bundleClassEntry(const char* name)
{
    return {name, []() -> BundleObject* { return new T(); }};
}

// Defines the entry of a bundle's library from its table entries:
//   QUILLMARK_BUNDLE_CLASSES(kit::bundleClassEntry<MyPane>("MyPane"))
#define QUILLMARK_BUNDLE_CLASSES(...)                                                               \
    extern "C" __attribute__((visibility("default"))) const kit::BundleClassTable*                 \
    quillmark_bundle_class_table()                                                                  \
    {                                                                                               \
        static const kit::BundleClassEntry entries[] = {__VA_ARGS__};                               \
        static const kit::BundleClassTable table{kit::kBundleABIVersion,                            \
                                                 unsigned(sizeof entries / sizeof entries[0]), entries}; \
        return &table;                                                                              \
    }

// A class of a loaded bundle.
class BundleClass {
public:
    BundleClass(QString name, BundleObject* (*make)()) : name_(std::move(name)), make_(make) {}
    QString name() const { return name_; }
    // A new object of the class (null when the factory gives none).
    std::unique_ptr<BundleObject> make() const;
    // The same, as T; null when the object is no T (then it is deleted).
    template <class T>
    std::unique_ptr<T> makeAs() const
    {
        std::unique_ptr<BundleObject> object = make();
        if (T* t = dynamic_cast<T*>(object.get())) {
            object.release();
            return std::unique_ptr<T>(t);
        }
        return nullptr;
    }

private:
    QString name_;
    BundleObject* (*make_)();
};

class Bundle {
public:
    // The application's bundle, made on first use from Paths::resourcesFolder.
    // Never null: when the folder or its Info.plist is missing the bundle has
    // an empty info dictionary and no resources, and the problem is logged once.
    static std::shared_ptr<Bundle> mainBundle();
    // Replaces the main bundle (tests point it at a temporary folder); null
    // makes the next mainBundle() call load the application's bundle again.
    static void setMainBundle(std::shared_ptr<Bundle> bundle);

    // A bundle over the folder at `path`; null when there is no such folder.
    // A missing or unreadable Info.plist gives an empty info dictionary.
    static std::shared_ptr<Bundle> bundleWithPath(const QString& path);

    // The bundle folder, absolute.
    QString bundlePath() const;
    // The folder holding the resources (the bundle folder itself).
    QString resourcePath() const;

    // Info.plist read as a dictionary (empty when missing or not a dictionary).
    const QVariantMap& infoDictionary() const;
    // One entry of it; an invalid QVariant when absent.
    QVariant objectForInfoDictionaryKey(const QString& key) const;
    // "CFBundleIdentifier" when it is a string, else empty.
    QString bundleIdentifier() const;

    // The path of the resource file "<name>.<type>" (just "<name>" when type
    // is empty; a leading "." of type is ignored), looked for in
    // resourcePath/subdirectory, then in resourcePath/English.lproj/subdirectory.
    // Empty when not found, or when name or subdirectory would lead outside
    // the bundle.
    QString pathForResource(const QString& name, const QString& type = {},
                            const QString& subdirectory = {}) const;
    // Every resource file with the extension `type` (all files when empty) in
    // resourcePath/subdirectory and then English.lproj/subdirectory, sorted by
    // name within each folder; a name found in both is answered once.
    QStringList pathsForResourcesOfType(const QString& type, const QString& subdirectory = {}) const;

    // Looks `key` up in English.lproj/<table>.strings ("Localizable" when table
    // is empty). A missing key answers `value` when that is not empty, else the
    // key itself. Each table is read once and kept.
    QString localizedString(const QString& key, const QString& value = {}, const QString& table = {}) const;

    // Parses the text of a strings table: `"key" = "value";` entries (a lone
    // `"key";` maps the key to itself; unquoted keys and values of letters,
    // digits and _.-$:/ are accepted), /* */ and // comments, the escapes
    // \" \\ \n \t \r \Uxxxx (and \uxxxx). The bytes are UTF-8, or UTF-16 with
    // a byte-order mark. On a syntax error answers the entries before it and
    // sets *error to a message with the line number.
    static QHash<QString, QString> parseStringsTable(const QByteArray& bytes, QString* error = nullptr);

    // ---- plug-in bundles with code

    // The built-in plug-in `name` ("<Name>.bundle"; ".bundle" is added when
    // missing) from builtInPlugInsFolder(), with its library loaded. Made and
    // loaded once per process: later calls answer the same bundle. Null, with
    // a log line, when the name is not a plain file name, the folder leads
    // outside the plug-ins folder, or the bundle or its library cannot be
    // loaded (a failed bundle is not tried again).
    static std::shared_ptr<Bundle> builtInPlugIn(const QString& name);
    // Paths::builtInPlugInsFolder(), unless a test set another folder.
    static QString builtInPlugInsFolder();
    // Points builtInPlugIn at another folder (empty restores the default) and
    // forgets the bundles made so far (their libraries stay loaded).
    static void setBuiltInPlugInsFolderForTesting(const QString& folder);

    // Loads the library named by "CFBundleExecutable" and reads its class
    // table, once. False (logged once) when there is no such library, it lies
    // outside the bundle, it has no entry, or its table is malformed.
    bool load();
    bool isLoaded() const;
    // The class of that name in the table; null when none or not loadable.
    const BundleClass* classNamed(const QString& name);
    // The class named by "NSPrincipalClass", else the table's first class;
    // null when none.
    const BundleClass* principalClass();
    // Every class name of the table, in table order.
    QStringList classNames();

    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
    ~Bundle();

private:
    explicit Bundle(const QString& path);
    const QHash<QString, QString>& table(const QString& name) const;

    QString path_;
    QVariantMap info_;
    // The loaded code (guarded by codeMutex_).
    mutable std::mutex codeMutex_;
    enum class CodeState { NotTried, Loaded, Failed };
    CodeState codeState_ = CodeState::NotTried;
    std::vector<BundleClass> classes_;
    mutable std::mutex mutex_;
    mutable QHash<QString, QHash<QString, QString>> tables_;
};

} // namespace kit
