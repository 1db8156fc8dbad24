/*
 * Converts tagged text between its forms by plain string replacement over parallel lists of tags.
 * The lists and delimiters are built from the string table on the first request, under a mutex;
 * each function then works on a shared pointer to that constant result, without the lock. The
 * conversions return the text as it is when no start delimiter occurs. Otherwise they combine
 * whole-tag replacement with an exchange of delimiter characters, and the order of the two steps
 * follows from which delimiters the lists carry.
 */
#include "model/QBID3TagSubstitution.h"

#include "common/QBLocalizedString.h"
#include "kit/foundation/Log.h"
#include "kit/textsystem/AttributedString.h"
#include "model/WFTrackTag.h"

#include <mutex>

namespace {

// Localized keys.
const QString kTagReplacementKey = QStringLiteral("TAGREPLACEMENT");
const QString kTagDefaultKey = QStringLiteral("TAGDEFAULT");
const QString kID3TagsKey = QStringLiteral("ID3TAGS");
const QString kColumnKeyFormat = QStringLiteral("Column%@");

const QString kPlaceholder = QStringLiteral("%@");
const QString kRepeatToggle = QStringLiteral("*");
const QString kIncrement = QStringLiteral("+");
const QChar kListSeparator = QLatin1Char(',');

// Used when the string table has no usable format, so that a broken table
// cannot make ordinary letters into delimiters. The same values as the
// English table.
const QString kFallbackTagFormat = QStringLiteral("\u00AB%@\u00BB");
const QString kFallbackDefaultTagFormat = QStringLiteral("\u2039%@\u203A");
const QString kBadFormatLine = QStringLiteral("Tag format for %1 is unusable; using %2");

// The five lists are parallel: index i belongs to the same identifier in each, so a hit in one
// list can be answered from another. Nothing changes a Tables object once buildTables() has
// returned it.
struct Tables {
    QString tagFormat;
    QString defaultTagFormat;
    QString start;
    QString end;
    QString defaultStart;
    QString defaultEnd;
    QStringList id3Unformatted;
    QStringList id3Tag;
    QStringList localizedUnformatted;
    QStringList localizedTag;
    QStringList independentTag;
    QString repeatToggleTag;
    QString incrementTag;
};

// The first and last character of a format, a surrogate pair counting as
// one character.
QString firstCharacter(const QString& s)
{
    if (s.isEmpty())
        return {};
    return s.left(s.size() >= 2 && s.at(0).isHighSurrogate() && s.at(1).isLowSurrogate() ? 2 : 1);
}

QString lastCharacter(const QString& s)
{
    if (s.isEmpty())
        return {};
    const qsizetype n = s.size();
    // The pair is tested in reverse order, low surrogate last; a lone surrogate counts as one
    // character.
    return s.right(n >= 2 && s.at(n - 1).isLowSurrogate() && s.at(n - 2).isHighSurrogate() ? 2 : 1);
}

// A format holds one "%@" with a delimiter on either side of it.
bool usableFormat(const QString& format)
{
    // A second placeholder is refused because formatTag() fills only the first one and would leave
    // the other in every tag.
    const qsizetype at = format.indexOf(kPlaceholder);
    if (at < 0 || format.indexOf(kPlaceholder, at + 1) >= 0)
        return false;
    const QString start = firstCharacter(format);
    const QString end = lastCharacter(format);
    // For "«%@»" the placeholder is at 1 and 4 - (1 + 2) = 1 character follows it, so both
    // delimiters fit. "%@»" fails: its first character is the placeholder's own "%", and 0 is less
    // than 1. Blank delimiters are refused since they would match ordinary spaces.
    return at >= start.size() && format.size() - (at + kPlaceholder.size()) >= end.size()
        && !start.trimmed().isEmpty() && !end.trimmed().isEmpty();
}

QString loadFormat(const QString& key, const QString& fallback)
{
    const QString format = QBLocalizedString(key);
    if (usableFormat(format))
        return format;
    kit::log(kBadFormatLine.arg(key, fallback));
    return fallback;
}

// Runs while tables() holds the mutex, so nothing called from here may go through tables() again:
// std::mutex is not recursive. formatTag() qualifies because it works on its arguments alone.
std::shared_ptr<const Tables> buildTables()
{
    auto t = std::make_shared<Tables>();
    t->tagFormat = loadFormat(kTagReplacementKey, kFallbackTagFormat);
    t->defaultTagFormat = loadFormat(kTagDefaultKey, kFallbackDefaultTagFormat);
    t->start = firstCharacter(t->tagFormat);
    t->end = lastCharacter(t->tagFormat);
    t->defaultStart = firstCharacter(t->defaultTagFormat);
    t->defaultEnd = lastCharacter(t->defaultTagFormat);
    const QStringList ids = QBLocalizedString(kID3TagsKey).split(kListSeparator, Qt::SkipEmptyParts);
    for (const QString& raw : ids) {
        const QString id = raw.trimmed();
        if (id.isEmpty())
            continue;
        // The identifier "TALB" looks up its column title under the key "ColumnTALB".
        const QString title = QBLocalizedString(QBID3TagSubstitution::formatTag(kColumnKeyFormat, id));
        // All five lists grow together, after blank entries have been skipped, which keeps their
        // indexes aligned.
        t->id3Unformatted.append(id);
        t->id3Tag.append(QBID3TagSubstitution::formatTag(t->tagFormat, id));
        t->localizedUnformatted.append(title);
        t->localizedTag.append(QBID3TagSubstitution::formatTag(t->tagFormat, title));
        t->independentTag.append(QBID3TagSubstitution::formatTag(t->defaultTagFormat, id));
    }
    t->repeatToggleTag = QBID3TagSubstitution::formatTag(t->tagFormat, kRepeatToggle);
    t->incrementTag = QBID3TagSubstitution::formatTag(t->tagFormat, kIncrement);
    return t;
}

std::mutex& tablesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// To be touched only with tablesMutex() held, as tables() and resetTables() do.
std::shared_ptr<const Tables>& tablesSlot()
{
    static std::shared_ptr<const Tables> tables;
    return tables;
}

// Hands out a shared pointer copied under the lock. The caller can go on reading without the lock,
// even if resetTables() empties the slot meanwhile, because its own pointer keeps the tables
// alive.
std::shared_ptr<const Tables> tables()
{
    std::lock_guard<std::mutex> lock(tablesMutex());
    std::shared_ptr<const Tables>& slot = tablesSlot();
    if (!slot)
        slot = buildTables();
    return slot;
}

std::shared_ptr<WFTrackTag> wrap(const kit::AttributedString& text)
{
    return WFTrackTag::trackTagWithAttributedString(text);
}

} // namespace

