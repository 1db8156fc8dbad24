// One label position (slot) of a paper: the label kind it takes, its size and
// its bottom-left corner on the page in points, and its properties ("bleed",
// "cutmarks", "hole", "folds").
//
// The class also answers page sizes by page-size name: a fixed table for the
// names paper.xml uses, the printing system for any other name (asked once per
// name and cached for the process).
#pragma once

#include "kit/graphics/Geometry.h"

#include <QMap>
#include <QString>
#include <memory>
#include <optional>

class QBXMLData;
class WFPrintPaper;

// Millimetres to points, the one factor used throughout printing.
inline constexpr float kWFPointsPerMillimetre = 2.8346457f;

// Page-size names with sizes of their own.
inline constexpr char kWFPageSizeLetter[] = "na-letter";
inline constexpr char kWFPageSizeA4[] = "iso-a4";
inline constexpr char kWFPageSizeA5[] = "iso-a5";
inline constexpr char kWFPageSizeLightScribe[] = "LightScribe";

// Slot properties.
inline constexpr char kWFLabelPropertyBleed[] = "bleed";
inline constexpr char kWFLabelPropertyCutMarks[] = "cutmarks";
inline constexpr char kWFLabelPropertyHole[] = "hole";
inline constexpr char kWFLabelPropertyFolds[] = "folds";

class WFPrintLabel {
public:
    WFPrintLabel() = default;
    virtual ~WFPrintLabel();

    // A slot read from a paper.xml "label" element; its top-down position
    // becomes bottom-up with the page height of the paper's size name as it
    // stands now (before any size: the print info's current paper height).
    static std::shared_ptr<WFPrintLabel> labelWithXML(const QBXMLData& node, const WFPrintPaper& paper);

    // The page size of a page-size name in points: the fixed table, else the
    // printing system's size for that paper name, looked up once and cached.
    static kit::Size getPageSize(const QString& name);
    static kit::Size pageSizeForMedium(const QString& name) { return getPageSize(name); }
    // Only "LightScribe" fixes the page by its medium rather than the printer.
    static bool paperSizeFixedByMediumFor(const QString& name);
    // The current paper size of the print info page sizes are looked up with.
    static kit::Size currentPrintInfoPaperSize();
    // Forgets cached sizes and the print info copy (tests).
    static void resetPageSizeCache();

    // A copy of the receiver's class with its own properties.
    virtual std::shared_ptr<WFPrintLabel> copy() const;

    const QString& labelType() const { return labelType_; }
    void setLabelType(const QString& type) { labelType_ = type; }
    kit::Size size() const { return size_; }
    void setSize(kit::Size size) { size_ = size; }
    void setWidth(float width) { size_.width = width; }
    void setHeight(float height) { size_.height = height; }
    kit::Point location() const { return location_; }
    void setLocation(kit::Point location) { location_ = location; }
    void setX(float x) { location_.x = x; }
    void setY(float y) { location_.y = y; }
    // The slot rectangle on the page.
    kit::Rect frame() const { return kit::Rect(location_, size_); }

    const QMap<QString, QString>& properties() const { return properties_; }
    void setProperty(const QString& value, const QString& key) { properties_.insert(key, value); }
    std::optional<QString> propertyForKey(const QString& key) const;

    // "<class>: <type> (x, y) wW x hH\n\tproperties: {...}"
    QString description() const;

protected:
    virtual QString className() const;

private:
    QString labelType_;
    kit::Size size_;
    kit::Point location_;
    QMap<QString, QString> properties_;
};

// Reads a decimal number as paper.xml writes it (C locale); anything that is
// not a finite number reads 0.
float WFPrintReadNumber(const QString& text);
// Text lists and dictionaries as the catalogue's descriptions print them.
QString WFPrintDescribeList(const QStringList& items);
QString WFPrintDescribeDictionary(const QMap<QString, QString>& map);
