/*
 * Keeps a member name and a store folder as two entries of one settings domain and puts them
 * through the same isValid() on the way in and out. save() refuses an invalid account and load()
 * answers none for one, so a half-set or damaged domain reads as unset.
 */
#include "kit/dotmac/Account.h"

#include "kit/dotmac/Store.h"
#include "kit/foundation/Defaults.h"

#include <QDir>
#include <QFile>

namespace kit::dotmac {

namespace {

constexpr char kMemberNameKey[] = "memberName";
constexpr char kStoreFolderKey[] = "storeFolder";

// A static inside the function is built at first use, and the reference lets setSettingsDomain()
// replace the one copy that the other methods read.
QString& domainName()
{
    static QString name = QStringLiteral("org.quillmark.dotmac");
    return name;
}

} // namespace

bool Account::isValid() const
{
    return Store::isValidName(memberName) && !storeFolder.isEmpty() && QDir::isAbsolutePath(storeFolder);
}

QString Account::settingsDomain()
{
    return domainName();
}

void Account::setSettingsDomain(const QString& domain)
{
    domainName() = domain;
}

std::optional<Account> Account::load()
{
    Defaults defaults(settingsDomain());
    Account account;
    account.memberName = defaults.stringForKey(QLatin1String(kMemberNameKey)).trimmed();
    account.storeFolder = defaults.stringForKey(QLatin1String(kStoreFolderKey));
    if (!account.isValid())
        return std::nullopt;
    return account;
}

bool Account::save() const
{
    if (!isValid())
        return false;
    Defaults defaults(settingsDomain());
    defaults.setObject(memberName, QLatin1String(kMemberNameKey));
    defaults.setObject(storeFolder, QLatin1String(kStoreFolderKey));
    const bool ok = defaults.synchronize();
    QFile::setPermissions(defaults.filePath(), QFile::ReadOwner | QFile::WriteOwner);
    return ok;
}

void Account::clear()
{
    Defaults defaults(settingsDomain());
    defaults.removeObjectForKey(QLatin1String(kMemberNameKey));
    defaults.removeObjectForKey(QLatin1String(kStoreFolderKey));
    defaults.synchronize();
}

} // namespace kit::dotmac
