/*
 * Builds each segment as a checkable tool button in one exclusive button group, and keeps the
 * button and tag vectors the same length so that one index serves both. A click, by mouse or
 * performClick, stores the index and runs the action, while setSelectedSegment changes the checked
 * button without it. Label, tag and tool tip calls with an index out of range do nothing or answer
 * an empty value or 0.
 */
#include "kit/ui/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace kit {

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), group_(new QButtonGroup(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    group_->setExclusive(true);
}

void SegmentedControl::setSegmentCount(int count)
{
    count = qMax(0, count);
    while (int(buttons_.size()) > count) {
        QAbstractButton* b = buttons_.back();
        buttons_.pop_back();
        tags_.pop_back();
        group_->removeButton(b);
        delete b;
        // Shrinking can drop the selected segment: with segment 2 of four selected, a count of 2
        // leaves -1.
        if (selected_ >= count)
            selected_ = -1;
    }
    while (int(buttons_.size()) < count) {
        auto* b = new QToolButton(this);
        b->setCheckable(true);
        b->setAutoRaise(false);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const int index = int(buttons_.size());
        group_->addButton(b, index);
        layout_->addWidget(b);
        buttons_.push_back(b);
        tags_.push_back(index);
        // The captured index stays right because segments come and go only at the end. Clicking
        // the segment already selected runs the action again.
        connect(b, &QToolButton::clicked, this, [this, index] {
            selected_ = index;
            if (action_)
                action_(*this);
        });
    }
}

QAbstractButton* SegmentedControl::buttonForSegment(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? buttons_[size_t(segment)] : nullptr;
}

void SegmentedControl::setLabel(const QString& label, int segment)
{
    if (auto* b = buttonForSegment(segment))
        b->setText(label);
}

QString SegmentedControl::labelForSegment(int segment) const
{
    auto* b = buttonForSegment(segment);
    return b ? b->text() : QString();
}

void SegmentedControl::setTag(int tag, int segment)
{
    if (segment >= 0 && segment < segmentCount())
        tags_[size_t(segment)] = tag;
}

int SegmentedControl::tagForSegment(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? tags_[size_t(segment)] : 0;
}

void SegmentedControl::setToolTip(const QString& toolTip, int segment)
{
    if (auto* b = buttonForSegment(segment))
        b->setToolTip(toolTip);
}

QString SegmentedControl::toolTipForSegment(int segment) const
{
    auto* b = buttonForSegment(segment);
    return b ? b->toolTip() : QString();
}

void SegmentedControl::setSelectedSegment(int segment)
{
    if (auto* b = buttonForSegment(segment)) {
        // setChecked does not emit clicked, so the action is not run; the group unchecks the
        // previous button.
        b->setChecked(true);
        selected_ = segment;
        return;
    }
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while the
    // buttons are cleared.
    group_->setExclusive(false);
    for (auto* b : buttons_)
        b->setChecked(false);
    group_->setExclusive(true);
    selected_ = -1;
}

bool SegmentedControl::selectSegmentWithTag(int tag)
{
    // When tags repeat, the lowest index wins; a miss leaves the selection as it was.
    for (int i = 0; i < segmentCount(); ++i) {
        if (tags_[size_t(i)] == tag) {
            setSelectedSegment(i);
            return true;
        }
    }
    return false;
}

void SegmentedControl::performClick(int segment)
{
    if (auto* b = buttonForSegment(segment))
        b->click();
}

} // namespace kit
