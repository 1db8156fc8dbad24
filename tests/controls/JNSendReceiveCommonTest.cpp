/*
 * Checks where the sender's mail address comes from: the EMAIL variable first, then the saved
 * setting, otherwise an empty string.
 */
#include "controls/JNSendReceiveCommon.h"

#include "kit/foundation/Defaults.h"
#include "kit/foundation/UserAccount.h"

namespace {
struct EmailEnv {
    QByteArray saved;
    // Tells an unset variable from an empty one, since qgetenv() gives an empty array for both.
    bool had;
    EmailEnv() : saved(qgetenv("EMAIL")), had(qEnvironmentVariableIsSet("EMAIL")) {}
    ~EmailEnv()
    {
        if (had)
            qputenv("EMAIL", saved);
        else
            qunsetenv("EMAIL");
    }
};
}

TEST(JNSendReceiveCommon, AddressFromTheEnvironmentThenTheSettings)
{
    EmailEnv env;
    qunsetenv("EMAIL");
    kit::Defaults::standard()->removeObjectForKey(kit::UserAccount::kEmailDefaultsKey);
    EXPECT_EQ(JNSendReceiveCommonDefaultEmail(), QString());
    EXPECT_EQ(JNSendReceiveCommonDefaultUserNameEmail(), QString());

    kit::Defaults::standard()->setObject(QStringLiteral("saved@example.org"), kit::UserAccount::kEmailDefaultsKey);
    EXPECT_EQ(JNSendReceiveCommonDefaultEmail(), QStringLiteral("saved@example.org"));

    // The saved address is still in the settings, so this shows that the variable wins and that
    // its surrounding blanks are trimmed.
    qputenv("EMAIL", " env@example.org ");
    EXPECT_EQ(JNSendReceiveCommonDefaultEmail(), QStringLiteral("env@example.org"));

    QString name = kit::UserAccount::fullName();
    // The full name may be empty on the machine running the test.
    if (name.isEmpty())
        name = kit::UserAccount::userName();
    EXPECT_EQ(JNSendReceiveCommonDefaultUserNameEmail(), name + QStringLiteral(" <env@example.org>"));
}
