// The protocol of the editors shown in the main window's document host, and
// the optional operations of editors and function panels as small capability
// interfaces: the host and the function holder send an operation only to a
// view that implements its interface (found with dynamic_cast).
#pragma once

#include "model/QBiAppDocument.h"

namespace kit {
class UndoManager;
}

class QBDocumentReceiver {
public:
    virtual ~QBDocumentReceiver() = default;
    virtual void setDocument(const QBiAppDocumentPtr& document) = 0;
};

class QBViewTypeReceiver {
public:
    virtual ~QBViewTypeReceiver() = default;
    virtual void setViewType(int viewType) = 0;
};

class QBFunctionReceiver {
public:
    virtual ~QBFunctionReceiver() = default;
    virtual void setFunction(int function) = 0;
};

class QBFocusReleaser {
public:
    virtual ~QBFocusReleaser() = default;
    virtual void releaseFocus() = 0;
};

class QBDocEditorView : public QBDocumentReceiver {
public:
    virtual QBiAppDocumentPtr document() const = 0;
    virtual void refreshDocHasChanged() {}
    virtual void zoomToFit() {}
    virtual void setFirstResponderHere() {}
    virtual void removeInternalFocusAndSelection() {}
    virtual bool needsTrackRefreshAtStart() { return false; }
    virtual kit::UndoManager* undoManager() { return nullptr; }
};
