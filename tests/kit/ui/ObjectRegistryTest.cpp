/*
 * Checks that an object's identifier leads back to it only in this process, while the object lives
 * and for the type it was registered as. An identifier is a process token, a colon and a serial,
 * and the tests swap or spoil each part in turn.
 */
#include "kit/ui/ObjectRegistry.h"

using namespace kit;

namespace {
struct Doc { int n = 0; };
struct Folder { QString name; };
}

TEST(ObjectRegistry, LiveObjectsAreFoundByTheirIdentifier)
{
    auto doc = std::make_shared<Doc>();
    doc->n = 42;
    const QString id = ObjectRegistry::identifierFor(doc);
    EXPECT_TRUE(ObjectRegistry::isFromThisProcess(id));
    EXPECT_EQ(ObjectRegistry::identifierFor(doc), id);
    auto found = ObjectRegistry::lookup<Doc>(id);
    ASSERT_EQ(found, doc);
    // The second Doc is a temporary that dies with this statement, yet its identifier must differ
    // from the first.
    EXPECT_NE(ObjectRegistry::identifierFor(std::make_shared<Doc>()), id);
    EXPECT_TRUE(ObjectRegistry::identifierFor(std::shared_ptr<Doc>()).isEmpty());
}

TEST(ObjectRegistry, RefusesWhatItMustNotAnswer)
{
    auto doc = std::make_shared<Doc>();
    const QString id = ObjectRegistry::identifierFor(doc);
    // Everything after the first colon: "token:5" would give "5".
    const QString serial = id.section(QLatin1Char(':'), 1);
    auto dead = std::make_shared<Doc>();
    const QString deadId = ObjectRegistry::identifierFor(dead);
    // Drops the last reference before the lookup; holding an identifier must not keep the object
    // alive.
    dead.reset();

    struct Case { const char* what; QString id; };
    const std::vector<Case> cases = {
        {"another process", QStringLiteral("0123456789abcdef0123456789abcdef:") + serial},
        {"dead object", deadId},
        {"raw number", serial},
        {"empty", QString()},
        {"token only", ObjectRegistry::processToken() + QLatin1Char(':')},
        {"garbage serial", ObjectRegistry::processToken() + QStringLiteral(":12x")},
        {"unknown serial", ObjectRegistry::processToken() + QStringLiteral(":999999999")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectRegistry::lookup<Doc>(c.id), nullptr) << c.what;
    // The right identifier asked as another type.
    EXPECT_EQ(ObjectRegistry::lookup<Folder>(id), nullptr);
}
