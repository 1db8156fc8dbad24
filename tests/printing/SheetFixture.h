// Designs and papers for the slot and page tests.
#pragma once

#include "PrintingFixture.h"

#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/ObjectRegistry.h"
#include "kit/ui/Pasteboard.h"
#include "model/QBDesignDocument.h"
#include "model/QBRectItem.h"
#include "printing/WFPrintLabelView.h"
#include "printing/WFPrintPaperView.h"
#include "printing/WFPrintShellHooks.h"

namespace qmtest {

constexpr float kMM = kWFPointsPerMillimetre;

// A design with one non-empty element of each type given; each element holds
// a filled rectangle of `colour` covering its whole kind.
inline std::shared_ptr<QBDesignDocument> designWith(const QStringList& types,
                                                    const kit::Color& colour = kit::Color::redColor())
{
    auto doc = std::make_shared<QBDesignDocument>();
    doc->setBeingDeleted(false);
    for (const QString& type : types) {
        doc->setCurrentNthDesignElementNamed(type, 0);
        auto element = doc->currentDesignElement();
        element->setBackgroundColor(std::nullopt);
        const QBLabelSpecPtr kind = QBLabelSpec::getSpecType(type);
        const kit::Size s = kind ? kind->size() : kit::Size(10, 10);
        // Past the label's edges, as designs are, so that the bleed has something to print.
        auto item = std::make_shared<QBRectItem>(kit::Rect(-20, -20, s.width + 40, s.height + 40));
        item->setColor(colour);
        item->setLayer(1);
        doc->currentObjectList().push_back(item);
    }
    return doc;
}

inline std::shared_ptr<WFPrintLabel> slot(const QString& type, kit::Rect frame, QMap<QString, QString> props = {})
{
    auto label = std::make_shared<WFPrintLabel>();
    label->setLabelType(type);
    label->setLocation(frame.origin);
    label->setSize(frame.size);
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        label->setProperty(it.value(), it.key());
    return label;
}

inline WFPrintPaperPtr paperOf(const QString& name, const QString& sizeName,
                               const std::vector<std::shared_ptr<WFPrintLabel>>& labels)
{
    auto paper = std::make_shared<WFPrintPaper>();
    paper->setUUID(name);
    paper->setName(name);
    paper->setManufacturer("Quinvale/ZARVO");
    paper->setPaperSizeName(sizeName);
    for (const auto& l : labels)
        paper->addPrintLabel(l);
    return paper;
}

// Two 117-mm disc slots on letter paper, `gapMM` apart.
inline WFPrintPaperPtr twoDiscs(const QString& name, float gapMM = 20, int count = 2)
{
    std::vector<std::shared_ptr<WFPrintLabel>> labels;
    for (int i = 0; i < count; ++i)
        labels.push_back(slot("Disc", kit::Rect(50 * kMM, (10 + i * (117 + gapMM)) * kMM, 117 * kMM, 117 * kMM),
                              {{"hole", "41"}}));
    return paperOf(name, "na-letter", labels);
}

// A pasteboard holding one private type.
inline std::shared_ptr<kit::Pasteboard> board(const char* type, const QVariant& value)
{
    auto pb = kit::Pasteboard::pasteboardWithUniqueName();
    pb->declareTypes({QString::fromLatin1(type)}, nullptr);
    pb->setPropertyList(value, QString::fromLatin1(type));
    return pb;
}

// Counts "WFPrintPaperViewDidChange" while it lives.
struct ChangeCounter {
    ChangeCounter()
    {
        kit::NotificationCenter::defaultCenter().addObserver(
            this, [this](const kit::Notification&) { ++count; }, QString::fromLatin1(WFPrintPaperViewDidChange));
    }
    ~ChangeCounter() { kit::NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
};

} // namespace qmtest
