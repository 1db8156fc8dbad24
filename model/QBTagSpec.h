// One run of a tagged text: a literal stretch or one tag, with its place in
// the root text.
//
// The tag processor attaches a spec to every run of the text it splits, under
// the attribute "QBTagSpec", and every character of a preview carries the
// spec of the root run it came from. The text editor reads the specs to map a
// place in the preview back to the root text, and changes their ranges in
// place while it patches the preview. Specs are objects: texts hold them by
// shared_ptr and two specs are the same run only when they are the same
// object.
#pragma once

#include "kit/graphics/Geometry.h"

#include <QMetaType>
#include <QString>
#include <memory>
#include <optional>

namespace kit {
class AttributedString;
class MutableAttributedString;
} // namespace kit

class QBTagSpec;
using QBTagSpecPtr = std::shared_ptr<QBTagSpec>;

class QBTagSpec {
public:
    // The attribute name under which specs lie in a text ("QBTagSpec").
    static const QString& om();
    static const QString& qb() { return om(); }

    // New specs over a range of the root text.
    static QBTagSpecPtr repeatStarts(kit::Range range);
    static QBTagSpecPtr repeatEnds(kit::Range range);
    static QBTagSpecPtr increments(kit::Range range);
    static QBTagSpecPtr text(kit::Range range);
    static QBTagSpecPtr trackNumber(int number, kit::Range range);
    // A named tag: `tag` is the tag in display form, delimiters included.
    static QBTagSpecPtr tagSpecWithLocalizedTag(const QString& tag, kit::Range range);

    explicit QBTagSpec(kit::Range range = {});

    // Flag setters answer the tag spec, so that they chain.
    QBTagSpec& repeatStarts(bool flag);
    QBTagSpec& repeatEnds(bool flag);
    QBTagSpec& increments(bool flag);
    QBTagSpec& isText(bool flag);
    // Makes the tag spec a track-number tag selecting `number`.
    QBTagSpec& setTrackNumber(int number);
    QBTagSpec& localizedTag(const QString& tag);

    bool repeatStarts() const { return repeatStarts_; }
    bool repeatEnds() const { return repeatEnds_; }
    bool increments() const { return increments_; }
    bool isText() const { return isText_; }
    bool isTrackNumber() const { return isTrackNumber_; }
    // The selected track for a track-number tag, else 0.
    int trackNumber() const { return isTrackNumber_ ? trackNumber_ : 0; }

    kit::Range range() const { return range_; }
    void setRange(kit::Range range) { range_ = range; }

    // The tag in display form for a named tag; none for other runs.
    const std::optional<QString>& tag() const { return tag_; }
    // The tag's identifier ("TALB"), looked up on the first request and
    // kept; none for other runs and for names that are not listed.
    std::optional<QString> ID3Tag() const;
    // Whether the tag is the given column title between the display
    // delimiters.
    bool matchesLocalizedTagName(const QString& title) const;

    // A new spec with the same range, the repeat and text flags and the tag.
    // The next-track flag, the track number and the cached identifier are
    // left behind: a copy stands for the literal or tag text of a run, not
    // for what the processor made of it.
    QBTagSpecPtr copy() const;
    // A new spec equal in every field.
    QBTagSpecPtr clone() const;

    // "TagSpec: **<Album>(3, 8, #12)", for debugging.
    QString description() const;

    // The tag spec held in an attribute value, or none.
    static QBTagSpecPtr fromValue(const QVariant& value);
    static QVariant valueFor(const QBTagSpecPtr& spec);

    // The span of consecutive runs in `text` that carry `spec` (the same
    // object) around `index`: when the tag spec occurs in several spans, the
    // first one holding the index, else the last one. Location
    // kit::Range::NotFound and length 0 when the tag spec occurs nowhere.
    static kit::Range trueEffectiveRange(const QBTagSpecPtr& spec, const kit::AttributedString& text,
                                         qsizetype index);
    // After an edit: each spec followed directly by another spec with a
    // later root location is made to end where that one starts, and the
    // last spec is stretched to end at rootLength.
    static void fixTagSpecsIn(const kit::AttributedString& text, qsizetype rootLength);
    // Adds delta to the root location of every spec in `text` whose location
    // lies beyond `location`, once per tag spec. A location that would become
    // negative is logged and set to 0.
    static void jogAttributesIn(const kit::AttributedString& text, qsizetype delta, qsizetype location);

private:
    kit::Range range_;
    bool repeatStarts_ = false;
    bool repeatEnds_ = false;
    bool increments_ = false;
    bool isText_ = false;
    bool isTrackNumber_ = false;
    int trackNumber_ = 0;
    std::optional<QString> tag_;
    mutable std::optional<std::optional<QString>> id3Tag_; // outer: looked up yet
    quint64 serial_;
};

Q_DECLARE_METATYPE(QBTagSpecPtr)
