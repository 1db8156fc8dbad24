// What templates and categories ask of the Templates function and its
// template updater (the browsers above the model). The browsers install their
// implementation at start-up; until then nothing is downloaded, categories
// are not updated from the network and no template view reloads.
#pragma once

#include <QString>
#include <memory>

class QBTemplateCategory;

class QBTemplateSources {
public:
    virtual ~QBTemplateSources() = default;

    // The installed sources, or the default that has none. Never null.
    static QBTemplateSources& shared();
    // Installs `sources` (not owned; null goes back to the default).
    static void setShared(QBTemplateSources* sources);

    // The Templates function's permission to use the network.
    virtual bool useInternet() { return true; }
    // Downloads the full template at `pathWithoutExtension` into its package
    // (returns once the download has started or been refused).
    virtual bool loadTemplate(const QString& pathWithoutExtension, const std::shared_ptr<QBTemplateCategory>& category)
    {
        return false;
    }
    // Starts an update of a network category from its source.
    virtual void updateCategory(const std::shared_ptr<QBTemplateCategory>& category) {}
    // The template view reloads the category's list when it shows it (main
    // thread).
    virtual void reloadDataForCategory(const std::shared_ptr<QBTemplateCategory>& category) {}
};