QString QBID3TagSubstitution::tagFormat()
{
    return tables()->tagFormat;
}

QString QBID3TagSubstitution::defaultTagFormat()
{
    return tables()->defaultTagFormat;
}

QString QBID3TagSubstitution::startingTagFormat()
{
    return tables()->start;
}

QString QBID3TagSubstitution::endingTagFormat()
{
    return tables()->end;
}

QString QBID3TagSubstitution::startingDefaultTagFormat()
{
    return tables()->defaultStart;
}

QString QBID3TagSubstitution::endingDefaultTagFormat()
{
    return tables()->defaultEnd;
}

QString QBID3TagSubstitution::repeatToggleTag()
{
    return tables()->repeatToggleTag;
}

QString QBID3TagSubstitution::incrementTag()
{
    return tables()->incrementTag;
}

QStringList QBID3TagSubstitution::id3UnformattedTagArray()
{
    return tables()->id3Unformatted;
}

QStringList QBID3TagSubstitution::id3TagArray()
{
    return tables()->id3Tag;
}

QStringList QBID3TagSubstitution::localizedUnformattedTagArray()
{
    return tables()->localizedUnformatted;
}

QStringList QBID3TagSubstitution::localizedTagArray()
{
    return tables()->localizedTag;
}

QStringList QBID3TagSubstitution::independentTagArray()
{
    return tables()->independentTag;
}

// Fills the first placeholder only, so a "%@" inside the name stays as it is. A format without a
// placeholder comes back unchanged.
QString QBID3TagSubstitution::formatTag(const QString& format, const QString& name)
{
    QString result = format;
    const qsizetype at = result.indexOf(kPlaceholder);
    if (at >= 0)
        result.replace(at, kPlaceholder.size(), name);
    return result;
}

