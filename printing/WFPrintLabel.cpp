/*
 * Turns a paper.xml label element into a slot measured in points, and answers page sizes by name.
 * The two meet in labelWithXML, which needs a page height to turn the file's top-down y into a
 * bottom-up one, so a paper's size name has to be set before its labels are read. Names in the
 * fixed table are answered without locking. Other names go through one process-wide cache, whose
 * lock also covers the print info they are looked up with; a lookup sets the paper name on that
 * same print info, which currentPrintInfoPaperSize reads too.
 */
#include "printing/WFPrintLabel.h"

#include "common/QBXMLData.h"
#include "kit/print/PrintInfo.h"
#include "printing/WFPrintPaper.h"

#include <QHash>
#include <cmath>
#include <mutex>

namespace {

constexpr char kPropertyElement[] = "property";
constexpr char kIdAttribute[] = "id";
constexpr char kTypeAttribute[] = "type";
constexpr char kXAttribute[] = "x";
constexpr char kYAttribute[] = "y";
constexpr char kWidthAttribute[] = "width";
constexpr char kHeightAttribute[] = "height";

struct PageSizeTable {
    QString name;
    kit::Size size;
};

// Points, width first. The A5 entry lies on its side: it has the A4 width and half the A4 height,
// 841.8 / 2 = 420.9. The LightScribe square is 120 mm a side, 120 * 2.8346457 = 340.157.
const PageSizeTable kPageSizes[] = {
    {QString::fromLatin1(kWFPageSizeLetter), kit::Size(612, 792)},
    {QString::fromLatin1(kWFPageSizeA4), kit::Size(595.2f, 841.8f)},
    {QString::fromLatin1(kWFPageSizeA5), kit::Size(595.2f, 420.9f)},
    {QString::fromLatin1(kWFPageSizeLightScribe), kit::Size(340.157f, 340.157f)},
};

// The page-size cache and the print info copy it asks with. The loader thread
// reads paper.xml while the main thread may ask for page sizes, so both share
// one lock.
struct PageSizeCache {
    std::mutex mutex;
    QHash<QString, kit::Size> sizes;
    std::optional<kit::print::PrintInfo> printInfo;

    // The caller must hold the mutex. The object is made at the first request and then reused, so
    // it carries whatever paper name the last lookup left in it.
    kit::print::PrintInfo& printInfoLocked()
    {
        if (!printInfo)
            printInfo = kit::print::PrintInfo::shared();
        return *printInfo;
    }
};

PageSizeCache& cache()
{
    static PageSizeCache c;
    return c;
}

} // namespace

float WFPrintReadNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok); // QString reads the C locale
    if (!ok || !std::isfinite(value))
        return 0;
    const float f = float(value);
    // A value such as 1e39 is finite as a double but not as a float, so the check is repeated
    // after narrowing.
    return std::isfinite(f) ? f : 0;
}

