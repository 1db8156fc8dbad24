// What the rest of the application asks of the Templates panel (view tag
// 107 of the main window).
#pragma once

#include "model/services/QBShellServices.h"

#include <QString>
#include <memory>
#include <optional>

class QBTemplateCategory;

class QBTemplateFunctionViewInterface {
public:
    // Posted on the main thread once the internet category list is read;
    // the object is the list of template-pack categories.
    static constexpr char QBTemplateFunctionViewTemplatePacks[] = "QBTemplateFunctionViewTemplatePacks";
    // Its userInfo key: the categoryID of each pack category, as a list of
    // numbers (the categories themselves stay with the panel).
    static constexpr char kTemplatePacksCategoryIDsKey[] = "categoryIDs";

    virtual ~QBTemplateFunctionViewInterface() = default;

    // Selects the category with that menu number and loads it.
    virtual void setCategoryNo(int number) = 0;
    // Shows the category with its last template selected.
    virtual void augmentedCategory(const std::shared_ptr<QBTemplateCategory>& category) = 0;
    // Makes the category current (loading it) and selects the named
    // template, or the last one when no name is given.
    virtual void select(const std::optional<QString>& templateName,
                        const std::shared_ptr<QBTemplateCategory>& category) = 0;

    // The internet sources are always in use.
    static bool useInternet() { return true; }

    // The Templates panel of the main window, or none.
    static QBTemplateFunctionViewInterface* templateFunctionView()
    {
        return QBShellServices::mainWindowObjectWithTag<QBTemplateFunctionViewInterface>(kQBTemplatesPanelTag);
    }
};
