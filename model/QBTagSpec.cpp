/*
 * Makes tag specs and keeps their root ranges in step with an edited text. The factories build a
 * spec over a range and set what marks its kind; the static functions at the end find specs in a
 * text by walking its attribute runs. A text holds specs by pointer, so setRange changes a spec
 * for every text that shares it, even where the text is passed as const.
 */
#include "model/QBTagSpec.h"

#include "kit/foundation/Log.h"
#include "kit/textsystem/AttributedString.h"
#include "model/QBID3TagSubstitution.h"

#include <atomic>
#include <unordered_set>

namespace {

const QString kAttributeName = QStringLiteral("QBTagSpec");
const QString kDescriptionFormat = QStringLiteral("TagSpec: %1%2%3(%4, %5, #%6)");
const QString kDescriptionMark = QStringLiteral("*");
const QString kDescriptionText = QStringLiteral("text");
const QString kDescriptionUnknown = QStringLiteral("?");
const QString kNegativeLocationLine = QStringLiteral("problem with location as computed");

// Counts from 1 upward for the whole process; the atomic counter gives two threads different
// numbers.
quint64 nextSerial()
{
    static std::atomic<quint64> serial{0};
    return ++serial;
}

// Visits the runs of the tag spec attribute over the whole text: (spec or null,
// range). A run without a spec is reported too.
template <class Fn> void forEachSpecRun(const kit::AttributedString& text, Fn&& fn)
{
    // Each lookup answers the run from index onwards and the next one starts where it ended, so
    // the runs come in text order without gaps.
    qsizetype index = 0;
    const qsizetype length = text.length();
    while (index < length) {
        kit::Range run;
        const QVariant value = text.attributeAtIndex(kAttributeName, index, &run, kit::Range(index, length - index));
        if (run.length <= 0)
            break;
        fn(QBTagSpec::fromValue(value), run);
        index = run.maxRange();
    }
}

} // namespace

const QString& QBTagSpec::om()
{
    return kAttributeName;
}

QBTagSpecPtr QBTagSpec::repeatStarts(kit::Range range)
{
    auto spec = std::make_shared<QBTagSpec>(range);
    spec->repeatStarts(true);
    return spec;
}

QBTagSpecPtr QBTagSpec::repeatEnds(kit::Range range)
{
    auto spec = std::make_shared<QBTagSpec>(range);
    spec->repeatEnds(true);
    return spec;
}

QBTagSpecPtr QBTagSpec::increments(kit::Range range)
{
    auto spec = std::make_shared<QBTagSpec>(range);
    spec->increments(true);
    return spec;
}

QBTagSpecPtr QBTagSpec::text(kit::Range range)
{
    auto spec = std::make_shared<QBTagSpec>(range);
    spec->isText(true);
    return spec;
}

QBTagSpecPtr QBTagSpec::trackNumber(int number, kit::Range range)
{
    auto spec = std::make_shared<QBTagSpec>(range);
    spec->setTrackNumber(number);
    return spec;
}

QBTagSpecPtr QBTagSpec::tagSpecWithLocalizedTag(const QString& tag, kit::Range range)
{
    auto spec = std::make_shared<QBTagSpec>(range);
    spec->localizedTag(tag);
    return spec;
}

QBTagSpec::QBTagSpec(kit::Range range)
    : range_(range)
    , serial_(nextSerial())
{
}

QBTagSpec& QBTagSpec::repeatStarts(bool flag)
{
    repeatStarts_ = flag;
    return *this;
}

QBTagSpec& QBTagSpec::repeatEnds(bool flag)
{
    repeatEnds_ = flag;
    return *this;
}

QBTagSpec& QBTagSpec::increments(bool flag)
{
    increments_ = flag;
    return *this;
}

QBTagSpec& QBTagSpec::isText(bool flag)
{
    isText_ = flag;
    return *this;
}

QBTagSpec& QBTagSpec::setTrackNumber(int number)
{
    isTrackNumber_ = true;
    trackNumber_ = number;
    return *this;
}

QBTagSpec& QBTagSpec::localizedTag(const QString& tag)
{
    tag_ = tag;
    // The kept identifier belonged to the old tag, so the next ID3Tag() has to look it up anew.
    id3Tag_.reset();
    return *this;
}

std::optional<QString> QBTagSpec::ID3Tag() const
{
    if (!tag_)
        return std::nullopt;
    // A name that is not listed leaves the outer optional set and the inner one empty, so a lookup
    // without a result is not repeated either.
    if (!id3Tag_)
        id3Tag_ = QBID3TagSubstitution::id3TagUnformattedFromLocalized(*tag_);
    return *id3Tag_;
}

bool QBTagSpec::matchesLocalizedTagName(const QString& title) const
{
    return tag_ && *tag_ == QBID3TagSubstitution::formatTag(QBID3TagSubstitution::tagFormat(), title);
}

QBTagSpecPtr QBTagSpec::copy() const
{
    auto spec = std::make_shared<QBTagSpec>(range_);
    spec->repeatStarts_ = repeatStarts_;
    spec->repeatEnds_ = repeatEnds_;
    spec->isText_ = isText_;
    spec->tag_ = tag_;
    return spec;
}

