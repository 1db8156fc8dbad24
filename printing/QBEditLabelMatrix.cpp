/*
 * Selects a row of a check-list column by typing: letters and digits typed in quick succession
 * gather into a search text matched against row starts, and a pause begins a new one.
 */
#include "printing/QBEditLabelMatrix.h"

#include "kit/ui/ColumnBrowser.h"

namespace {

bool isLetterOrDigitText(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!c.isLetter() && !c.isDigit())
            return false;
    return true;
}

} // namespace

QBEditLabelMatrix::QBEditLabelMatrix(kit::ColumnBrowser* browser, int column, QWidget* parent)
    : kit::CheckListView(parent), browser_(browser), column_(column)
{
    keyFilter = [this](const KeyPress& press) { return typeSelect(press); };
    onMouseDown = [this] { clearTypeSelection(); };
}

bool QBEditLabelMatrix::typeSelect(const KeyPress& press)
{
    if (hasCommandModifiers(press.modifiers))
        return false;
    if (!isLetterOrDigitText(press.text)) {
        typeSelection_.clear();
        return false;
    }
    if (press.timestamp - lastKeyTime_ < kTypeSelectInterval && press.timestamp >= lastKeyTime_)
        typeSelection_ += press.text;
    else
        typeSelection_ = press.text;
    lastKeyTime_ = press.timestamp;

    const QString prefixText = prefix_ ? prefix_() : QString();
    for (int r = 0; r < count(); ++r) {
        const QString text = rowAt(r)->text();
        // With the prefix "Acme", the row "Acme 5160" is compared from index 5, past the
        // separator, so typing "51" finds it; rows without the prefix are compared from their
        // start.
        const qsizetype prefix =
            !prefixText.isEmpty() && text.startsWith(prefixText, Qt::CaseInsensitive) ? prefixText.size() + 1 : 0;
        if (text.size() >= prefix + typeSelection_.size()
            && text.mid(prefix).startsWith(typeSelection_, Qt::CaseInsensitive)) {
            if (browser_)
                browser_->selectRow(r, column_);
            else
                selectRow(r);
            break;
        }
    }
    // True even when no row matched: the selection stays, and the next quick key still extends the
    // same text.
    return true;
}
