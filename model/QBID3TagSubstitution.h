// Track tags in text: placeholders between two delimiter characters that the
// tag processor fills with the values of a track.
//
// A tag has two forms. The display form, which the user sees and edits, is a
// localized column title between the delimiters of the localized format
// "TAGREPLACEMENT" ("«Artist»"). The stored form, which data.xml holds, is
// the tag identifier between the delimiters of "TAGDEFAULT" ("‹TPE1›"), and
// does not depend on the language. Two control tags are written with the
// display delimiters around one character: "*" opens and closes a block
// repeated once per track, "+" moves on to the next track. A tag holding a
// number selects that track.
//
// The tables are built from the string table on first use and kept for the
// process; all functions are safe to call from any thread.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace kit {
class AttributedString;
class MutableAttributedString;
} // namespace kit

class WFTrackTag;

class QBID3TagSubstitution {
public:
    // The display format ("TAGREPLACEMENT") and the stored one ("TAGDEFAULT"),
    // each with one "%@" between a start and an end delimiter.
    static QString tagFormat();
    static QString defaultTagFormat();
    // The delimiters cut from the two formats: their first and last characters.
    static QString startingTagFormat();
    static QString endingTagFormat();
    static QString startingDefaultTagFormat();
    static QString endingDefaultTagFormat();
    // The repeat tag and the next-track tag in display form.
    static QString repeatToggleTag();
    static QString incrementTag();

    // The tables, one entry per identifier of the localized "ID3TAGS" list,
    // in its order: identifiers ("TALB"), identifiers in display delimiters,
    // column titles ("Album"), titles in display delimiters (display form),
    // identifiers in stored delimiters (stored form).
    static QStringList id3UnformattedTagArray();
    static QStringList id3TagArray();
    static QStringList localizedUnformattedTagArray();
    static QStringList localizedTagArray();
    static QStringList independentTagArray();

    // `format` with its "%@" replaced by `name`.
    static QString formatTag(const QString& format, const QString& name);

    // Stored form to display form (text read from data.xml, localized
    // default texts).
    static std::shared_ptr<WFTrackTag> withLocalizedTagsFromID3(const kit::AttributedString& text);
    // Display form to stored form (text written to data.xml). Control tags,
    // track numbers and unlisted names keep their content and change only
    // their delimiters, as does any delimiter character in ordinary text.
    static std::shared_ptr<WFTrackTag> withID3SaveTagsFromLocalized(const kit::AttributedString& text);
    // Display form with each title replaced by its identifier, still between
    // display delimiters.
    static std::shared_ptr<WFTrackTag> withID3TagsFromLocalized(const kit::AttributedString& text);

    // Whether the text holds a display or a stored start delimiter.
    static bool containsTags(const kit::AttributedString& text);
    // The number of display start delimiters.
    static int numberOfTagsIn(const kit::AttributedString& text);
    // From the first display start delimiter to the first display end
    // delimiter, both included; none when either is missing or the end
    // delimiter comes first.
    static std::optional<QString> firstTagOrNilIn(const kit::AttributedString& text);
    // Deletes such first tags until there are none.
    static void removeTagsIn(kit::MutableAttributedString& text);

    // Replaces every occurrence of `search`; the search resumes behind each
    // inserted replacement, so a replacement holding the searched text is
    // not searched again.
    static void replaceTagIn(kit::MutableAttributedString& text, const QString& search, const QString& replacement);
    // Replaces the first occurrence only.
    static void replaceNextTagIn(kit::MutableAttributedString& text, const QString& search,
                                 const QString& replacement);
    // Replaces the characters of `range`; the new characters take the
    // attributes of the first replaced one.
    static void replaceTagCharactersFrom(kit::MutableAttributedString& text, kit::Range range,
                                         const QString& replacement);
    // A copy with every tags[i] replaced by replacements[i], from the last
    // pair to the first.
    static kit::MutableAttributedString replaceTagsIn(const kit::AttributedString& text, const QStringList& tags,
                                                      const QStringList& replacements);
    // A copy with each `startTag` character turned into `newStartTag` and
    // each `endTag` into `newEndTag`, in one pass (so that swapping two
    // delimiters works).
    static kit::MutableAttributedString transformTagCharactersIn(const kit::AttributedString& text,
                                                                 const QString& startTag, const QString& endTag,
                                                                 const QString& newStartTag,
                                                                 const QString& newEndTag);

    // The identifier named by an identifier or a column title (identifiers
    // first); none when neither is listed.
    static std::optional<QString> tagFromString(const QString& name);
    // The identifier of a tag in display form, written with the identifier
    // or its title (identifiers first); none when neither is listed.
    static std::optional<QString> id3TagUnformattedFromLocalized(const QString& tag);

    // Builds the tables again on next use (tests that change the string table).
    static void resetTables();
};
