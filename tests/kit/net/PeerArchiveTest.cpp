// The strict reading of what peers send: requests and list replies as XML
// property lists, and everything else refused.
#include "kit/foundation/PropertyList.h"
#include "kit/net/PeerArchive.h"

#include <gtest/gtest.h>

using kit::net::PeerArchive;

namespace {

// The one accepted spelling: groups of 8-4-4-4-12 with hyphens. The same digits without hyphens
// are among the refused requests below.
constexpr char kUUID[] = "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B";

// Writes a list directly, without encodeRequest() or encodeList(), so a test can choose keys and
// value types that a proper sender wouldn't use.
QByteArray xml(const QVariant& v)
{
    return kit::PropertyList::toData(v, kit::PlistFormat::Xml).value();
}

TEST(PeerArchive, RequestsRoundTrip)
{
    const auto list = PeerArchive::decodeRequest(PeerArchive::encodeRequest(1));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->operation, 1);
    // Operation 1 goes without an identifier, which decodes to an empty one. Operation 2 without a
    // uuid is refused, as a case below shows.
    EXPECT_TRUE(list->uuid.isEmpty());
    const auto preview = PeerArchive::decodeRequest(PeerArchive::encodeRequest(2, kUUID));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->operation, 2);
    EXPECT_EQ(preview->uuid, kUUID);
    // The version is carried but any integer will do.
    EXPECT_TRUE(PeerArchive::decodeRequest(xml(QVariantMap{{"_pv", qint64(7)}, {"_po", qint64(1)}})));
    EXPECT_TRUE(PeerArchive::isComplete(PeerArchive::encodeRequest(1)));
    // The first 40 bytes break off before the closing tags, so more must still be awaited.
    EXPECT_FALSE(PeerArchive::isComplete(PeerArchive::encodeRequest(1).left(40)));
}

TEST(PeerArchive, HostileRequestsAreRefused)
{
    // One dictionary wrapped forty times makes 41 levels. Each level has a valid _po, so a reader
    // that looked no further than the outermost operation would accept it.
    QVariant deep = QVariantMap{{"_po", qint64(1)}};
    for (int i = 0; i < 40; ++i)
        deep = QVariantMap{{"_po", qint64(1)}, {"x", deep}};
    // The label is printed when a case is wrongly accepted. true and 1.0 would both convert to the
    // integer 1, so the decoder has to look at the stored type. The 5000 spaces leave the XML well
    // formed, making length the objection, and the entity is declared without being used.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"binary list", kit::PropertyList::toData(QVariantMap{{"_po", qint64(1)}}, kit::PlistFormat::Binary).value()},
        {"boolean operation", xml(QVariantMap{{"_pv", qint64(1)}, {"_po", true}})},
        {"real operation", xml(QVariantMap{{"_pv", qint64(1)}, {"_po", 1.0}})},
        {"string operation", xml(QVariantMap{{"_po", QStringLiteral("1")}})},
        {"boolean version", xml(QVariantMap{{"_pv", true}, {"_po", qint64(1)}})},
        {"no operation", xml(QVariantMap{{"_pv", qint64(1)}})},
        {"array", xml(QVariantList{qint64(1)})},
        {"preview without uuid", xml(QVariantMap{{"_po", qint64(2)}})},
        {"slash in uuid", xml(QVariantMap{{"_po", qint64(3)}, {"uuid", QStringLiteral("../../etc/passwd")}})},
        {"uuid not canonical", xml(QVariantMap{{"_po", qint64(2)}, {"uuid", QStringLiteral("0F8E1C2A3B4D4E5F8A9B0C1D2E3F4A5B")}})},
        {"uuid as data", xml(QVariantMap{{"_po", qint64(2)}, {"uuid", QByteArray(kUUID)}})},
        {"nested", xml(deep)},
        {"unknown key", xml(QVariantMap{{"_po", qint64(1)}, {"extra", qint64(1)}})},
        {"oversize", xml(QVariantMap{{"_po", qint64(1)}}).replace("<dict>", "<dict>" + QByteArray(5000, ' '))},
        {"entity", QByteArray("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                              "<plist><dict><key>_po</key><integer>1</integer></dict></plist>")},
        {"garbage", QByteArray("<plist><dict><key>_po</key><integer>1")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(PeerArchive::decodeRequest(c.bytes)) << c.what;
}

TEST(PeerArchive, ListsKeepOnlyIdentifiersAndAreCapped)
{
    const auto list = PeerArchive::decodeList(PeerArchive::encodeList({kUUID}));
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, QStringList{kUUID});
    // Entries that are no identifier are left out.
    const auto mixed = PeerArchive::decodeList(
        xml(QVariantList{QStringLiteral("../x"), QStringLiteral("a/b"), qint64(3), QString(kUUID), QStringLiteral("..")}));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(*mixed, QStringList{kUUID});
    QVariantList huge;
    // The <= makes one entry more than the maximum. Each is a valid identifier, so the count alone
    // is at fault, and the whole reply is refused rather than shortened.
    for (int i = 0; i <= PeerArchive::kMaxListEntries; ++i)
        huge.append(QString(kUUID));
    EXPECT_FALSE(PeerArchive::decodeList(xml(huge)));
    // Only an array in XML form is a list. A dictionary around one, or the same array in binary
    // form, is refused outright, unlike a bad entry.
    EXPECT_FALSE(PeerArchive::decodeList(xml(QVariantMap{{"uuids", QVariantList{}}})));
    EXPECT_FALSE(PeerArchive::decodeList(kit::PropertyList::toData(QVariantList{QString(kUUID)},
                                                                   kit::PlistFormat::Binary).value()));
}

} // namespace
