// The text templates of the running application: the templates of the
// text-template category, in the category's order. The category fills its
// folder from the shipped text templates the first time it is asked.
#pragma once

#include "canvas/QBTextTemplatesInterface.h"

#include <memory>

class QBDesignTemplate;
class QBTemplateCategory;

class QBCategoryTextTemplates : public QBTextTemplatesInterface {
public:
    // `category` none: the category table's text-template category, looked
    // up on each call (the table can be rebuilt).
    explicit QBCategoryTextTemplates(std::shared_ptr<QBTemplateCategory> category = nullptr);

    int count() const override;
    // Empty when `index` is out of range.
    QImage previewImageForDisplay(int index) const override;
    std::shared_ptr<QBDesignDocument> design(int index) override;

    // Installs one process-wide instance as the containers' text templates.
    static void install();

private:
    std::shared_ptr<QBTemplateCategory> category() const;
    std::shared_ptr<QBDesignTemplate> templateAt(int index) const;

    std::shared_ptr<QBTemplateCategory> category_;
};
