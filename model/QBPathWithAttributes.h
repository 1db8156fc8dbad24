// A file path with its attributes, so template files can be sorted by their
// modification dates.
#pragma once

#include "kit/foundation/FileManager.h"

#include <QDateTime>
#include <QString>

class QBPathWithAttributes {
public:
    QBPathWithAttributes(const QString& pathname, const kit::FileAttributes& attributes)
        : pathname_(pathname), attributes_(attributes)
    {
    }
    static QBPathWithAttributes path(const QString& pathname, const kit::FileAttributes& attributes)
    {
        return QBPathWithAttributes(pathname, attributes);
    }

    const QString& pathname() const { return pathname_; }
    const kit::FileAttributes& attributes() const { return attributes_; }
    QDateTime fileModificationDate() const { return attributes_.modificationDate; }
    // Earlier first: <0, 0 or >0.
    int sortByDateSelector(const QBPathWithAttributes& other) const;

private:
    QString pathname_;
    kit::FileAttributes attributes_;
};
