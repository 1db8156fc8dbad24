// One entry of the design library: a design or a folder. Lists of entries
// keep the display order; entries compare by identity, never by name.
#pragma once

#include "kit/ui/OutlineViewInterface.h"
#include "model/QBiAppDocument.h"

#include <QString>
#include <memory>
#include <vector>

class QBiAppFolder;
using QBiAppFolderPtr = std::shared_ptr<QBiAppFolder>;

class QBiAppItem {
public:
    QBiAppItem() = default;
    QBiAppItem(QBiAppDocumentPtr document) : document_(std::move(document)) {}
    QBiAppItem(QBiAppFolderPtr folder) : folder_(std::move(folder)) {}
    template <class D, class = std::enable_if_t<std::is_base_of_v<QBiAppDocument, D>>>
    QBiAppItem(std::shared_ptr<D> document) : document_(std::move(document))
    {
    }

    const QBiAppDocumentPtr& document() const { return document_; }
    const QBiAppFolderPtr& folder() const { return folder_; }
    bool isDesign() const { return document_ != nullptr; }
    bool isFolder() const { return folder_ != nullptr; }
    explicit operator bool() const { return document_ || folder_; }

    // The entry's identity, which the outline view shows as its item.
    kit::OutlineItem identity() const;
    bool operator==(const QBiAppItem& other) const { return identity() == other.identity(); }
    bool operator!=(const QBiAppItem& other) const { return !(*this == other); }

    // What the list shows: a folder's name, a design's last name component.
    QString ownName() const;

private:
    QBiAppDocumentPtr document_;
    QBiAppFolderPtr folder_;
};

using QBiAppItemList = std::vector<QBiAppItem>;
