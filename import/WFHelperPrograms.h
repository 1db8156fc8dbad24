// The helper programs of one kind ("Tracks", "Images"): every executable of
// the folder with a valid name that answers "describe" with a title.
#pragma once

#include <QList>
#include <QString>

#include <functional>

struct WFHelperProgram {
    QString path;
    QString title;
    QString role;
    QString desktopId;
};

class WFHelperPrograms {
public:
    // In the order of `rank` (lower first), then by title.
    static QList<WFHelperProgram> list(const QString& folder, const std::function<int(const QString& role)>& rank);
};
