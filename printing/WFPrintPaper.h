// One kind of label stock: a sheet (or a printable disc) with its slots.
// Papers are read from paper.xml "paper" elements; equality is by UUID only.
#pragma once

#include "kit/print/PrintInfo.h"
#include "printing/WFPrintLabel.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QBXMLData;

// The manufacturer of a paper that names none.
inline constexpr char kWFPaperManufacturerOther[] = "Other";
// Paper properties.
inline constexpr char kWFPaperPropertyDirectToDisc[] = "directtodisc";
inline constexpr char kWFPaperPropertyBuyMore[] = "buymore";
inline constexpr char kWFPropertyTrue[] = "true";
// The manufacturer of direct-to-disc papers that go to the disc-burning plug-in.
inline constexpr char kWFPaperManufacturerLightScribe[] = "LightScribe";

class WFPrintPaper {
public:
    // The reading limits of one paper: more slots are not read.
    static constexpr int kMaxLabelsPerPaper = 200;

    WFPrintPaper() = default;
    virtual ~WFPrintPaper();

    // A paper read from a "paper" element. `labelBudget`, when given, is the
    // number of slots the file may still contribute; it is counted down.
    static std::shared_ptr<WFPrintPaper> paperWithXML(const QBXMLData& node, int* labelBudget = nullptr);

    // "%Y-%m-%d %H:%M:%S %z" read strictly; none for anything else.
    static std::optional<QDateTime> parseDate(const QString& text);
    static QString formatDate(const QDateTime& date);

    // A null string when the paper has none.
    const QString& UUID() const { return uuid_; }
    void setUUID(const QString& uuid) { uuid_ = uuid; }
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    const QString& manufacturer() const { return manufacturer_; }
    void setManufacturer(const QString& manufacturer) { manufacturer_ = manufacturer; }
    const std::optional<QDateTime>& date() const { return date_; }
    void setDate(const std::optional<QDateTime>& date) { date_ = date; }
    const QString& paperSizeName() const { return paperSizeName_; }
    void setPaperSizeName(const QString& name) { paperSizeName_ = name; }

    // The paper's own page setup; none until Page Setup gives it one.
    const std::optional<kit::print::PrintInfo>& printInfo() const { return printInfo_; }
    std::optional<kit::print::PrintInfo>& printInfo() { return printInfo_; }
    void setPrintInfo(const std::optional<kit::print::PrintInfo>& info) { printInfo_ = info; }

    const QStringList& pseudonyms() const { return pseudonyms_; }
    void addPseudonym(const QString& pseudonym) { pseudonyms_.append(pseudonym); }

    const QMap<QString, QString>& properties() const { return properties_; }
    void setProperty(const QString& value, const QString& key) { properties_.insert(key, value); }
    std::optional<QString> propertyForKey(const QString& key) const;
    // The "directtodisc" property is exactly "true".
    bool isDirectToDisc() const;

    const std::vector<std::shared_ptr<WFPrintLabel>>& printLabels() const { return labels_; }
    void addPrintLabel(std::shared_ptr<WFPrintLabel> label);

    kit::Size paperSize() const { return WFPrintLabel::pageSizeForMedium(paperSizeName_); }
    bool paperSizeFixedByMedium() const { return WFPrintLabel::paperSizeFixedByMediumFor(paperSizeName_); }

    // Same UUID, character for character; a paper without one equals none.
    bool isEqual(const WFPrintPaper& other) const;

    QString description() const;

private:
    QString uuid_;
    QString name_;
    QString manufacturer_;
    std::optional<QDateTime> date_;
    QStringList pseudonyms_;
    QString paperSizeName_;
    QMap<QString, QString> properties_;
    std::optional<kit::print::PrintInfo> printInfo_;
    std::vector<std::shared_ptr<WFPrintLabel>> labels_;
};

using WFPrintPaperPtr = std::shared_ptr<WFPrintPaper>;
