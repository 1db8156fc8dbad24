/*
 * Builds a temporary folder of files, directories and symbolic links, then checks which path the
 * alias resolver returns for each. Links that reach something yield the final target, while plain,
 * broken, looping, absent and empty paths come back unchanged. The links must exist before the
 * table is run, since the resolver reads them from disk.
 */
#include "common/QBFileExtensions.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(QBFileExtensions, ResolvesLinkChains)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    ASSERT_TRUE(qmtest::writeFile(d.filePath(QStringLiteral("target.txt")), "x"));
    ASSERT_TRUE(d.mkdir(QStringLiteral("folder")));
    // link1 -> link2 -> target.txt (relative targets), folderlink -> folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("target.txt"), d.filePath(QStringLiteral("link2"))));
    // Relative targets are taken from the link's own folder, so resolving link1 needs two hops:
    // link2, then target.txt.
    ASSERT_TRUE(QFile::link(QStringLiteral("link2"), d.filePath(QStringLiteral("link1"))));
    ASSERT_TRUE(QFile::link(d.filePath(QStringLiteral("folder")), d.filePath(QStringLiteral("folderlink"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("nowhere"), d.filePath(QStringLiteral("dangling"))));
    // loopB does not exist yet, so loopA dangles until the next line closes the cycle; a resolver
    // that followed links without a stop would never return.
    ASSERT_TRUE(QFile::link(QStringLiteral("loopB"), d.filePath(QStringLiteral("loopA"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("loopA"), d.filePath(QStringLiteral("loopB"))));

    const QString target = QDir::cleanPath(QFileInfo(d.filePath(QStringLiteral("target.txt"))).absoluteFilePath());
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        {d.filePath(QStringLiteral("link1")), target},
        {d.filePath(QStringLiteral("link2")), target},
        {d.filePath(QStringLiteral("folderlink")), d.filePath(QStringLiteral("folder"))},
        // Not a link, or a link that leads nowhere: the path itself.
        {d.filePath(QStringLiteral("target.txt")), d.filePath(QStringLiteral("target.txt"))},
        {d.filePath(QStringLiteral("dangling")), d.filePath(QStringLiteral("dangling"))},
        {d.filePath(QStringLiteral("loopA")), d.filePath(QStringLiteral("loopA"))},
        {d.filePath(QStringLiteral("absent")), d.filePath(QStringLiteral("absent"))},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asPathWithAliasesResolved(c.path), c.expected) << c.path.toStdString();
}

} // namespace
