// The member account: the member name and the folder of the shared store,
// kept in a settings domain of their own (not the application's), written
// with mode 0600.
#pragma once

#include <QString>
#include <optional>

namespace kit::dotmac {

class Account {
public:
    QString memberName;
    QString storeFolder;

    // Both set, the name a plain path component and the folder absolute.
    bool isValid() const;

    // The account of the settings domain, or none when unset or invalid.
    static std::optional<Account> load();
    bool save() const;
    static void clear();

    // The domain's name; tests may change it.
    static QString settingsDomain();
    static void setSettingsDomain(const QString& domain);
};

} // namespace kit::dotmac
