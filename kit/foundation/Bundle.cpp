/*
 * Opens a folder as a bundle: the constructor reads its property list once, and the lookups then
 * work from the stored path and dictionary. Resources are searched for first in the folder itself,
 * then in its localization subfolder, and a path that leaves the bundle is passed over. String
 * tables are read when a lookup first names them: the bytes are decoded, run through a small
 * hand-written parser and kept per bundle under a mutex. One process-wide bundle sits in a slot
 * with a mutex of its own, is made on first request and can be swapped out.
 */
#include "kit/foundation/Bundle.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace kit {

namespace {

constexpr char kInfoPlistName[] = "Info.plist";
constexpr char kLocalizationFolder[] = "English.lproj";
constexpr char kDefaultTable[] = "Localizable";
constexpr char kStringsExtension[] = ".strings";
constexpr char kIdentifierKey[] = "CFBundleIdentifier";
// String tables are small; anything bigger is not one of ours.
constexpr qint64 kMaxTableSize = 4 * 1024 * 1024;

// A function-local static is built on first use, so the main bundle can be requested even while
// other static objects are being initialized. Hold this mutex for every use of mainBundleSlot().
std::mutex& mainBundleMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<Bundle>& mainBundleSlot()
{
    static std::shared_ptr<Bundle> bundle;
    return bundle;
}

// Reads the text of a strings table: UTF-16 when it starts with a byte-order
// mark, else UTF-8 (with or without its mark).
QString decodeTable(const QByteArray& bytes)
{
    // The mark picks the byte order and is then cut off: FF FE 61 00 is decoded as little-endian
    // from 61 00, giving "a".
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                             : QStringConverter::Utf16BE);
        return decoder.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

// Resource names and subfolders must not climb out of the bundle with "..".
// Judged on the text: links inside a bundle are its maker's choice.
bool staysInside(const QString& cleanedPath, const QString& root)
{
    // The added slash keeps siblings out: with root "/a/b", "/a/bc/x" fails while "/a/b/x" passes.
    // The root itself fails too, and the path must already be cleaned, or a ".." inside it would
    // go unnoticed.
    return cleanedPath.startsWith(QDir::cleanPath(root) + QLatin1Char('/'));
}

// A one-pass parser: pos_ only moves forward, and each reading step returns false after leaving
// its reason in message_. Use a fresh object for each text, since parse() does not rewind.
class TableParser {
public:
    explicit TableParser(const QString& text) : s_(text) {}

    // Writes *error only on failure, so the caller must clear it beforehand. A repeated key keeps
    // its last value, because insert replaces the earlier one.
    QHash<QString, QString> parse(QString* error)
    {
        QHash<QString, QString> table;
        for (;;) {
            if (!skipSpace())
                return fail(table, error);
            // The text may end only here, between entries; an end anywhere later is reported as an
            // error.
            if (pos_ >= s_.size())
                return table;
            QString key, value;
            if (!readToken(&key))
                return fail(table, error);
            if (!skipSpace())
                return fail(table, error);
            if (peek() == QLatin1Char(';')) {
                ++pos_;
                table.insert(key, key);
                continue;
            }
            if (peek() != QLatin1Char('=')) {
                message_ = QStringLiteral("expected '=' or ';'");
                return fail(table, error);
            }
            ++pos_;
            // The short circuit keeps the message of the first step that failed. For "a = ;"
            // readToken stops at the semicolon and reports "expected a string".
            if (!skipSpace() || !readToken(&value) || !skipSpace())
                return fail(table, error);
            if (peek() != QLatin1Char(';')) {
                message_ = QStringLiteral("expected ';'");
                return fail(table, error);
            }
            ++pos_;
            table.insert(key, value);
        }
    }

private:
    // Past the end this gives a null character, which equals none of the delimiters tested for, so
    // truncated text falls into the ordinary error branches.
    QChar peek() const { return pos_ < s_.size() ? s_.at(pos_) : QChar(); }

    // Hands back the entries gathered so far, so that parse() can end with a single return
    // statement.
    QHash<QString, QString>& fail(QHash<QString, QString>& table, QString* error)
    {
        if (error) {
            const int line = int(s_.left(pos_).count(QLatin1Char('\n'))) + 1;
            *error = QStringLiteral("line %1: %2").arg(line).arg(message_);
        }
        return table;
    }

    // Skips blanks and comments; false on an unterminated comment.
    bool skipSpace()
    {
        while (pos_ < s_.size()) {
            const QChar c = s_.at(pos_);
            if (c.isSpace()) {
                ++pos_;
            } else if (c == QLatin1Char('/') && pos_ + 1 < s_.size() && s_.at(pos_ + 1) == QLatin1Char('*')) {
                const qsizetype end = s_.indexOf(QLatin1String("*/"), pos_ + 2);
                if (end < 0) {
                    message_ = QStringLiteral("unterminated comment");
                    return false;
                }
                pos_ = end + 2;
            } else if (c == QLatin1Char('/') && pos_ + 1 < s_.size() && s_.at(pos_ + 1) == QLatin1Char('/')) {
                const qsizetype end = s_.indexOf(QLatin1Char('\n'), pos_ + 2);
                // A line comment may end the text without a newline.
                pos_ = end < 0 ? s_.size() : end + 1;
            } else {
                return true;
            }
        }
        return true;
    }

