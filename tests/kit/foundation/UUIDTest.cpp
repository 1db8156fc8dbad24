/*
 * Draws 500 identifiers and checks that each is an upper-case version 4 UUID and that none
 * repeats.
 */
#include "kit/foundation/UUID.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

TEST(UUIDTest, CanonicalUpperCaseRandomForm)
{
    const QRegularExpression form(QStringLiteral(
        "^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i) {
        const QString id = kit::UUID::createString();
        ASSERT_EQ(id.size(), 36);
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // A repeated string would leave the set smaller.
    EXPECT_EQ(seen.size(), 500);
}
