/*
 * Gives a library entry its identity, the address of the design or folder it holds, and its short
 * name: "A/Disc" shows "Disc".
 */
#include "shell/QBiAppItem.h"

#include "shell/QBiAppFolder.h"

kit::OutlineItem QBiAppItem::identity() const
{
    if (document_)
        return static_cast<const void*>(document_.get());
    return static_cast<const void*>(folder_.get());
}

QString QBiAppItem::ownName() const
{
    if (folder_)
        return folder_->folderName();
    if (document_)
        return document_->name().section(QLatin1Char('/'), -1);
    return {};
}
