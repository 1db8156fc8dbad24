// The filter catalogue as the rest of the application asks it: the offered
// categories and their filters by display name, translation between display
// names and internal (Core Image) names, and one filter applied to a
// picture. One facade serves one use; the work is QBTigerImageFilters'.
#pragma once

#include "import/QBTigerImageFilters.h"

#include <memory>

class QBImageFilters {
public:
    QBImageFilters();
    ~QBImageFilters();

    static QStringList filterCategories();
    static std::optional<QStringList> filterNamesForCategory(const QString& category);
    static QString localizedNameForFilterName(const QString& name);
    static QString nameForLocalizedFilterName(const QString& displayName);

    QStringList getFilterCategories() const;
    std::optional<QStringList> getFilterNamesForCategory(const QString& category) const;
    void setFilterName(const QString& displayName, const QVariantMap& arguments);
    kit::Image xform(const kit::Image& picture, kit::Rect rect) const;

private:
    std::unique_ptr<QBTigerImageFilters> delegate_;
};
