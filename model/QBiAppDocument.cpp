/*
 * Ties a design document to the window controller that shows it and passes window, saving and
 * printing requests on to the shell. The link runs both ways: windowControllers_ lists the
 * controllers, and each controller's document() points back. Attaching, detaching and destruction
 * therefore have to keep both sides in step. View lookups for the document host and the Paper
 * panel go through the first controller's window.
 */
#include "model/QBiAppDocument.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"
#include "kit/ui/WindowController.h"
#include "model/services/QBShellServices.h"
#include "model/services/WFPaperFunctionViewInterface.h"

#include <algorithm>

namespace {

const QString kApplicationName = QStringLiteral("quillmark");
const QString kBundleNameKey = QStringLiteral("CFBundleName");
const QString kInfoPlistTable = QStringLiteral("InfoPlist");
const QString kFreeingDocument = QStringLiteral("Freeing document %1\n");

// The window of the document's first controller, or none.
kit::Window* documentWindow(const std::vector<kit::WindowController*>& controllers)
{
    return controllers.empty() ? nullptr : controllers.front()->window();
}

} // namespace

QString QBiAppDocument::applicationName()
{
    return kApplicationName;
}

QString QBiAppDocument::applicationNameLocalized()
{
    const std::shared_ptr<kit::Bundle> bundle = kit::Bundle::mainBundle();
    const QString localized = bundle->localizedString(kBundleNameKey, {}, kInfoPlistTable);
    // A lookup that answers the key itself counts as a miss.
    if (localized != kBundleNameKey)
        return localized;
    return bundle->objectForInfoDictionaryKey(kBundleNameKey).toString();
}

QBiAppDocument::QBiAppDocument()
{
    setHasUndoManager(false);
}

QBiAppDocument::~QBiAppDocument()
{
    // Clears the back link just where it still names this document, so no listed controller is
    // left pointing at a destroyed one and a controller that has moved on keeps its new document.
    for (kit::WindowController* controller : windowControllers_)
        if (controller->document() == this)
            controller->setDocument(nullptr);
    // A debugging aid, kept out of stderr. The log takes whole lines; the
    // format's own line end is not repeated.
    kit::logDebug(kFreeingDocument.arg(name_).chopped(1));
}

void QBiAppDocument::setName(const QString& name)
{
    name_ = kit::Paths::canonicalName(name);
}

void QBiAppDocument::makeWindowControllers()
{
    if (kit::WindowController* controller = QBShellServices::shared().makeWindowController(*this, windowNibName()))
        addWindowController(controller);
}

void QBiAppDocument::windowControllerDidLoadNib(kit::WindowController* controller)
{
    // Linux windows have no resize indicator to hide.
    if (!controller)
        return;
    QBShellServices& shell = QBShellServices::shared();
    // Once an application window exists, a controller other than the main one stops here, before
    // it could be registered or recorded as the main one.
    if (shell.applicationWindow() && controller != shell.mainApplicationWindowController())
        return;
    if (controller->window())
        shell.addWindow(controller->window());
    shell.madeApplicationWindowController(controller);
}

bool QBiAppDocument::shouldCloseWindowController(kit::WindowController* controller)
{
    if (!controller)
        return true;
    QBShellServices& shell = QBShellServices::shared();
    kit::Window* window = controller->window();
    if (window) {
        window->endEditingFor(nullptr);
        // The closing window is still counted here, so a count of 1 means it is the last. After
        // removeWindow the same case reads 0 in the test below, which is why the save comes first.
        if (shell.windowCount() <= 1)
            shell.saveDocumentList();
        shell.removeWindow(window);
    }
    if (controller == shell.mainApplicationWindowController() || shell.windowCount() == 0)
        shell.madeApplicationWindowController(nullptr);
    return true;
}

void QBiAppDocument::addWindowController(kit::WindowController* controller)
{
    // Null or an already listed controller changes nothing, so the list holds no duplicates and
    // removal need erase just one entry.
    if (!controller
        || std::find(windowControllers_.begin(), windowControllers_.end(), controller) != windowControllers_.end())
        return;
    // A window shows one design at a time: the design it showed stops
    // naming it, so none is left naming a controller after it has gone.
    if (auto* shown = dynamic_cast<QBiAppDocument*>(controller->document()); shown && shown != this)
        shown->removeWindowController(controller);
    windowControllers_.push_back(controller);
    // Must follow the release above: the earlier document is found through controller->document(),
    // which this call overwrites.
    controller->setDocument(this);
}

void QBiAppDocument::removeWindowController(kit::WindowController* controller)
{
    auto it = std::find(windowControllers_.begin(), windowControllers_.end(), controller);
    if (it == windowControllers_.end())
        return;
    windowControllers_.erase(it);
    if (controller->document() == this)
        controller->setDocument(nullptr);
}

kit::View* QBiAppDocument::viewForDocument() const
{
    return QBShellServices::objectWithTag<kit::View>(documentWindow(windowControllers_), kQBDocumentHostTag);
}

void QBiAppDocument::printShowingPrintPanel(bool)
{
    // Outside the Paper function this call just switches and returns; printing takes another call
    // once Paper is current.
    if (!QBShellServices::currentFunctionIs(kQBPaperFunction)) {
        QBShellServices::shared().setCurrentFunction(kQBPaperFunctionCode);
        return;
    }
    // Without a window or a panel under this tag, nothing is printed.
    if (auto* panel = QBShellServices::objectWithTag<WFPaperFunctionViewInterface>(documentWindow(windowControllers_),
                                                                                    kQBPaperPanelTag))
        panel->printLabels(kit::Sender(static_cast<kit::Responder*>(this)));
}

kit::FileResult QBiAppDocument::loadDataRepresentation(const QByteArray&, const QString&)
{
    return {};
}
