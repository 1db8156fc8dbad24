/*
 * Makes a shared playlist entry from its name and source.
 */
#include "import/WFPlaylist.h"

std::shared_ptr<WFPlaylist> WFPlaylist::playlistWithName(const QString& name, const QString& source)
{
    return std::make_shared<WFPlaylist>(name, source);
}
