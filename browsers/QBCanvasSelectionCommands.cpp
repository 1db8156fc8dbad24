/*
 * Answers whether an action name belongs to a fixed set of canvas commands.
 */
#include "browsers/QBCanvasSelectionCommands.h"

#include <QSet>

bool QBCanvasSelectionCommands::contains(const QString& action)
{
    // Built on the first call and then reused. Matching is exact, including case and the trailing
    // colon: "copy:" is found, "copy" is not. A name that is not listed, such as "paste:", answers
    // false.
    static const QSet<QString> commands = {
        QStringLiteral("cut:"),           QStringLiteral("copy:"),           QStringLiteral("selectAll:"),
        QStringLiteral("clearAll:"),      QStringLiteral("toggleShowGrid:"), QStringLiteral("toggleSnapToGrid:"),
        QStringLiteral("moveForward:"),   QStringLiteral("moveToFront:"),    QStringLiteral("moveBackward:"),
        QStringLiteral("moveToBack:"),    QStringLiteral("unlockAll:"),      QStringLiteral("lockSelection:"),
        QStringLiteral("convertToText:"), QStringLiteral("trackInsideCurve:"), QStringLiteral("zoomIn:"),
        QStringLiteral("zoomOut:"),       QStringLiteral("fitInWindow:"),    QStringLiteral("alignLeft:"),
        QStringLiteral("alignRight:"),    QStringLiteral("alignJustified:"), QStringLiteral("alignCenter:"),
    };
    return commands.contains(action);
}