std::shared_ptr<WFTrackTag> QBID3TagSubstitution::withLocalizedTagsFromID3(const kit::AttributedString& text)
{
    if (!containsTags(text))
        return wrap(text);
    const std::shared_ptr<const Tables> t = tables();
    // Delimiters go first, because id3Tag holds identifiers in display delimiters: "‹TPE1›"
    // becomes "«TPE1»", which the list then turns into "«Artist»".
    const kit::MutableAttributedString delimited =
        transformTagCharactersIn(text, t->defaultStart, t->defaultEnd, t->start, t->end);
    return wrap(replaceTagsIn(delimited, t->id3Tag, t->localizedTag));
}

std::shared_ptr<WFTrackTag> QBID3TagSubstitution::withID3SaveTagsFromLocalized(const kit::AttributedString& text)
{
    if (!containsTags(text))
        return wrap(text);
    const std::shared_ptr<const Tables> t = tables();
    // Here the names go first, because localizedTag carries display delimiters and would match
    // nothing once these were exchanged. "«Artist»" becomes "‹TPE1›" in this step; the next one
    // catches what is left, such as "«*»", which becomes "‹*›".
    const kit::MutableAttributedString named = replaceTagsIn(text, t->localizedTag, t->independentTag);
    return wrap(transformTagCharactersIn(named, t->start, t->end, t->defaultStart, t->defaultEnd));
}

std::shared_ptr<WFTrackTag> QBID3TagSubstitution::withID3TagsFromLocalized(const kit::AttributedString& text)
{
    if (!containsTags(text))
        return wrap(text);
    const std::shared_ptr<const Tables> t = tables();
    // One replacement is enough, since both lists use the display delimiters.
    return wrap(replaceTagsIn(text, t->localizedTag, t->id3Tag));
}

// A start delimiter alone is enough, with or without an end. Text holding only end delimiters
// counts as untagged, so the conversions return it unchanged.
bool QBID3TagSubstitution::containsTags(const kit::AttributedString& text)
{
    const std::shared_ptr<const Tables> t = tables();
    return text.string().contains(t->start) || text.string().contains(t->defaultStart);
}

int QBID3TagSubstitution::numberOfTagsIn(const kit::AttributedString& text)
{
    const QString start = tables()->start;
    const QString& s = text.string();
    int count = 0;
    // Each step moves on by the length of the delimiter, which usableFormat() guarantees is not
    // empty; otherwise the loop would not end.
    for (qsizetype at = s.indexOf(start); at >= 0; at = s.indexOf(start, at + start.size()))
        ++count;
    return count;
}

std::optional<QString> QBID3TagSubstitution::firstTagOrNilIn(const kit::AttributedString& text)
{
    const std::shared_ptr<const Tables> t = tables();
    const QString& s = text.string();
    // Both searches begin at the front of the text, independently of each other. A stray end
    // delimiter therefore hides a complete tag behind it: "»«Artist»" gives none.
    const qsizetype start = s.indexOf(t->start);
    const qsizetype end = s.indexOf(t->end);
    if (start < 0 || end < 0 || end <= start)
        return std::nullopt;
    return s.mid(start, end + t->end.size() - start);
}

void QBID3TagSubstitution::removeTagsIn(kit::MutableAttributedString& text)
{
    const std::shared_ptr<const Tables> t = tables();
    for (;;) {
        // Fetched again in each round, as the deletion has shortened the text. Each round removes
        // at least the two delimiters, so the loop ends.
        const QString& s = text.string();
        const qsizetype start = s.indexOf(t->start);
        const qsizetype end = s.indexOf(t->end);
        if (start < 0 || end < 0 || end <= start)
            return;
        text.deleteCharactersInRange(kit::Range(start, end + t->end.size() - start));
    }
}

void QBID3TagSubstitution::replaceTagIn(kit::MutableAttributedString& text, const QString& search,
                                        const QString& replacement)
{
    // An empty search text is found at every position, so the loop below would never finish.
    if (search.isEmpty())
        return;
    // Replacing "a" by "aa" in "aba" first gives "aaba" and resumes at 2, then finds the last "a"
    // at 3 and gives "aabaa".
    for (qsizetype at = text.string().indexOf(search); at >= 0;
         at = text.string().indexOf(search, at + replacement.size())) {
        replaceTagCharactersFrom(text, kit::Range(at, search.size()), replacement);
    }
}

