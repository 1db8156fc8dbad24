/*
 * Serves the templates of a category by index. Each call fetches the category's list anew, so an
 * index holds only as long as that list stays the same.
 */
#include "canvas/QBCategoryTextTemplates.h"

#include "model/QBDesignTemplate.h"
#include "model/QBTemplateCategory.h"

QBCategoryTextTemplates::QBCategoryTextTemplates(std::shared_ptr<QBTemplateCategory> category)
    : category_(std::move(category))
{
}

std::shared_ptr<QBTemplateCategory> QBCategoryTextTemplates::category() const
{
    return category_ ? category_ : QBTemplateCategory::textTemplates();
}

std::shared_ptr<QBDesignTemplate> QBCategoryTextTemplates::templateAt(int index) const
{
    const std::shared_ptr<QBTemplateCategory> c = category();
    // A negative index must be turned away before the cast to size_t, which would make it a huge
    // number.
    if (!c || index < 0)
        return nullptr;
    const QBTemplateCategory::Templates list = c->templates();
    return size_t(index) < list.size() ? list[size_t(index)] : nullptr;
}

int QBCategoryTextTemplates::count() const
{
    const std::shared_ptr<QBTemplateCategory> c = category();
    return c ? int(c->templates().size()) : 0;
}

QImage QBCategoryTextTemplates::previewImageForDisplay(int index) const
{
    const std::shared_ptr<QBDesignTemplate> t = templateAt(index);
    return t ? t->previewImageForDisplay() : QImage();
}

std::shared_ptr<QBDesignDocument> QBCategoryTextTemplates::design(int index)
{
    const std::shared_ptr<QBDesignTemplate> t = templateAt(index);
    return t ? t->design() : nullptr;
}

void QBCategoryTextTemplates::install()
{
    // Static, so the pointer handed over stays valid until the program ends, and a second call
    // installs the same object.
    static QBCategoryTextTemplates shared;
    setTextTemplates(&shared);
}
