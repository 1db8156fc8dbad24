// The tool tips a person sees: every point of a window is asked, as the
// pointer resting there asks, and whatever tool tip shows is noted. Kit views,
// cells and plain widgets answer alike, so no kind of control is missed.
#pragma once

#include <QSet>
#include <QString>

class QWidget;

namespace qmtest {

// The texts of the tool tips shown over `window` (a top-level widget), asked
// every `step` pixels.
QSet<QString> shownToolTips(QWidget* window, int step = 4);

// A string-table key shown as it is: one word of three humps or more, or with
// an underscore ("ToolTipAddElement", "LS_E_0x1012"), where a translation
// would be a phrase. Names with fewer humps ("MediaLine") pass.
bool looksLikeRawKey(const QString& text);

} // namespace qmtest
