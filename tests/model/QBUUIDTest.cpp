/*
 * Ties an identifier to the string it carries: equality, both hash functions and copying depend on
 * that string alone, while the description also shows a serial that differs between objects.
 * Generated identifiers must have the layout of a random UUID in upper case. Strings handed in are
 * kept as found, without case folding or validation, so the container tests can look a key up
 * through another object holding equal text.
 */
#include "model/QBUUID.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <unordered_set>

TEST(QBUUIDTest, NewIdentifiersAreCanonicalUpperCaseAndDistinct)
{
    // The fixed 4 and the [89AB] digit are the version and variant positions of a random UUID.
    const QRegularExpression canonical(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QBUUID u = QBUUID::uuid();
        EXPECT_TRUE(canonical.match(u.uuidString()).hasMatch()) << u.uuidString().toStdString();
        seen.insert(u.uuidString());
    }
    // A set drops repeats, so 200 entries mean that no identifier came up twice.
    EXPECT_EQ(seen.size(), 200);
    // The literal has D where the pattern wants 4, so no identifier of the generated form can
    // equal it.
    EXPECT_NE(QBUUID::uuid(), QBUUID::uuidWithString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
}

TEST(QBUUIDTest, EqualityAndHashGoByTheString)
{
    struct Case {
        const char* name;
        QBUUID a, b;
        bool equal;
    };
    const QString s = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QBUUID stored = QBUUID::uuidWithString(s);
    const std::vector<Case> cases = {
        {"same string", QBUUID::uuidWithString(s), QBUUID(s), true},
        {"copy", stored, stored.copy(), true},
        {"case differs", QBUUID(s), QBUUID(s.toLower()), false},
        {"stored as found, even malformed", QBUUID(QStringLiteral("not a uuid")), QBUUID(QStringLiteral("not a uuid")), true},
        {"no string", QBUUID(), QBUUID(), true},
        {"no string against empty string", QBUUID(), QBUUID(QString(QLatin1String(""))), false},
        {"different strings", QBUUID::uuid(), QBUUID::uuid(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
        EXPECT_EQ(c.a.isEqual(c.b), c.b.isEqual(c.a)) << c.name << ": symmetric";
        EXPECT_TRUE(c.a == c.a) << c.name << ": reflexive";
        // Hashes are compared for equal pairs only, because unequal identifiers may collide
        // without breaking any container.
        if (c.equal) {
            EXPECT_EQ(c.a.hash(), c.b.hash()) << c.name;
            EXPECT_EQ(qHash(c.a), qHash(c.b)) << c.name;
            EXPECT_EQ(std::hash<QBUUID>()(c.a), std::hash<QBUUID>()(c.b)) << c.name;
        }
    }
}

TEST(QBUUIDTest, ServesAsKeyOfSetsAndHashes)
{
    const QString s = QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0");
    std::unordered_set<QBUUID> set{QBUUID(s), QBUUID::uuid()};
    EXPECT_EQ(set.count(QBUUID::uuidWithString(s)), 1u);
    QHash<QBUUID, int> hash;
    hash.insert(QBUUID(s), 7);
    EXPECT_EQ(hash.value(QBUUID(s).copy()), 7);
    EXPECT_FALSE(hash.contains(QBUUID::uuid()));
}

TEST(QBUUIDTest, CopiesAndAssignmentKeepTheString)
{
    const QBUUID a = QBUUID::uuid();
    QBUUID b;
    // A default identifier holds a null string, not just an empty one, which is why the table
    // above treats the two as different.
    EXPECT_TRUE(b.uuidString().isNull());
    b = a;
    EXPECT_EQ(b.uuidString(), a.uuidString());
    const QBUUID c(a);
    EXPECT_EQ(c, a);
}

TEST(QBUUIDTest, DescriptionNamesTheObjectAndTheString)
{
    const QString s = QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0");
    const QBUUID a(s);
    const QBUUID b = a.copy();
    // The identifier is escaped because it is spliced into a pattern.
    const QRegularExpression form(QStringLiteral("^<QBUUID: [0-9A-F]{8,}>: ") + QRegularExpression::escape(s) + QLatin1Char('$'));
    EXPECT_TRUE(form.match(a.description()).hasMatch()) << a.description().toStdString();
    EXPECT_NE(a.description(), b.description()) << "each object has its own serial";
    EXPECT_EQ(a, b);
}