    static bool isBareChar(QChar c)
    {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-')
               || c == QLatin1Char('$') || c == QLatin1Char(':') || c == QLatin1Char('/');
    }

    bool readToken(QString* out)
    {
        if (peek() == QLatin1Char('"'))
            return readQuoted(out);
        const qsizetype start = pos_;
        // A slash is a legal bare character, so each one needs a look ahead: "a/b//c" yields "a/b"
        // and leaves "//c" to skipSpace.
        while (pos_ < s_.size() && isBareChar(s_.at(pos_))) {
            // "//" or "/*" starts a comment, not more of the token.
            if (s_.at(pos_) == QLatin1Char('/') && pos_ + 1 < s_.size()
                && (s_.at(pos_ + 1) == QLatin1Char('/') || s_.at(pos_ + 1) == QLatin1Char('*')))
                break;
            ++pos_;
        }
        // Nothing consumed means a delimiter, a stray character or the end of the text. A bare
        // token is therefore never empty; an empty string has to be written as "".
        if (pos_ == start) {
            message_ = QStringLiteral("expected a string");
            return false;
        }
        *out = s_.mid(start, pos_ - start);
        return true;
    }

    bool readQuoted(QString* out)
    {
        ++pos_; // opening quote
        QString result;
        while (pos_ < s_.size()) {
            const QChar c = s_.at(pos_++);
            if (c == QLatin1Char('"')) {
                *out = result;
                return true;
            }
            if (c != QLatin1Char('\\')) {
                result += c;
                continue;
            }
            // A backslash as the very last character leaves the loop and is reported as an
            // unterminated string.
            if (pos_ >= s_.size())
                break;
            const QChar e = s_.at(pos_++);
            switch (e.unicode()) {
            case 'n': result += QLatin1Char('\n'); break;
            case 't': result += QLatin1Char('\t'); break;
            case 'r': result += QLatin1Char('\r'); break;
            case 'U':
            case 'u': {
                // Four hex digits, one UTF-16 unit: surrogate pairs come as
                // two escapes in a row and join up in the string.
                bool ok = pos_ + 4 <= s_.size();
                // The length is checked first because mid() returns fewer characters near the end,
                // and "12" alone would still convert. With "00e9" the unit is 0xE9.
                const ushort unit = ok ? s_.mid(pos_, 4).toUShort(&ok, 16) : 0;
                if (!ok) {
                    message_ = QStringLiteral("bad \\U escape");
                    return false;
                }
                result += QChar(unit);
                pos_ += 4;
                break;
            }
            default:
                result += e; // \" \\ and any other escaped character stand for themselves
                break;
            }
        }
        message_ = QStringLiteral("unterminated string");
        return false;
    }

    // Held by reference, so the text must outlive the parser; parseStringsTable keeps it in a
    // local for that reason.
    const QString& s_;
    qsizetype pos_ = 0;
    QString message_;
};

} // namespace

// A missing property list is accepted silently, while one that exists but cannot be used is
// logged. Either way the bundle stays usable with an empty dictionary.
Bundle::Bundle(const QString& path) : path_(QDir(path).absolutePath())
{
    const QString infoPath = path_ + QLatin1Char('/') + QLatin1String(kInfoPlistName);
    if (!QFileInfo::exists(infoPath))
        return;
    QString error;
    const std::optional<QVariant> info = PropertyList::readFile(infoPath, &error);
    if (info && info->typeId() == QMetaType::QVariantMap)
        info_ = info->toMap();
    else
        kit::log(QStringLiteral("Cannot read %1: %2").arg(infoPath, info ? QStringLiteral("not a dictionary") : error));
}

Bundle::~Bundle() = default;

std::shared_ptr<Bundle> Bundle::mainBundle()
{
    // Held while the bundle is built, so two threads cannot each make one. The mutex is not
    // recursive: nothing run during construction may call mainBundle() or setMainBundle().
    std::lock_guard<std::mutex> guard(mainBundleMutex());
    std::shared_ptr<Bundle>& slot = mainBundleSlot();
    if (!slot) {
        const QString folder = Paths::resourcesFolder();
        slot = std::shared_ptr<Bundle>(new Bundle(folder));
        if (slot->info_.isEmpty())
            kit::log(QStringLiteral("No application bundle information in %1").arg(folder));
    }
    return slot;
}

void Bundle::setMainBundle(std::shared_ptr<Bundle> bundle)
{
    std::lock_guard<std::mutex> guard(mainBundleMutex());
    // Callers still holding the previous bundle keep it alive through their own shared pointers.
    mainBundleSlot() = std::move(bundle);
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return nullptr;
    // Each call makes a separate object with its own table cache, even for the same folder. The
    // constructor is private, which rules out make_shared.
    return std::shared_ptr<Bundle>(new Bundle(path));
}

