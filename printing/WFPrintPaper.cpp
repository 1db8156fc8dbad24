/*
 * Builds a print paper from its XML node and answers simple questions about it. Reading is one
 * pass over the child elements in file order, with no error result: unknown elements are passed
 * over and missing ones leave their fields unset, apart from the manufacturer. Each slot is parsed
 * with the half-built paper at hand, which holds only what stood before that slot in the file.
 * Dates are converted both ways in one fixed text form that keeps the UTC offset, and the
 * identifier alone decides whether two papers are equal.
 */
#include "printing/WFPrintPaper.h"

#include "kit/foundation/Log.h"

#include "common/QBXMLData.h"

#include <QRegularExpression>
#include <cstdlib>

namespace {

constexpr char kUUIDElement[] = "uuid";
constexpr char kNameElement[] = "name";
constexpr char kManufacturerElement[] = "manufacturer";
constexpr char kDateElement[] = "date";
constexpr char kPseudonymElement[] = "pseudonym";
constexpr char kSizeElement[] = "size";
constexpr char kPropertyElement[] = "property";
constexpr char kLabelElement[] = "label";
constexpr char kIdAttribute[] = "id";

} // namespace

WFPrintPaper::~WFPrintPaper() = default;

// The pattern settles the shape, and the Qt types then settle the ranges, so "2020-02-30" matches
// but is refused. None is returned for either failure.
std::optional<QDateTime> WFPrintPaper::parseDate(const QString& text)
{
    // "%Y-%m-%d %H:%M:%S %z", nothing more and nothing less.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern lets through at most four digits in a group, so these conversions cannot fail or
    // overflow.
    const auto n = [&m](int i) { return m.captured(i).toInt(); };
    const QDate day(n(1), n(2), n(3));
    const QTime time(n(4), n(5), n(6));
    const int offsetHours = n(8), offsetMinutes = n(9);
    if (!day.isValid() || !time.isValid() || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    // The offset in seconds, with the sign applied to hours and minutes together: "-0330" gives
    // -(3 * 3600 + 30 * 60) = -12600.
    const int offset = (m.captured(7) == QLatin1String("-") ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    const QDateTime date(day, time, Qt::OffsetFromUTC, offset);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Writes the form that parseDate reads, in the date's own offset and not in local time.
QString WFPrintPaper::formatDate(const QDateTime& date)
{
    const int offset = date.offsetFromUtc();
    // The sign is written separately, so the division works on the magnitude: -12600 seconds
    // become 210 minutes, written as "-0330".
    const int minutes = std::abs(offset) / 60;
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Never returns null. A repeated single-valued element overwrites the earlier one, while
// pseudonyms and slots add up. `labelBudget` may be null; otherwise it is counted down in place,
// so a caller can pass the same counter for several papers.
std::shared_ptr<WFPrintPaper> WFPrintPaper::paperWithXML(const QBXMLData& node, int* labelBudget)
{
    auto paper = std::make_shared<WFPrintPaper>();
    int labels = 0;
    for (int i = 0; i < node.childCount(); ++i) {
        const QBXMLData* child = node.childAtIndex(i);
        const QString& element = child->nodeString();
        if (element == QLatin1String(kUUIDElement)) {
            paper->uuid_ = child->textDataString();
        } else if (element == QLatin1String(kNameElement)) {
            paper->name_ = child->textDataString();
        } else if (element == QLatin1String(kManufacturerElement)) {
            paper->manufacturer_ = child->textDataString();
        } else if (element == QLatin1String(kDateElement)) {
            // An unreadable date leaves the paper without one, and also wipes a good date read
            // earlier from the same node.
            paper->date_ = parseDate(child->textDataString());
        } else if (element == QLatin1String(kPseudonymElement)) {
            paper->pseudonyms_.append(child->textDataString());
        } else if (element == QLatin1String(kSizeElement)) {
            paper->paperSizeName_ = child->textDataString();
        } else if (element == QLatin1String(kPropertyElement)) {
            // A property without an id has no key and is dropped. For a repeated id the last text
            // wins.
            if (const std::optional<QString> id = child->objectForKey(QLatin1String(kIdAttribute)))
                paper->properties_.insert(*id, child->textDataString());
        } else if (element == QLatin1String(kLabelElement)) {
            // Shared and user files are untrusted: a paper, and a file, hold
            // a bounded number of slots; the rest are not read.
            if (labels >= kMaxLabelsPerPaper || (labelBudget && *labelBudget <= 0))
                continue;
            // Counted before parsing, so a slot skipped below still uses up the limits. With a
            // budget of 3 and four slots, the second of negative size, three are parsed and two
            // kept.
            ++labels;
            if (labelBudget)
                --*labelBudget;
            std::shared_ptr<WFPrintLabel> label = WFPrintLabel::labelWithXML(*child, *paper);
            // A slot that extends backwards would be laid out and printed
            // off its place; missing and bad numbers read 0 and stay.
            if (label->size().width < 0 || label->size().height < 0) {
                // Shows the attributes as they stand in the file. The three-argument arg fills all
                // places in one pass, so a "%1" inside a file text is not replaced.
                kit::log(QStringLiteral("Skipped a %1 slot of negative size %2 x %3 mm")
                             .arg(label->labelType(), child->objectForKey(QStringLiteral("width")).value_or(QString()),
                                  child->objectForKey(QStringLiteral("height")).value_or(QString())));
                continue;
            }
            paper->labels_.push_back(std::move(label));
        }
    }
    // Only a null string gets the default; an empty string that is not null stays as read.
    if (paper->manufacturer_.isNull())
        paper->manufacturer_ = QString::fromLatin1(kWFPaperManufacturerOther);
    return paper;
}

// None means the key is absent, which keeps it apart from a property whose text is empty.
std::optional<QString> WFPrintPaper::propertyForKey(const QString& key) const
{
    const auto it = properties_.constFind(key);
    if (it == properties_.constEnd())
        return std::nullopt;
    return *it;
}

bool WFPrintPaper::isDirectToDisc() const
{
    // An absent property compares unequal and so reads as false, as does any text other than the
    // exact constant.
    return propertyForKey(QLatin1String(kWFPaperPropertyDirectToDisc)) == QLatin1String(kWFPropertyTrue);
}

void WFPrintPaper::addPrintLabel(std::shared_ptr<WFPrintLabel> label)
{
    // Keeps null out of the list, because description() dereferences each slot unchecked. The
    // limits of paperWithXML are not applied here.
    if (label)
        labels_.push_back(std::move(label));
}

bool WFPrintPaper::isEqual(const WFPrintPaper& other) const
{
    // Papers without an identifier equal nothing, not even themselves, so two unidentified papers
    // are never taken for the same one.
    return !uuid_.isNull() && !other.uuid_.isNull() && uuid_ == other.uuid_;
}

QString WFPrintPaper::description() const
{
    QStringList labels;
    for (const auto& label : labels_)
        labels.append(label->description());
    const QString date = date_ ? formatDate(*date_) : QStringLiteral("(null)");
    // A null string would otherwise be appended as nothing and look the same as an empty text.
    const auto orNull = [](const QString& s) { return s.isNull() ? QStringLiteral("(null)") : s; };
    // Concatenated, so that file texts are never taken for placeholders.
    return QStringLiteral("WFPrintPaper: ") + orNull(name_) + QStringLiteral(" (") + orNull(paperSizeName_)
        + QStringLiteral(")\n\tUUID: ") + orNull(uuid_) + QStringLiteral("\n\tupdated: ") + date
        + QStringLiteral("\n\tpseudonyms: ") + WFPrintDescribeList(pseudonyms_) + QStringLiteral("\n\tproperties: ")
        + WFPrintDescribeDictionary(properties_) + QStringLiteral("\n\tlabels: ") + WFPrintDescribeList(labels);
}
