/*
 * Hands out text identifiers for shared objects and turns them back into objects, holding the
 * objects only weakly. Two maps under one mutex describe the same registrations, by serial and by
 * object, and have to change together. Entries of dead objects stay until a later registration
 * purges them, so a lookup still has to lock the weak pointer.
 */
#include "kit/ui/ObjectRegistry.h"

#include <QRandomGenerator>

#include <map>
#include <mutex>

namespace kit {

namespace {

struct Record {
    std::weak_ptr<void> object;
    std::type_index type;
};

struct Registry {
    std::mutex mutex;
    quint64 nextSerial = 1;
    std::map<quint64, Record> bySerial;
    // Ordering by owner stays valid after the object dies, so an expired key can still be found
    // and erased, and a new object at a reused address is not mistaken for the old one.
    std::map<std::weak_ptr<void>, quint64, std::owner_less<std::weak_ptr<void>>> byObject;
    size_t registrationsSincePurge = 0;

    void purgeLocked()
    {
        for (auto it = bySerial.begin(); it != bySerial.end();) {
            if (it->second.object.expired()) {
                // The key for this map is read from the record, so it goes before the record is
                // erased.
                byObject.erase(it->second.object);
                it = bySerial.erase(it);
            } else {
                ++it;
            }
        }
        registrationsSincePurge = 0;
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

QString ObjectRegistry::processToken()
{
    // 128 random bits: another process cannot produce identifiers that pass.
    static const QString token = [] {
        // Padding each number to 8 hex digits keeps the token at 32 characters even when a number
        // starts with zeros.
        QString t;
        for (int i = 0; i < 4; ++i)
            t += QString::asprintf("%08x", QRandomGenerator::system()->generate());
        return t;
    }();
    return token;
}

bool ObjectRegistry::isFromThisProcess(const QString& identifier)
{
    const QString prefix = processToken() + QLatin1Char(':');
    return identifier.startsWith(prefix) && identifier.size() > prefix.size();
}

QString ObjectRegistry::registerErased(const std::shared_ptr<void>& object, std::type_index type)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Purging walks the whole map, so it runs only when the count passes 256, at the 257th call
    // since the last one.
    if (++r.registrationsSincePurge > 256)
        r.purgeLocked();
    std::weak_ptr<void> weak = object;
    auto found = r.byObject.find(weak);
    if (found != r.byObject.end()) {
        auto rec = r.bySerial.find(found->second);
        if (rec != r.bySerial.end() && !rec->second.object.expired() && rec->second.type == type)
            return processToken() + QLatin1Char(':') + QString::number(found->second);
        // Re-registered under another type: give it a fresh identifier.
        if (rec != r.bySerial.end())
            r.bySerial.erase(rec);
        r.byObject.erase(found);
    }
    // Serials only count up, so an old identifier cannot come to mean a newer object.
    const quint64 serial = r.nextSerial++;
    r.bySerial.emplace(serial, Record{weak, type});
    r.byObject.emplace(weak, serial);
    return processToken() + QLatin1Char(':') + QString::number(serial);
}

std::shared_ptr<void> ObjectRegistry::lookupErased(const QString& identifier, std::type_index type)
{
    if (!isFromThisProcess(identifier))
        return nullptr;
    bool ok = false;
    // The serial starts after the token and its colon, at position 33; text that is not a number
    // fails the conversion.
    const quint64 serial = identifier.mid(processToken().size() + 1).toULongLong(&ok);
    if (!ok)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.bySerial.find(serial);
    if (it == r.bySerial.end() || it->second.type != type)
        return nullptr;
    return it->second.object.lock();
}

} // namespace kit