QString Bundle::bundlePath() const { return path_; }

QString Bundle::resourcePath() const { return path_; }

const QVariantMap& Bundle::infoDictionary() const { return info_; }

QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const { return info_.value(key); }

QString Bundle::bundleIdentifier() const
{
    const QVariant id = info_.value(QLatin1String(kIdentifierKey));
    // The type is tested first because toString() would also convert other values, turning the
    // number 12 into "12".
    return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

QString Bundle::pathForResource(const QString& name, const QString& type, const QString& subdirectory) const
{
    if (name.isEmpty())
        return {};
    QString file = name;
    QString ext = type.startsWith(QLatin1Char('.')) ? type.mid(1) : type;
    if (!ext.isEmpty())
        file += QLatin1Char('.') + ext;
    const QString sub = subdirectory.isEmpty() ? QString() : subdirectory + QLatin1Char('/');
    for (const QString& base : {path_, path_ + QLatin1Char('/') + QLatin1String(kLocalizationFolder)}) {
        const QString candidate = QDir::cleanPath(base + QLatin1Char('/') + sub + file);
        // Moves on to the next base instead of giving up, since the same name can resolve
        // differently there: "../a" leaves the bundle from the root, but from the localization
        // folder it lands on "a" in the root.
        if (!staysInside(candidate, path_))
            continue;
        // Folders count as resources too, so a package stored as a folder can be found by name.
        if (QFileInfo(candidate).isFile() || QFileInfo(candidate).isDir())
            return candidate;
    }
    return {};
}

QStringList Bundle::pathsForResourcesOfType(const QString& type, const QString& subdirectory) const
{
    const QString ext = type.startsWith(QLatin1Char('.')) ? type.mid(1) : type;
    QStringList paths;
    QStringList seen;
    for (const QString& base : {path_, path_ + QLatin1Char('/') + QLatin1String(kLocalizationFolder)}) {
        const QString folder = QDir::cleanPath(subdirectory.isEmpty() ? base : base + QLatin1Char('/') + subdirectory);
        // Without a subdirectory the first folder is the bundle root, which staysInside rejects,
        // hence the separate comparison.
        if (folder != path_ && !staysInside(folder, path_))
            continue;
        QDir dir(folder);
        const QStringList filters = ext.isEmpty() ? QStringList() : QStringList{QStringLiteral("*.") + ext};
        // The filter applies to folders as well as files. With no type, subfolders are listed too,
        // including the localization folder itself.
        const QStringList names = dir.entryList(filters, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& n : names) {
            // The bundle root is searched first, so its copy wins over one of the same name in the
            // localization folder.
            if (seen.contains(n))
                continue;
            seen << n;
            paths << dir.filePath(n);
        }
    }
    return paths;
}

// The returned reference points into tables_, and a later insert may move it, so use it before
// releasing the mutex or asking for another table.
const QHash<QString, QString>& Bundle::table(const QString& name) const
{
    // Called with mutex_ held.
    auto it = tables_.constFind(name);
    if (it != tables_.cend())
        return it.value();
    QHash<QString, QString> parsed;
    if (Paths::isValidName(name)) {
        const QString file = path_ + QLatin1Char('/') + QLatin1String(kLocalizationFolder) + QLatin1Char('/') + name
                             + QLatin1String(kStringsExtension);
        QFile f(file);
        if (f.exists()) {
            // The read is capped as well as the size checked, so a file that grows in between
            // still cannot exceed the limit.
            if (f.size() > kMaxTableSize || !f.open(QIODevice::ReadOnly)) {
                kit::log(QStringLiteral("Cannot read the strings table %1").arg(file));
            } else {
                QString error;
                parsed = parseStringsTable(f.read(kMaxTableSize), &error);
                if (!error.isEmpty())
                    kit::log(QStringLiteral("Strings table %1: %2").arg(file, error));
            }
        }
    }
    // Missing, unreadable and invalidly named tables are stored as empty ones, so they are neither
    // looked for nor logged again. A table with a syntax error keeps the entries before it.
    return tables_.insert(name, parsed).value();
}

QString Bundle::localizedString(const QString& key, const QString& value, const QString& tableName) const
{
    const QString name = tableName.isEmpty() ? QLatin1String(kDefaultTable) : tableName;
    {
        // The lock covers the lookup and the copying of the result, because the table and its
        // iterator are valid only while it is held.
        std::lock_guard<std::mutex> guard(mutex_);
        const QHash<QString, QString>& t = table(name);
        auto it = t.constFind(key);
        // An entry whose text is empty still counts as found and is answered as it is; the
        // fallback is for absent keys only.
        if (it != t.cend())
            return it.value();
    }
    return value.isEmpty() ? key : value;
}

QHash<QString, QString> Bundle::parseStringsTable(const QByteArray& bytes, QString* error)
{
    // Cleared here because the parser leaves it alone on success, and table() takes a non-empty
    // message as a failure.
    if (error)
        error->clear();
    const QString text = decodeTable(bytes);
    return TableParser(text).parse(error);
}

} // namespace kit
