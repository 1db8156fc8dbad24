// Template downloads and category updates from the network sources.
#pragma once

#include "model/services/QBServiceSlot.h"

#include <QString>
#include <memory>

class QBTemplateCategory;

class WFCategoryUpdaterInterface {
public:
    virtual ~WFCategoryUpdaterInterface() = default;

    // Starts the full download of a template (path without extension)
    // unless one of the same name runs; answers whether it was started.
    virtual bool startLoadTemplate(const QString& templatePath, const std::shared_ptr<QBTemplateCategory>& category) = 0;
    // Starts an update of the category from its source.
    virtual void startUpdateCategory(const std::shared_ptr<QBTemplateCategory>& category) = 0;

    // Through the installed updater; without one nothing starts and
    // loadTemplate answers false.
    static bool loadTemplate(const QString& templatePath, const std::shared_ptr<QBTemplateCategory>& category)
    {
        auto* updater = QBServiceSlot<WFCategoryUpdaterInterface>::get();
        return updater && updater->startLoadTemplate(templatePath, category);
    }
    static void updateCategory(const std::shared_ptr<QBTemplateCategory>& category)
    {
        if (auto* updater = QBServiceSlot<WFCategoryUpdaterInterface>::get())
            updater->startUpdateCategory(category);
    }
    static void setCategoryUpdater(WFCategoryUpdaterInterface* updater)
    {
        QBServiceSlot<WFCategoryUpdaterInterface>::set(updater);
    }
};
