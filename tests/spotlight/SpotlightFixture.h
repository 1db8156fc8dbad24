// Shared set-up of the importer tests: designs written by the design writer
// or by hand, compressed with kit::Archive or built member by member, the
// importer loaded from the built bundle, and the built host run as a child.
#pragma once

#include "common/XMLExtensions.h"
#include "kit/foundation/Archive.h"
#include "kit/foundation/MDImporter.h"
#include "kit/textsystem/RTFWriter.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignElement.h"
#include "support/HandMadeArchive.h"
#include "support/TestEnv.h"
#include "text/QBTextItem.h"
#include "text/QBTextModelHooks.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace spotlight {

inline const QByteArray kPrologue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<!DOCTYPE QuillmarkDoc SYSTEM \"quillmarkdoc.dtd\">\n";

// A data.xml with one Disc element and a QueryText element per RTF text, in
// order (an empty one writes an empty element).
inline QByteArray dataXml(const QList<QByteArray>& queryTexts)
{
    QByteArray xml = kPrologue + "<Design version=\"2.0\">\n<DesignElement type=\"Disc\" core=\"FALSE\">\n</DesignElement>\n";
    for (const QByteArray& rtf : queryTexts)
        xml += "<QueryText>" + escapeString(QString::fromUtf8(rtf)).toUtf8() + "</QueryText>\n";
    return xml + "</Design>\n";
}

inline QByteArray rtf(const QString& text)
{
    return kit::RTFWriter::write(kit::AttributedString(text));
}

// Saves a design with one text item per text, as the application saves it,
// to the package at `path`.
inline void saveDesign(const QString& path, const QStringList& texts)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QBTextModelHooks::install();
    auto doc = std::make_shared<QBDesignDocument>();
    for (const QString& text : texts)
        doc->currentDesignElement()->objectList().push_back(
            QBTextItem::textItemWithTextStorage(std::make_shared<kit::TextStorage>(text)));
    doc->setTrackPreview(true, std::nullopt);
    const kit::FileResult saved = doc->writeToFile(path, QBDesignDocument::kDesignDocumentType);
    ASSERT_TRUE(saved.ok()) << saved.message().toStdString();
}

inline void compress(const QString& package, const QString& archive,
                     kit::Archive::MemberNames names = kit::Archive::MemberNames::DotSlash)
{
    const kit::FileResult made = kit::Archive::create(package, archive, QStringLiteral("design"), names);
    ASSERT_TRUE(made.ok()) << made.message().toStdString();
}

inline QString bundlePath()
{
    return QStringLiteral(QUILLMARK_SPOTLIGHT_BUNDLE);
}

inline std::unique_ptr<kit::MDImporter> loadImporter()
{
    QString error;
    auto importer = kit::MDImporter::load(bundlePath(), &error);
    EXPECT_TRUE(importer) << error.toStdString();
    return importer;
}

struct Imported {
    bool handled = false;
    QString title;
    QString text;
    bool operator==(const Imported&) const = default;
};

inline void PrintTo(const Imported& i, std::ostream* os)
{
    *os << (i.handled ? "TRUE" : "FALSE") << " \"" << i.title.toStdString() << "\" \"" << i.text.toStdString() << "\"";
}

inline Imported importFile(const kit::MDImporter& importer, const QString& path)
{
    kit::MDAttributes attributes;
    Imported i;
    i.handled = importer.importFile(path, attributes);
    i.title = attributes.value(QLatin1String(kit::kMDItemTitle)).toString();
    i.text = attributes.value(QLatin1String(kit::kMDItemTextContent)).toString();
    EXPECT_TRUE(attributes.contains(QLatin1String(kit::kMDItemTextContent))) << path.toStdString();
    return i;
}

struct HostRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// Runs the built host (or `program`, a link to it) with the arguments and
// the bytes on its standard input.
inline HostRun runHost(const QStringList& arguments, const QByteArray& input = {},
                       const QString& program = QStringLiteral(QUILLMARK_MDIMPORT_PATH))
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), process.exitStatus(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace spotlight
