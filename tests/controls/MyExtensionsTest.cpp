/*
 * Checks helpers that search vectors by pointer, insert several objects at once, and insert one
 * object at its sorted place. The small Obj type carries only a name, so results can be compared
 * as lists of names, while two objects with the same name remain different pointers.
 */
#include "controls/MyExtensions.h"
#include "controls/QBNSMutableArrayExtensions.h"

#include <QString>

namespace {
struct Obj { QString name; };
using Ptr = std::shared_ptr<Obj>;
Ptr make(const char* n) { return std::make_shared<Obj>(Obj{QString::fromLatin1(n)}); }
QStringList names(const std::vector<Ptr>& v)
{
    QStringList out;
    for (const auto& p : v)
        out << p->name;
    return out;
}
}

TEST(MyExtensions, IdentityNotEquality)
{
    auto a = make("a");
    // Same name as a but another object, so a search that compared contents would wrongly find it.
    auto twin = make("a");
    std::vector<Ptr> array{a};
    EXPECT_TRUE(containsObjectIdenticalTo(array, a));
    EXPECT_FALSE(containsObjectIdenticalTo(array, twin));
    EXPECT_FALSE(containsObjectIdenticalTo(array, Ptr()));
    std::vector<Obj*> raw{a.get()};
    EXPECT_TRUE(containsObjectIdenticalTo(raw, a.get()));
}

TEST(MyExtensions, InsertObjectsKeepsTheirOrder)
{
    struct Case { const char* what; size_t index; QStringList expected; };
    const std::vector<Case> cases = {
        {"in the middle", 1, {"a", "x", "y", "b"}},
        {"at the front", 0, {"x", "y", "a", "b"}},
        {"at the end", 2, {"a", "b", "x", "y"}},
        {"past the end appends", 7, {"a", "b", "x", "y"}},
    };
    for (const Case& c : cases) {
        std::vector<Ptr> array{make("a"), make("b")};
        insertObjectsFromArray(array, std::vector<Ptr>{make("x"), make("y")}, c.index);
        EXPECT_EQ(names(array), c.expected) << c.what;
    }
    std::vector<Ptr> array{make("a"), make("b")};
    // Source and destination are the same vector, so growing it could invalidate the range being
    // read; the result must be one clean doubling.
    addObjectsFromArray(array, array);   // the array into itself
    EXPECT_EQ(names(array), QStringList({"a", "b", "a", "b"}));
}

TEST(QBNSMutableArrayExtensions, SortedInsertion)
{
    const QBSortComparison<Ptr> byName = [](const Ptr& e, const Ptr& o) { return e->name.compare(o->name); };
    struct Case { const char* object; int expectedIndex; };
    // "C" equals an element already there and is expected at 1, before it. "D" goes past the end,
    // "0" sorts before "A".
    const std::vector<Case> cases = {{"B", 1}, {"C", 1}, {"D", 2}, {"A", 0}, {"0", 0}};
    for (const Case& c : cases) {
        std::vector<Ptr> array{make("A"), make("C")};
        auto object = make(c.object);
        insertObject(array, object, byName);
        ASSERT_EQ(array.size(), 3u) << c.object;
        // Compares pointers, so the "C" that was there from the start does not pass for the new
        // one.
        EXPECT_EQ(array[size_t(c.expectedIndex)], object) << c.object;
    }
    std::vector<Ptr> empty;
    insertObject(empty, make("Q"), byName);
    EXPECT_EQ(names(empty), QStringList({"Q"}));

    std::vector<Ptr> array{make("A")};
    // A null object or an empty comparison leaves the array unchanged.
    insertObject(array, Ptr(), byName);
    insertObject(array, make("B"), QBSortComparison<Ptr>());
    EXPECT_EQ(array.size(), 1u);
}
