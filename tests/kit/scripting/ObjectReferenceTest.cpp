/*
 * Checks how a chain of property, index and name steps, started from an empty reference, is
 * written as a path below a root and read back to an equal reference. Reading must refuse foreign
 * or malformed paths instead of guessing, and a chain can be cut back one step at a time.
 */
#include "kit/scripting/ObjectReference.h"

#include <gtest/gtest.h>

using kit::scripting::ObjectReference;

namespace {
const QString kRoot = QStringLiteral("/org/quillmark/Test");
}

TEST(ObjectReference, PathsRoundTrip)
{
    const ObjectReference app;
    // A name step is written as _n plus the hex of its UTF-8 bytes, so "Trips" gives 5472697073,
    // and the slash in "Été/x" becomes 2f and can't split the path. An empty name leaves a bare
    // _n.
    const std::vector<std::pair<ObjectReference, QString>> cases = {
        {app, kRoot},
        {app.byName(QStringLiteral("orderedDocuments"), QStringLiteral("Trips")), kRoot + "/orderedDocuments_n5472697073"},
        {app.byName(QStringLiteral("folders"), QStringLiteral("Été/x")).byName(QStringLiteral("designs"), QString()),
         kRoot + "/folders_nc38974c3a92f78/designs_n"},
        {app.byProperty(QStringLiteral("currentDesign")).byIndex(QStringLiteral("designElementsAsArray"), 0)
             .byIndex(QStringLiteral("objectListFromScript"), 12),
         kRoot + "/currentDesign/designElementsAsArray_i0/objectListFromScript_i12"},
    };
    for (const auto& [specifier, path] : cases) {
        EXPECT_EQ(specifier.objectPath(kRoot), path);
        const auto back = ObjectReference::fromObjectPath(kRoot, path);
        ASSERT_TRUE(back.has_value()) << path.toStdString();
        EXPECT_TRUE(*back == specifier) << path.toStdString();
    }
}

TEST(ObjectReference, MalformedAndForeignPathsNameNothing)
{
    // "Testing" shares the root's letters but has no slash after them, 01 would be a second
    // spelling of 1, n4 is half a byte, ff is hex but not valid UTF-8, and 99999999999 exceeds 32
    // bits.
    for (const char* path : {"/org/quillmark/Other", "/org/quillmark/Testing", "/org/quillmark/Test/items_i-1",
                             "/org/quillmark/Test/items_i01", "/org/quillmark/Test/items_ix",
                             "/org/quillmark/Test/items_n4", "/org/quillmark/Test/items_nzz",
                             "/org/quillmark/Test/items_nff", "/org/quillmark/Test/items_q1",
                             "/org/quillmark/Test/9items_i1", "/org/quillmark/Test/items_i99999999999"})
        EXPECT_FALSE(ObjectReference::fromObjectPath(kRoot, QString::fromLatin1(path)).has_value()) << path;
}

TEST(ObjectReference, ContainerStepsUp)
{
    const ObjectReference item = ObjectReference().byName(QStringLiteral("folders"), QStringLiteral("F"))
                                     .byIndex(QStringLiteral("items"), 2);
    ASSERT_TRUE(item.container().has_value());
    EXPECT_EQ(item.container()->objectPath(kRoot), kRoot + "/folders_n46");
    // The empty reference has no step to drop, so climbing ends here.
    EXPECT_FALSE(ObjectReference().container().has_value());
}
