/*
 * Keeps one process-wide table of published services and running browsers and answers NetService
 * and NetServiceBrowser from it, without a daemon. Publishing or unpublishing changes the name
 * table first and then tells the browsers of the same type; a new browser is told of what is
 * already there. These announcements are queued on the event loop and hold weak pointers, so a
 * browser released before its turn is skipped. No lock guards the table, so the calls belong on
 * the main thread.
 */
#include "kit/net/LoopbackDirectory.h"

#include "kit/net/NetService.h"
#include "kit/net/NetServiceBrowser.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>

#include <map>
#include <vector>

namespace kit::net {

namespace {

// The service pointer owns nothing and is only compared; the service's stop() or destructor takes
// the entry out.
struct Published {
    NetService* service;
    QString type;
    int port;
};

struct Directory {
    bool installed = false;
    std::map<QString, Published> byName; // one name per directory, as on a link
    std::vector<std::weak_ptr<NetServiceBrowser>> browsers;
    std::map<NetServiceBrowser*, QString> browsing;
    QSet<QString> silent;
};

Directory& dir()
{
    static Directory d;
    return d;
}

// Both announcing and removing run over the pairs 1/0 and 2/1, so a removal cancels exactly the
// sightings that the announcement made.
constexpr int kPseudoInterfaces = 2;

void later(std::function<void()> fn)
{
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(fn));
}

void tellBrowsers(const QString& name, const QString& type, bool added)
{
    for (const auto& weak : dir().browsers) {
        std::shared_ptr<NetServiceBrowser> browser = weak.lock();
        if (!browser)
            continue;
        // A browser that stopped has no entry here. Types are compared as plain strings, so both
        // sides must have passed through avahiType first.
        const auto it = dir().browsing.find(browser.get());
        if (it == dir().browsing.end() || it->second != type)
            continue;
        std::weak_ptr<NetServiceBrowser> w = browser;
        later([w, name, type, added] {
            // Locked once for both rounds, so the browser survives a delegate that releases it
            // during the first.
            auto b = w.lock();
            for (int i = 0; b && i < kPseudoInterfaces; ++i) {
                if (added)
                    b->announceNew(i + 1, i, name, type, QStringLiteral("local"), false, false);
                else
                    b->announceRemove(i + 1, i, name, type, QStringLiteral("local"), false);
            }
        });
    }
}

} // namespace

void LoopbackDirectory::install()
{
    dir().installed = true;
}

void LoopbackDirectory::uninstall()
{
    dir() = Directory();
}

bool LoopbackDirectory::isInstalled()
{
    return dir().installed;
}

void LoopbackDirectory::setSilent(const QString& name, bool silent)
{
    if (silent)
        dir().silent.insert(name);
    else
        dir().silent.remove(name);
}

void LoopbackDirectory::publish(const std::shared_ptr<NetService>& service)
{
    const QString name = service->name();
    const QString type = NetService::avahiType(service->type());
    const auto it = dir().byName.find(name);
    // The name alone is the key, so another service of that name collides whatever its type. The
    // same service may publish again and overwrites its own entry.
    if (it != dir().byName.end() && it->second.service != service.get()) {
        service->deliverNotPublished(NetService::kCollisionError);
        return;
    }
    dir().byName[name] = Published{service.get(), type, service->port()};
    service->deliverPublished();
    tellBrowsers(name, type, true);
}

void LoopbackDirectory::unpublish(NetService* service)
{
    // Searched by pointer and not by name, so a service refused for a collision cannot take out
    // the entry of the one holding the name.
    for (auto it = dir().byName.begin(); it != dir().byName.end(); ++it) {
        if (it->second.service != service)
            continue;
        // Copied first, because erasing the entry destroys both strings.
        const QString name = it->first, type = it->second.type;
        dir().byName.erase(it);
        tellBrowsers(name, type, false);
        return;
    }
}

void LoopbackDirectory::resolve(const std::shared_ptr<NetService>& service)
{
    if (dir().silent.contains(service->name()))
        return; // the resolve's own time-out answers
    const auto it = dir().byName.find(service->name());
    if (it == dir().byName.end()) {
        service->deliverNotResolved(NetService::kNotFoundError);
        return;
    }
    service->setResolved(QStringLiteral("127.0.0.1"), it->second.port);
    service->deliverResolved();
}

void LoopbackDirectory::browse(const std::shared_ptr<NetServiceBrowser>& browser, const QString& type)
{
    dir().browsers.push_back(browser);
    dir().browsing[browser.get()] = type;
    std::weak_ptr<NetServiceBrowser> w = browser;
    for (const auto& [name, published] : dir().byName) {
        if (published.type != type)
            continue;
        const QString n = name;
        later([w, n, type] {
            auto b = w.lock();
            for (int i = 0; b && i < kPseudoInterfaces; ++i)
                b->announceNew(i + 1, i, n, type, QStringLiteral("local"), false, false);
        });
    }
}

void LoopbackDirectory::stopBrowsing(NetServiceBrowser* browser)
{
    dir().browsing.erase(browser);
    // When the browser's destructor calls this, its weak pointer no longer locks, and the test for
    // a dead pointer is what removes it.
    std::erase_if(dir().browsers, [browser](const std::weak_ptr<NetServiceBrowser>& w) {
        auto b = w.lock();
        return !b || b.get() == browser;
    });
}

} // namespace kit::net
