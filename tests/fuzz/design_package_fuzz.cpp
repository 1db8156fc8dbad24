// Feeds arbitrary design packages to the design reader: data.xml, then side
// files, each introduced by the bytes "\0\0FILE" and its name up to a line
// feed. What reads is drawn small, written, read again and written again,
// and the two writes must be equal: a save keeps what it read.
#include "FuzzApplication.h"
#include "FuzzInput.h"
#include "kit/foundation/FileWrapper.h"
#include "kit/foundation/Log.h"
#include "kit/graphics/Geometry.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignDrawing.h"
#include "model/QBImageItem.h"

#include <cstdint>
#include <cstdlib>
#include <map>

namespace {

// The default argument takes the line of the caller. It is handed on explicitly, since
// fuzz::check() would otherwise report the line of this wrapper.
void check(bool condition, int line = __builtin_LINE())
{
    fuzz::check(condition, "DESIGN_FUZZ_VERBOSE", line);
}

// Flattens a written package into names and bytes, so that two packages can be compared with ==. A
// missing child or a nested folder aborts, as a design is written as plain files only.
std::map<QString, QByteArray> contents(const kit::FileWrapper& wrapper)
{
    std::map<QString, QByteArray> out;
    for (const auto& [name, child] : wrapper.fileWrappers()) {
        check(child && child->isRegularFile());
        out[name] = child->regularFileContents();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // This comes first, because reading and drawing a design need the application and its fonts.
    fuzz::startGuiApplication(argc, argv);
    kit::setLogSink([](const QString&) {});
    QBImageItem::registerItemClass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kit::FileWrapper::Children children;
    // The files arrive in a map, so when a name occurs twice in the input the later bytes have
    // already replaced the earlier ones.
    for (const auto& [name, fileBytes] : fuzz::packageFiles(bytes))
        children[name] = kit::FileWrapper::regularFile(fileBytes);
    const std::shared_ptr<kit::FileWrapper> package = kit::FileWrapper::directory(children);
    const QString type = QBDesignDocument::kDesignDocumentType;

    auto doc = std::make_shared<QBDesignDocument>();
    if (!doc->readFromFileWrapper(*package, type)) {
        // Refusing the input is fine, but the document must then also say that its package was
        // unreadable.
        check(doc->packageUnreadable());
        return 0;
    }
    // Whatever was read must have at least one element and a current one, which the drawing below
    // is given.
    check(!doc->enumerateDesignElements().empty() && doc->currentDesignElement());
    (void)doc->bestImageRepresentationForSize(kit::Size(24, 24), kQBDesignDocumentDraftImage,
                                              doc->currentDesignElement(), nullptr);

    kit::FileResult error;
    const std::shared_ptr<kit::FileWrapper> first = doc->fileWrapperRepresentation(type, &error);
    check(first != nullptr);
    auto again = std::make_shared<QBDesignDocument>();
    // The first input may be refused, but what the document wrote itself must always be readable.
    check(again->readFromFileWrapper(*first, type).ok());
    const std::shared_ptr<kit::FileWrapper> second = again->fileWrapperRepresentation(type, &error);
    check(second != nullptr);
    // The two writes are compared with each other and not with the input. Arbitrary input may hold
    // things that reading drops or puts in another form, but after one write the content must stay
    // the same.
    const auto a = contents(*first), b = contents(*second);
    // Both packages are printed before the check aborts, each file cut to 3000 bytes.
    if (a != b && qEnvironmentVariableIsSet("DESIGN_FUZZ_VERBOSE")) {
        for (const auto& [name, bytes] : a)
            qWarning("first %s:\n%s", qPrintable(name), bytes.left(3000).constData());
        for (const auto& [name, bytes] : b)
            qWarning("second %s:\n%s", qPrintable(name), bytes.left(3000).constData());
    }
    check(a == b);
    return 0;
}
