/*
 * Follows a symbolic link hop by hop until it reaches something that is not a link.
 */
#include "common/QBFileExtensions.h"

#include <QDir>
#include <QFileInfo>

namespace {
// The kernel gives up on longer chains (ELOOP) as well.
constexpr int kMaxLinkHops = 40;
}

QString asPathWithAliasesResolved(const QString& path)
{
    if (path.isEmpty())
        return path;
    QString current = QFileInfo(path).absoluteFilePath();
    bool followed = false;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const QFileInfo info(current);
        // A path that was no link leaves followed false and comes back as given, not made
        // absolute.
        if (!info.isSymLink())
            return followed && info.exists() ? QDir::cleanPath(current) : path;
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            return path;
        current = target;
        followed = true;
    }
    return path;
}
