// File-system path helpers.
#pragma once

#include <QString>

// Treats the string as a file-system path. When it names a symbolic link
// (followed through chains of links) whose final target exists, answers the
// absolute path of that target; otherwise, and on any failure (a dangling
// link, a loop, too long a chain), answers the string unchanged. Only the
// item itself is resolved; links among its parent folders are kept.
QString asPathWithAliasesResolved(const QString& path);