QString WFPrintDescribeList(const QStringList& items)
{
    if (items.isEmpty())
        return QStringLiteral("()");
    QString s = QStringLiteral("(\n");
    for (int i = 0; i < items.size(); ++i)
        s += QStringLiteral("    ") + items.at(i) + (i + 1 < items.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
    return s + QLatin1Char(')');
}

QString WFPrintDescribeDictionary(const QMap<QString, QString>& map)
{
    if (map.isEmpty())
        return QStringLiteral("{}");
    QString s = QStringLiteral("{\n");
    // QMap iterates in key order, so equal dictionaries always give equal text. The two-argument
    // arg() fills both places in one pass; a "%2" inside a key stays as it is.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        s += QStringLiteral("    %1 = %2;\n").arg(it.key(), it.value());
    return s + QLatin1Char('}');
}

WFPrintLabel::~WFPrintLabel() = default;

std::shared_ptr<WFPrintLabel> WFPrintLabel::labelWithXML(const QBXMLData& node, const WFPrintPaper& paper)
{
    auto label = std::make_shared<WFPrintLabel>();
    const float k = kWFPointsPerMillimetre;
    const auto number = [&node](const char* key) {
        const std::optional<QString> text = node.objectForKey(QLatin1String(key));
        return text ? WFPrintReadNumber(*text) : 0.0f;
    };
    label->labelType_ = node.objectForKey(QLatin1String(kTypeAttribute)).value_or(QString());
    const float width = number(kWidthAttribute) * k;
    const float height = number(kHeightAttribute) * k;
    const float pageHeight = paper.paperSizeName().isEmpty() ? currentPrintInfoPaperSize().height
                                                             : getPageSize(paper.paperSizeName()).height;
    label->size_ = kit::Size(width, height);
    // The slot's lower edge is the page height less its top offset less its own height. On A4 with
    // y = 10 mm and height = 50 mm this is 841.8 - 28.35 - 141.73 = 671.72 points.
    label->location_ = kit::Point(number(kXAttribute) * k, pageHeight - number(kYAttribute) * k - height);
    // Products of huge numbers overflow; such a slot reads as 0 like a bad number.
    if (!std::isfinite(label->size_.width))
        label->size_.width = 0;
    if (!std::isfinite(label->size_.height))
        label->size_.height = 0;
    if (!std::isfinite(label->location_.x))
        label->location_.x = 0;
    if (!std::isfinite(label->location_.y))
        label->location_.y = 0;

    for (int i = 0; i < node.childCount(); ++i) {
        const QBXMLData* child = node.childAtIndex(i);
        if (child->nodeString() != QLatin1String(kPropertyElement))
            continue;
        const std::optional<QString> id = child->objectForKey(QLatin1String(kIdAttribute));
        // When two properties share an id, the later one replaces the earlier. A property without
        // an id is skipped.
        if (id)
            label->properties_.insert(*id, child->textDataString());
    }
    return label;
}

kit::Size WFPrintLabel::getPageSize(const QString& name)
{
    for (const PageSizeTable& entry : kPageSizes) {
        if (entry.name == name)
            return entry.size;
    }
    PageSizeCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.sizes.constFind(name);
    if (it != c.sizes.constEnd())
        return *it;
    // The printing system decides; a name it does not know leaves the print
    // info's paper as it was, and that size is what the name keeps.
    kit::print::PrintInfo& info = c.printInfoLocked();
    // Setting the name and reading the size must stay under one lock, otherwise another thread
    // could change the paper in between and the wrong size would be cached for good.
    info.setPaperName(name);
    const kit::Size size = info.paperSize();
    c.sizes.insert(name, size);
    return size;
}

bool WFPrintLabel::paperSizeFixedByMediumFor(const QString& name)
{
    return name == QLatin1String(kWFPageSizeLightScribe);
}

kit::Size WFPrintLabel::currentPrintInfoPaperSize()
{
    PageSizeCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.printInfoLocked().paperSize();
}

void WFPrintLabel::resetPageSizeCache()
{
    PageSizeCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.sizes.clear();
    c.printInfo.reset();
}

// A subclass has to override this: make_shared names the base class here, so an inherited copy
// would lose the subclass's own part.
std::shared_ptr<WFPrintLabel> WFPrintLabel::copy() const
{
    return std::make_shared<WFPrintLabel>(*this);
}

// No value means the key is absent; a property that is present but has no text is still returned.
std::optional<QString> WFPrintLabel::propertyForKey(const QString& key) const
{
    const auto it = properties_.constFind(key);
    if (it == properties_.constEnd())
        return std::nullopt;
    return *it;
}

QString WFPrintLabel::className() const
{
    return QStringLiteral("WFPrintLabel");
}

QString WFPrintLabel::description() const
{
    // Built by concatenation: texts read from a file must never be taken
    // for placeholders.
    const auto f = [](float v) { return QString::number(double(v), 'f', 6); };
    return className() + QStringLiteral(": ") + labelType_ + QStringLiteral(" (") + f(location_.x)
        + QStringLiteral(", ") + f(location_.y) + QStringLiteral(") ") + f(size_.width) + QStringLiteral("W x ")
        + f(size_.height) + QStringLiteral("H\n\tproperties: ") + WFPrintDescribeDictionary(properties_);
}
