/*
 * Sorts requests by resource type: main and sub-frame loads pass at once, so the pages can answer
 * for them, and the marker is looked for in the rest.
 */
#include "plugins/webstore/WFExternalURLProtocol.h"

#include "plugins/webstore/QBWebAddress.h"

WFExternalURLProtocol::WFExternalURLProtocol(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}

void WFExternalURLProtocol::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const auto type = info.resourceType();
    if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
        type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
        return;
    if (QBWebAddress::hasExternalMarker(info.requestUrl()))
        info.block(true);
}
