/*
 * Checks the predefined hole sizes and the comparison between sizes: two holes are equal when
 * their types match, and the insets count just for _OTHERHOLE, which must agree in both of them.
 */
#include "model/QBHoleSize.h"

#include <gtest/gtest.h>

namespace {

TEST(QBHoleSize, PredefinedValues)
{
    const struct {
        QBHoleSize hole;
        int32_t type;
    } cases[] = {{NOHOLE, 0}, {LARGEHOLE, 1}, {SMALLHOLE, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.hole.holeType, c.type);
        EXPECT_EQ(c.hole.innerInset, 6.0f);
        EXPECT_EQ(c.hole.outerInset, 6.0f);
    }
    EXPECT_EQ(_OTHERHOLE, 3);
}

TEST(QBHoleSize, EqualityCountsInsetsOnlyForOtherHoles)
{
    const struct {
        QBHoleSize a;
        QBHoleSize b;
        bool equal;
    } cases[] = {
        {NOHOLE, NOHOLE, true},
        {LARGEHOLE, SMALLHOLE, false},
        {LARGEHOLE, QBHoleSize{_LARGEHOLE, 1, 2}, true},
        {SMALLHOLE, QBHoleSize{_SMALLHOLE, 0, 0}, true},
        {NOHOLE, QBHoleSize{_NOHOLE, 9, 9}, true},
        {QBHoleSize{_OTHERHOLE, 6, 6}, QBHoleSize{_OTHERHOLE, 6, 6}, true},
        {QBHoleSize{_OTHERHOLE, 6, 6}, QBHoleSize{_OTHERHOLE, 6, 7}, false},
        {QBHoleSize{_OTHERHOLE, 5, 6}, QBHoleSize{_OTHERHOLE, 6, 6}, false},
        {QBHoleSize{_OTHERHOLE, 6, 6}, NOHOLE, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QBEqualHoleSize(c.a, c.b), c.equal) << c.a.holeType << " " << c.b.holeType;
        // Equality must not depend on the order of the arguments, so each pair runs both ways. The
        // pair of _OTHERHOLE and NOHOLE stays unequal although both carry insets of 6.
        EXPECT_EQ(QBEqualHoleSize(c.b, c.a), c.equal) << "reversed";
    }
}

} // namespace