QBTagSpecPtr QBTagSpec::clone() const
{
    auto spec = std::make_shared<QBTagSpec>(*this);
    // The copy constructor took over the serial too; without a new one, description() could not
    // tell the two specs apart by number.
    spec->serial_ = nextSerial();
    return spec;
}

QString QBTagSpec::description() const
{
    const QString name = tag_ ? *tag_ : (isText_ ? kDescriptionText : kDescriptionUnknown);
    // The three-argument call fills both marks and the name at once; the single calls then fill
    // location, length and serial in that order.
    return kDescriptionFormat.arg(repeatStarts_ ? kDescriptionMark : QString(),
                                  repeatEnds_ ? kDescriptionMark : QString(), name)
        .arg(range_.location)
        .arg(range_.length)
        .arg(serial_);
}

QBTagSpecPtr QBTagSpec::fromValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QBTagSpecPtr>())
        return value.value<QBTagSpecPtr>();
    return nullptr;
}

QVariant QBTagSpec::valueFor(const QBTagSpecPtr& spec)
{
    if (!spec)
        return {};
    return QVariant::fromValue(spec);
}

kit::Range QBTagSpec::trueEffectiveRange(const QBTagSpecPtr& spec, const kit::AttributedString& text,
                                         qsizetype index)
{
    kit::Range span(kit::Range::NotFound, 0);
    if (!spec)
        return span;
    // Only one span can hold the index. When the tag at the index is this
    // one, its span is the attribute's longest range there (runs of the same
    // value are joined), found without walking every run before it: the
    // editor asks several times a key.
    const qsizetype length = text.length();
    // An index at the end of the text, such as 12 in a text of 12 characters, has no run to ask
    // for and goes on to the walk.
    if (index >= 0 && index < length) {
        kit::Range run;
        if (fromValue(text.attributeAtIndex(kAttributeName, index, &run, kit::Range(0, length))) == spec)
            return run;
    }
    bool previousWasSpec = false;
    bool answered = false;
    forEachSpecRun(text, [&](const QBTagSpecPtr& value, kit::Range run) {
        if (answered)
            return;
        if (value != spec) {
            // A gap ends the span: the next occurrence starts a new one instead of stretching the
            // old one over the gap. With the spec at (0, 3) and (10, 4), index 5 gives (10, 4).
            previousWasSpec = false;
            return;
        }
        if (span.location == kit::Range::NotFound) {
            span = run;
        } else if (previousWasSpec) {
            span.length = run.maxRange() - span.location;
        } else if (span.location <= index && index < span.maxRange()) {
            answered = true; // the span found so far holds the index
            return;
        } else {
            span = run;
        }
        previousWasSpec = true;
    });
    return span;
}

void QBTagSpec::fixTagSpecsIn(const kit::AttributedString& text, qsizetype rootLength)
{
    // Every run is visited, the first one after a run without a spec
    // included: a one-character run there would otherwise keep a stale range.
    QBTagSpecPtr earlier;
    forEachSpecRun(text, [&](const QBTagSpecPtr& spec, kit::Range) {
        if (!spec) {
            earlier.reset();
            return;
        }
        // With ranges (0, 5) and (8, 4) side by side, the first becomes (0, 8). In a preview the
        // next spec can start earlier in the root, as when a repeat block begins again; the range
        // before it is then left alone.
        if (earlier && spec != earlier) {
            const qsizetype start = earlier->range().location;
            const qsizetype later = spec->range().location;
            if (later > start && earlier->range().length != later - start)
                earlier->setRange(kit::Range(start, later - start));
        }
        earlier = spec;
    });
    // Reached only when the text ends in a spec, as a last run without one has cleared this
    // pointer. The check on the location keeps the length from going negative: (20, 4) becomes
    // (20, 10) with rootLength 30 and stays as it is with rootLength 15.
    if (earlier) {
        const kit::Range range = earlier->range();
        if (range.maxRange() != rootLength && rootLength >= range.location)
            earlier->setRange(kit::Range(range.location, rootLength - range.location));
    }
}

void QBTagSpec::jogAttributesIn(const kit::AttributedString& text, qsizetype delta, qsizetype location)
{
    std::unordered_set<const QBTagSpec*> handled;
    forEachSpecRun(text, [&](const QBTagSpecPtr& spec, kit::Range) {
        // A spec shown in several repetitions turns up in several runs; shifted at each of them,
        // it would move by a multiple of delta.
        if (!spec || !handled.insert(spec.get()).second)
            return;
        kit::Range range = spec->range();
        // A spec that starts exactly at the location stays: with delta 2 and location 5, one at 5
        // keeps its place and one at 8 moves to 10. Lengths are not touched.
        if (range.location <= location)
            return;
        range.location += delta;
        if (range.location < 0) {
            // A spec whose own characters were all deleted; it leaves the
            // preview with them. A negative root location would map later
            // edits outside the root text.
            kit::log(kNegativeLocationLine);
            range.location = 0;
        }
        spec->setRange(range);
    });
}
