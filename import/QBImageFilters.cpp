/*
 * Forwards each request to a QBTigerImageFilters delegate owned by the facade. The static calls
 * build a temporary facade for one question and drop it afterwards, so they carry no state from
 * call to call. Setting a filter and then transforming a picture needs one and the same object.
 */
#include "import/QBImageFilters.h"

QBImageFilters::QBImageFilters() : delegate_(std::make_unique<QBTigerImageFilters>()) {}
QBImageFilters::~QBImageFilters() = default;

QStringList QBImageFilters::filterCategories() { return QBImageFilters().getFilterCategories(); }

std::optional<QStringList> QBImageFilters::filterNamesForCategory(const QString& category)
{
    return QBImageFilters().getFilterNamesForCategory(category);
}

QString QBImageFilters::localizedNameForFilterName(const QString& name)
{
    return QBImageFilters().delegate_->localizedNameForFilterName(name);
}

QString QBImageFilters::nameForLocalizedFilterName(const QString& displayName)
{
    return QBImageFilters().delegate_->nameForLocalizedFilterName(displayName);
}

QStringList QBImageFilters::getFilterCategories() const { return delegate_->getFilterCategories(); }

std::optional<QStringList> QBImageFilters::getFilterNamesForCategory(const QString& category) const
{
    return delegate_->getFilterNamesForCategory(category);
}

// Goes to this object's own delegate, which no other facade shares, so a later xform must be asked
// of this object.
void QBImageFilters::setFilterName(const QString& displayName, const QVariantMap& arguments)
{
    delegate_->setFilterName(displayName, arguments);
}

kit::Image QBImageFilters::xform(const kit::Image& picture, kit::Rect rect) const
{
    return delegate_->xform(picture, rect);
}
