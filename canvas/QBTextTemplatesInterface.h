// The text templates as the scroll containers use them: the templates of the
// text-template category, in its order, each with the preview shown in the
// list and its design. The template layer installs its implementation; until
// then there are no text templates.
#pragma once

#include "model/QBDesignDocument.h"
#include "model/services/QBServiceSlot.h"

#include <QImage>
#include <memory>

class QBTextTemplatesInterface {
public:
    virtual ~QBTextTemplatesInterface() = default;

    // The number of text templates.
    virtual int count() const = 0;
    // The preview of template `index`, as the list shows it.
    virtual QImage previewImageForDisplay(int index) const = 0;
    // The design of template `index`; none when it cannot be read.
    virtual std::shared_ptr<QBDesignDocument> design(int index) = 0;

    static QBTextTemplatesInterface* textTemplates() { return QBServiceSlot<QBTextTemplatesInterface>::get(); }
    static void setTextTemplates(QBTextTemplatesInterface* templates)
    {
        QBServiceSlot<QBTextTemplatesInterface>::set(templates);
    }
};
