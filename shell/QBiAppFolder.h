// A folder of the design library: its name, its ordered designs and
// sub-folders, whether the source list shows it expanded, and transient
// values kept while the folder is out of the tree. Its property-list form
// is a dictionary with "NAME_KEY", "OPEN_KEY" and "DOCS_KEY".
#pragma once

#include "shell/QBiAppItem.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class QBiAppFolder : public std::enable_shared_from_this<QBiAppFolder> {
public:
    // Keys of the property-list form.
    static const QString kNameKey; // "NAME_KEY"
    static const QString kOpenKey; // "OPEN_KEY"
    static const QString kDocsKey; // "DOCS_KEY"

    // A closed folder with that name and an empty list.
    static QBiAppFolderPtr folderWithName(const QString& name);
    static QBiAppFolderPtr folderWithName(const QString& name, QBiAppItemList docs, bool open);

    explicit QBiAppFolder(const QString& name);

    // Stored canonically decomposed, as design names are, so that the
    // folder's directory and its designs' names agree.
    QString folderName() const { return folderName_; }
    void setFolderName(const QString& name);
    QBiAppItemList& folderDocs() { return folderDocs_; }
    const QBiAppItemList& folderDocs() const { return folderDocs_; }
    void setFolderDocs(QBiAppItemList docs) { folderDocs_ = std::move(docs); }
    bool isOpen() const { return isOpen_; }
    void setIsOpen(bool open) { isOpen_ = open; }

    // The designs, then the sub-folders, of the folder's own list, in order.
    std::vector<QBiAppDocumentPtr> designs() const;
    std::vector<QBiAppFolderPtr> folders() const;

    // The dictionary of the library file: name, open flag and the list of
    // design names (last components) and sub-folder dictionaries. Designs
    // for which `skip` answers true (the pseudo-documents) are left out.
    QVariantMap folderAsDictionary(const std::function<bool(const QBiAppDocument&)>& skip = {}) const;

    // Transient values (the place the folder had before it was removed).
    QVariant objectForKey(const QString& key) const { return tempDictionary_.value(key); }
    void setObject(const QVariant& value, const QString& key) { tempDictionary_.insert(key, value); }
    void removeObjectForKey(const QString& key) { tempDictionary_.remove(key); }

    // ---- scripting containers: folders, designs and items (both mixed).
    // Insertion indexes are ignored; new entries are appended. A removal
    // takes out only an entry of this folder's own list and answers whether
    // there was one; so does a replacement, which then inserts.
    void addInFolders(const QString& folderName);
    void insertInFolders(const QString& folderName, int index) { addInFolders(folderName); }
    void addInDesigns(const QBiAppDocumentPtr& design);
    void insertInDesigns(const QBiAppDocumentPtr& design, int index) { addInDesigns(design); }
    // A folder is added as by addInFolders (the given folder carries the
    // name only), a design as by addInDesigns.
    void addInItems(const QBiAppItem& item);
    void insertInItems(const QBiAppItem& item, int index) { addInItems(item); }
    bool removeFromFolders(const QBiAppFolderPtr& folder);
    bool removeFromDesigns(const QBiAppDocumentPtr& design);
    bool removeFromItems(const QBiAppItem& item);
    bool removeFromFoldersAtIndex(int index);
    bool removeFromDesignsAtIndex(int index);
    bool removeFromItemsAtIndex(int index);
    bool replaceInFolders(const QString& folderName, int index);
    bool replaceInDesigns(const QBiAppDocumentPtr& design, int index);
    bool replaceInItems(const QBiAppItem& item, int index);
    // Whether the item is an entry of this folder's own list.
    bool holds(const QBiAppItem& item) const;

private:
    QString folderName_;
    QBiAppItemList folderDocs_;
    bool isOpen_ = false;
    QVariantMap tempDictionary_;
};
