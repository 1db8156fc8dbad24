/*
 * An atomic pointer selects the sources; shared() loads it once into a local, so a concurrent swap
 * cannot null the checked pointer.
 */
#include "model/QBTemplateSources.h"

#include <atomic>

namespace {
QBTemplateSources& defaultSources()
{
    static QBTemplateSources none;
    return none;
}
std::atomic<QBTemplateSources*> gInstalled{nullptr};
} // namespace

QBTemplateSources& QBTemplateSources::shared()
{
    QBTemplateSources* s = gInstalled.load();
    return s ? *s : defaultSources();
}

void QBTemplateSources::setShared(QBTemplateSources* sources)
{
    gInstalled.store(sources);
}
