// A row of mutually exclusive segments, each with a label, a tag and a tool
// tip. Exactly one segment is selected (or none, -1). Choosing a segment with
// the mouse selects it and calls the action; setting the selection from code
// does not.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

namespace kit {

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    int segmentCount() const { return int(buttons_.size()); }
    // Adds segments or removes them from the end.
    void setSegmentCount(int count);
    void setLabel(const QString& label, int segment);
    QString labelForSegment(int segment) const;
    void setTag(int tag, int segment);
    int tagForSegment(int segment) const;
    void setToolTip(const QString& toolTip, int segment);
    QString toolTipForSegment(int segment) const;

    int selectedSegment() const { return selected_; }
    // Out of range selects nothing.
    void setSelectedSegment(int segment);
    // Selects the segment with that tag; false when there is none.
    bool selectSegmentWithTag(int tag);

    // Called after the user chose a segment.
    void setAction(std::function<void(SegmentedControl&)> action) { action_ = std::move(action); }
    // As a click on the segment does.
    void performClick(int segment);
    QAbstractButton* buttonForSegment(int segment) const;

private:
    QHBoxLayout* layout_;
    QButtonGroup* group_;
    std::vector<QAbstractButton*> buttons_;
    std::vector<int> tags_;
    int selected_ = -1;
    std::function<void(SegmentedControl&)> action_;
};

} // namespace kit
