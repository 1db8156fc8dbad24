// What the rest of the application asks of the template view, the
// Templates function's editor (view tag 105 of the main window).
#pragma once

#include "model/QBDesignDocument.h"
#include "model/services/QBShellServices.h"

#include <QString>
#include <QStringList>
#include <memory>

class QBTemplateCategory;
class QBVerticalSelectView;

class QBTemplateViewInterface {
public:
    virtual ~QBTemplateViewInterface() = default;

    // Reloads the template list when it shows that category.
    virtual void reloadDataForCategory(const std::shared_ptr<QBTemplateCategory>& category) = 0;
    // The template preview design, or none.
    virtual std::shared_ptr<QBDesignDocument> instantiatedDesign() const = 0;
    // Detaches the preview design, adds it to the library as an ordinary
    // design (selected, in editing) and answers it.
    virtual std::shared_ptr<QBDesignDocument> giveOverInstantiatedDesign() = 0;
    // 0 the template preview, any other value the element grid.
    virtual void setViewType(int viewType) = 0;
    virtual void verticalSelectViewDidSelect(QBVerticalSelectView* sender, int index) = 0;
    virtual void verticalSelectViewDidOpen(QBVerticalSelectView* sender, int index) = 0;
    // Writes the selected template as a compressed file into the folder and
    // answers the file names written.
    virtual QStringList namesOfPromisedFilesDroppedAtDestination(const QString& folder) = 0;

    // The template view of the main window, or none.
    static QBTemplateViewInterface* templateView()
    {
        return QBShellServices::mainWindowObjectWithTag<QBTemplateViewInterface>(kQBTemplateViewTag);
    }
};
