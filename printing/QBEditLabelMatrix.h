// A list column of the favourites editor. Typing letters and digits selects
// the first row whose text, after the column's prefix, begins with what was
// typed (case ignored); characters less than two seconds apart (by the
// events' timestamps) extend the search, a longer pause starts it anew.
#pragma once

#include "kit/ui/CheckListView.h"

#include <functional>

namespace kit {
class ColumnBrowser;
}

class QBEditLabelMatrix : public kit::CheckListView {
public:
    static constexpr double kTypeSelectInterval = 2.0;

    QBEditLabelMatrix(kit::ColumnBrowser* browser, int column, QWidget* parent = nullptr);

    // The text that, with one character after it, comes before the part
    // compared (a maker's name before its papers' names). A row whose text
    // does not begin with it is compared from its start.
    void setPrefix(std::function<QString()> prefix) { prefix_ = std::move(prefix); }
    const QString& typeSelection() const { return typeSelection_; }
    void clearTypeSelection() { typeSelection_.clear(); }

    // Answers whether the key was taken for the typed search.
    bool typeSelect(const KeyPress& press);

private:
    kit::ColumnBrowser* browser_;
    int column_;
    std::function<QString()> prefix_;
    QString typeSelection_;
    double lastKeyTime_ = -1e9;
};