void QBID3TagSubstitution::replaceNextTagIn(kit::MutableAttributedString& text, const QString& search,
                                            const QString& replacement)
{
    if (search.isEmpty())
        return;
    const qsizetype at = text.string().indexOf(search);
    if (at >= 0)
        replaceTagCharactersFrom(text, kit::Range(at, search.size()), replacement);
}

void QBID3TagSubstitution::replaceTagCharactersFrom(kit::MutableAttributedString& text, kit::Range range,
                                                    const QString& replacement)
{
    text.replaceCharactersInRange(range, replacement);
}

// The pairs are applied one after another to the same text, so a replacement equal to a tag with a
// lower index is replaced again. When two entries hold the same tag, the later one wins because it
// runs first.
kit::MutableAttributedString QBID3TagSubstitution::replaceTagsIn(const kit::AttributedString& text,
                                                                 const QStringList& tags,
                                                                 const QStringList& replacements)
{
    kit::MutableAttributedString result(text);
    // Entries beyond the shorter list have no partner and are ignored.
    const qsizetype pairs = std::min(tags.size(), replacements.size());
    result.beginEditing();
    for (qsizetype i = pairs - 1; i >= 0; --i)
        replaceTagIn(result, tags.at(i), replacements.at(i));
    result.endEditing();
    return result;
}

kit::MutableAttributedString QBID3TagSubstitution::transformTagCharactersIn(const kit::AttributedString& text,
                                                                            const QString& startTag,
                                                                            const QString& endTag,
                                                                            const QString& newStartTag,
                                                                            const QString& newEndTag)
{
    kit::MutableAttributedString result(text);
    if (startTag.isEmpty() || endTag.isEmpty())
        return result;
    // One pass from the front, each match replaced once: replacing all start
    // characters and then all end characters would undo a swap.
    result.beginEditing();
    qsizetype at = 0;
    for (;;) {
        const QString& s = result.string();
        const qsizetype start = s.indexOf(startTag, at);
        const qsizetype end = s.indexOf(endTag, at);
        if (start < 0 && end < 0)
            break;
        // Takes whichever delimiter comes first; a missing one has position -1 and must not win
        // the comparison.
        const bool isStart = start >= 0 && (end < 0 || start <= end);
        const qsizetype where = isStart ? start : end;
        const QString& from = isStart ? startTag : endTag;
        const QString& to = isStart ? newStartTag : newEndTag;
        result.replaceCharactersInRange(kit::Range(where, from.size()), to);
        // Resuming behind the inserted delimiter keeps it from being matched again. Swapping "«"
        // and "»" in "«a»" changes position 0, goes on at 1, then changes position 2 and gives
        // "»a«".
        at = where + to.size();
    }
    result.endEditing();
    return result;
}

// Takes a bare name without delimiters and compares it exactly, including case. When several
// identifiers share a title, the first one listed is returned.
std::optional<QString> QBID3TagSubstitution::tagFromString(const QString& name)
{
    const std::shared_ptr<const Tables> t = tables();
    qsizetype i = t->id3Unformatted.indexOf(name);
    if (i < 0)
        i = t->localizedUnformatted.indexOf(name);
    if (i < 0)
        return std::nullopt;
    return t->id3Unformatted.at(i);
}

// Works like tagFromString(), but on names that still stand between display delimiters, so the tag
// must be passed whole.
std::optional<QString> QBID3TagSubstitution::id3TagUnformattedFromLocalized(const QString& tag)
{
    const std::shared_ptr<const Tables> t = tables();
    qsizetype i = t->id3Tag.indexOf(tag);
    if (i < 0)
        i = t->localizedTag.indexOf(tag);
    if (i < 0)
        return std::nullopt;
    return t->id3Unformatted.at(i);
}

// Drops only the slot's own reference; calls already running finish with the old tables.
void QBID3TagSubstitution::resetTables()
{
    std::lock_guard<std::mutex> lock(tablesMutex());
    tablesSlot().reset();
}
