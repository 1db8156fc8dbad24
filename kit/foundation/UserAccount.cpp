/*
 * Works out who the user is from the environment, the settings and the password database. Nothing
 * is cached, so every call asks its sources again. The two names share one lookup of the password
 * entry, and what a source cannot give ends as an empty string.
 */
#include "kit/foundation/UserAccount.h"

#include "kit/foundation/Defaults.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace kit {

const QString UserAccount::kEmailDefaultsKey = QStringLiteral("Email");

namespace {

// An address is one line of printable text; anything else is no address.
QString sanitizedAddress(const QString& value)
{
    // Trimming comes first, so "a@b" with a newline at its end passes, while a newline inside
    // empties the whole value.
    const QString trimmed = value.trimmed();
    for (QChar c : trimmed)
        if (c.category() == QChar::Other_Control)
            return QString();
    return trimmed;
}

struct PasswdEntry {
    QString login;
    QByteArray gecos;
    bool found = false;
};

PasswdEntry currentPasswdEntry()
{
    PasswdEntry out;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no size.
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(size_t(size), 0);
    struct passwd pwd {};
    struct passwd* result = nullptr;
    int rc;
    // ERANGE means the buffer was too small; it doubles up to 1 MiB.
    while ((rc = getpwuid_r(getuid(), &pwd, buffer.data(), buffer.size(), &result)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // A uid without an entry gives rc 0 and a null result.
    if (rc != 0 || !result)
        return out;
    // The fields of pwd point into buffer, so they are copied before it goes.
    out.found = true;
    out.login = QString::fromLocal8Bit(pwd.pw_name ? pwd.pw_name : "");
    out.gecos = QByteArray(pwd.pw_gecos ? pwd.pw_gecos : "");
    return out;
}

} // namespace

QString UserAccount::emailAddress()
{
    const QString fromEnv = sanitizedAddress(qEnvironmentVariable("EMAIL"));
    if (!fromEnv.isEmpty())
        return fromEnv;
    if (auto defaults = Defaults::standard())
        return sanitizedAddress(defaults->stringForKey(kEmailDefaultsKey));
    return QString();
}

QString UserAccount::fullNameFromGecos(const QByteArray& gecos, const QString& login)
{
    QString name = QString::fromLocal8Bit(gecos);
    const int comma = name.indexOf(QLatin1Char(','));
    if (comma >= 0)
        name.truncate(comma);
    // With login "ann", "& Smith,Room 5" becomes "Ann Smith". An empty login has no first letter
    // to capitalise, so "&" stays.
    if (name.contains(QLatin1Char('&')) && !login.isEmpty()) {
        QString capital = login;
        capital[0] = capital[0].toUpper();
        name.replace(QLatin1Char('&'), capital);
    }
    return name.trimmed();
}

QString UserAccount::fullName()
{
    const PasswdEntry e = currentPasswdEntry();
    if (!e.found)
        return QString();
    return fullNameFromGecos(e.gecos, e.login);
}

QString UserAccount::userName()
{
    const PasswdEntry e = currentPasswdEntry();
    if (e.found && !e.login.isEmpty())
        return e.login;
    return qEnvironmentVariable("USER");
}

} // namespace kit
