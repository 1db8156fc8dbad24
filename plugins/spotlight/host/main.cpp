// quillmark-mdimport: loads the desktop-search importer bundle as a metadata
// server does and prints what it reads of one design. Needs no display.
//
//   quillmark-mdimport FILE            the title, then the text
//   quillmark-mdimport --kfilemetadata KDE's external-extractor exchange: a
//                                      JSON request on stdin, a JSON answer
//                                      on stdout (also when started as
//                                      quillmark-kfm)
//   quillmark-mdimport --recoll FILE   an HTML page for Recoll's indexer
#include "kit/foundation/MDImporter.h"
#include "kit/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <exception>
#include <functional>

namespace {

constexpr char kBundleName[] = "QuillmarkSpotlight.bundle";
constexpr char kKdeName[] = "quillmark-kfm";
constexpr char kKdeOption[] = "--kfilemetadata";
constexpr char kRecollOption[] = "--recoll";
// A request names one file; anything longer is no request of KDE's.
constexpr qint64 kMaxRequestBytes = 64 * 1024;
const QString kDataFile = QStringLiteral("data.xml");
const QStringList kPackageExtensions = {QStringLiteral("qmkd"), QStringLiteral("qmkt")};

struct Imported {
    QString title;
    QString text;
};

void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int usage()
{
    write(stderr, QStringLiteral("usage: quillmark-mdimport FILE\n"
                                 "       quillmark-mdimport --recoll FILE\n"
                                 "       quillmark-mdimport --kfilemetadata < request.json\n"));
    return 2;
}

std::unique_ptr<kit::MDImporter> loadImporter(QString* error)
{
    return kit::MDImporter::load(QDir(kit::Paths::builtInPlugInsFolder()).filePath(QLatin1String(kBundleName)), error);
}

Imported import(const kit::MDImporter& importer, const QString& path)
{
    kit::MDAttributes attributes;
    importer.importFile(path, attributes);
    return {attributes.value(QLatin1String(kit::kMDItemTitle)).toString(),
            attributes.value(QLatin1String(kit::kMDItemTextContent)).toString()};
}

// Imports the file and prints what `format` makes of it; 1, with a message,
// when the importer does not load.
int printImported(const QString& path, const std::function<QString(const Imported&)>& format)
{
    QString error;
    const std::unique_ptr<kit::MDImporter> importer = loadImporter(&error);
    if (!importer) {
        write(stderr, error + QLatin1Char('\n'));
        return 1;
    }
    write(stdout, format(import(*importer, path)));
    return 0;
}

QString plainText(const Imported& result)
{
    QString out = result.title + QLatin1Char('\n') + result.text;
    if (!result.text.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    return out;
}

QString escapeHtml(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// Recoll hands over a package's data.xml as a file of its own; the design is
// the package around it.
QString designForRecoll(const QString& path)
{
    const QFileInfo file(path);
    if (file.fileName() != kDataFile)
        return path;
    const QFileInfo package(file.absolutePath());
    if (package.isDir() && kPackageExtensions.contains(package.suffix(), Qt::CaseInsensitive))
        return package.absoluteFilePath();
    return path;
}

QString recollPage(const Imported& result)
{
    return QStringLiteral("<html><head>\n"
                          "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=UTF-8\">\n"
                          "<title>%1</title>\n"
                          "</head><body><pre>%2</pre></body></html>\n")
        .arg(escapeHtml(result.title), escapeHtml(result.text));
}

QByteArray kdeAnswer(const QString& status, const QString& error, const QJsonObject& properties)
{
    QJsonObject answer;
    answer.insert(QStringLiteral("status"), status);
    answer.insert(QStringLiteral("error"), error);
    answer.insert(QStringLiteral("properties"), properties);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray kdeExchange()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return kdeAnswer(QStringLiteral("Failed"), QStringLiteral("Cannot read the request"), {});
    const QByteArray request = in.read(kMaxRequestBytes + 1);
    if (request.size() > kMaxRequestBytes)
        return kdeAnswer(QStringLiteral("Failed"), QStringLiteral("The request is too long"), {});
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request, &parseError);
    const QString path = document.object().value(QStringLiteral("path")).toString();
    if (!document.isObject() || path.isEmpty())
        return kdeAnswer(QStringLiteral("Failed"), QStringLiteral("The request names no file"), {});
    QString error;
    const std::unique_ptr<kit::MDImporter> importer = loadImporter(&error);
    if (!importer)
        return kdeAnswer(QStringLiteral("Failed"), error, {});
    const Imported result = import(*importer, path);
    QJsonObject properties;
    properties.insert(QStringLiteral("title"), result.title);
    properties.insert(QStringLiteral("text"), result.text);
    properties.insert(QStringLiteral("typeInfo"), QStringLiteral("Document"));
    return kdeAnswer(QStringLiteral("OK"), QString(), properties);
}

// KDE learns of nothing but a crash, so every failure becomes an answer and
// the exit status is always 0.
int kdeMode()
{
    QByteArray answer;
    try {
        answer = kdeExchange();
    } catch (const std::exception& e) {
        answer = kdeAnswer(QStringLiteral("Failed"), QString::fromLocal8Bit(e.what()), {});
    }
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool kde = QFileInfo(QFile::decodeName(argv[0])).fileName() == QLatin1String(kKdeName)
                     || (args.size() == 2 && args.at(1) == QLatin1String(kKdeOption));
    if (kde)
        return kdeMode();
    if (args.size() == 3 && args.at(1) == QLatin1String(kRecollOption))
        return printImported(designForRecoll(args.at(2)), recollPage);
    if (args.size() == 2 && !args.at(1).startsWith(QLatin1String("--")))
        return printImported(args.at(1), plainText);
    return usage();
}
