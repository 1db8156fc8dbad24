// A bundle: a folder holding "Info.plist" and resources, with its string
// tables in the "English.lproj" subfolder.
//
// The main bundle is the application's resources folder (Paths::resourcesFolder,
// <prefix>/share/quillmark). Other bundles (plug-ins, test bundles) are
// folders made with bundleWithPath; their resources lie directly in the folder.
// All members are safe to call from any thread.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>

namespace kit {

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

    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
    ~Bundle();

private:
    explicit Bundle(const QString& path);
    const QHash<QString, QString>& table(const QString& name) const;

    QString path_;
    QVariantMap info_;
    mutable std::mutex mutex_;
    mutable QHash<QString, QHash<QString, QString>> tables_;
};

} // namespace kit
