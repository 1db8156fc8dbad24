/*
 * Checks where the user's mail address comes from, the EMAIL variable before the stored setting,
 * and how a full name is taken from a gecos field.
 */
#include "kit/foundation/UserAccount.h"

#include "kit/foundation/Defaults.h"

TEST(UserAccount, EmailWithAndWithoutTheVariable)
{
    const QByteArray saved = qgetenv("EMAIL");
    // An unset and an empty variable both read back as an empty array, so this flag tells the end
    // of the test whether to restore or unset it.
    const bool had = qEnvironmentVariableIsSet("EMAIL");
    auto defaults = kit::Defaults::standard();

    struct Case { const char* what; std::optional<QByteArray> env; QVariant setting; QString expected; };
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, QVariant(), QString()},
        {"setting only", std::nullopt, QStringLiteral("me@example.org"), QStringLiteral("me@example.org")},
        {"variable wins", QByteArray("you@example.org"), QStringLiteral("me@example.org"), QStringLiteral("you@example.org")},
        {"empty variable falls back", QByteArray(""), QStringLiteral("me@example.org"), QStringLiteral("me@example.org")},
        {"control characters are no address", QByteArray("a@b\nX-Evil: 1"), QVariant(), QString()},
    };
    for (const Case& c : cases) {
        if (c.env)
            qputenv("EMAIL", *c.env);
        else
            qunsetenv("EMAIL");
        defaults->setObject(c.setting, kit::UserAccount::kEmailDefaultsKey);
        EXPECT_EQ(kit::UserAccount::emailAddress(), c.expected) << c.what;
    }
    if (had)
        qputenv("EMAIL", saved);
    else
        qunsetenv("EMAIL");
}

TEST(UserAccount, FullNameFromGecos)
{
    struct Case { QByteArray gecos; QString login; QString expected; };
    // The name is the text before the first comma, trimmed, with & replaced by the capitalised
    // login: & Smith for bob gives Bob Smith. An empty name stays empty and does not fall back to
    // the login.
    const std::vector<Case> cases = {
        {"Ada Lovelace,Room 1,555,", "ada", "Ada Lovelace"},
        {"& Smith", "bob", "Bob Smith"},
        {"", "carl", ""},
        {",,,", "dora", ""},
        {"  Eve  ", "eve", "Eve"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit::UserAccount::fullNameFromGecos(c.gecos, c.login), c.expected) << c.gecos.constData();
    EXPECT_FALSE(kit::UserAccount::userName().isEmpty());
}
