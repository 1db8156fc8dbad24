// Drags of promised files: the source names the files it will write once the
// drop destination is known.
//
// Linux file managers know no file promises, so the drag carries
// text/uri-list, made lazily: when the destination first asks for the file
// names, a fresh private folder is made under Paths::temporaryFolder(), the
// source writes its files there, and the URIs point at them. The file manager
// then copies them where the user dropped.
#pragma once

#include "kit/graphics/Geometry.h"
#include "kit/ui/DragDrop.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kit {

class Event;
class Pasteboard;
class View;

// The in-process type that lists the promised file types (extensions).
extern const QString NSFilesPromisePboardType;

// Writes the promised files into `folder` and answers their names (not
// paths); an empty list when nothing was written.
using PromisedFilesWriter = std::function<QStringList(const QString& folder)>;

// Declares the promise on `pb`: NSFilesPromisePboardType holding the types,
// and NSFilenamesPboardType provided on first request by `writer`, run once
// with a fresh folder. Answers false when the board refused the types.
bool declarePromisedFiles(Pasteboard& pb, const QStringList& fileTypes, PromisedFilesWriter writer);

// A fresh private folder (mode 0700) under the process's temporary folder,
// or an empty string when none could be made.
QString makePromisedFilesFolder();

// Starts a drag of promised files from `source` during a mouse-down or
// mouse-dragged event: the image is a file icon of `rect`'s size drawn at
// `rect` (in the source's space). Answers the operation performed.
DragOperation dragPromisedFilesOfTypes(View* source, const QStringList& fileTypes, Rect rect,
                                       PromisedFilesWriter writer, const Event& e);

} // namespace kit
