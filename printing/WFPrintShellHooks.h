// What the sheet asks of the design list: the design selected in it, and
// telling it that a design was placed on the sheet (so that it stays loaded).
// The library installs both when it exists; until then there is no selection
// and nothing is told.
#pragma once

#include <functional>
#include <memory>

class QBDesignDocument;

class WFPrintShellHooks {
public:
    using SelectedDocument = std::function<std::shared_ptr<QBDesignDocument>()>;
    using MarkRecentlyUsed = std::function<void(const std::shared_ptr<QBDesignDocument>&)>;

    static std::shared_ptr<QBDesignDocument> selectedDocument()
    {
        return selected() ? selected()() : nullptr;
    }
    static void markDocumentRecentlyUsed(const std::shared_ptr<QBDesignDocument>& document)
    {
        if (mark() && document)
            mark()(document);
    }
    static void setSelectedDocument(SelectedDocument fn) { selected() = std::move(fn); }
    static void setMarkDocumentRecentlyUsed(MarkRecentlyUsed fn) { mark() = std::move(fn); }

private:
    static SelectedDocument& selected()
    {
        static SelectedDocument fn;
        return fn;
    }
    static MarkRecentlyUsed& mark()
    {
        static MarkRecentlyUsed fn;
        return fn;
    }
};
