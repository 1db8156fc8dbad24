/*
 * Passes the model's questions to whichever shell object holds the answer: the document
 * controller, the application object, the list controller, or a view of the main window found by
 * its tag. The methods here keep nothing between calls; each looks its target up afresh, so an
 * answer holds for the moment it was given. The two controllers and the tagged views may be
 * absent, and a call then gives null, nullopt, zero, false or an empty list, or does nothing.
 */
#include "shell/QBiAppShellServices.h"

#include "shell/QBiAppApplication.h"
#include "shell/QBiAppDocumentController.h"
#include "shell/QBiAppDocumentViewInterface.h"
#include "shell/QBiAppFocusView.h"
#include "shell/QBiAppListController.h"

kit::Window* QBiAppShellServices::applicationWindow()
{
    return QBiAppDocumentController::applicationWindow();
}

kit::WindowController* QBiAppShellServices::mainApplicationWindowController()
{
    return QBiAppDocumentController::mainApplicationWindowController();
}

std::optional<int> QBiAppShellServices::currentFunctionAsInt()
{
    // No function holder means no current function. nullopt keeps that apart from 0, which is a
    // real function code.
    if (!QBiAppApplication::functionHolder())
        return std::nullopt;
    return QBiAppApplication::currentFunctionAsInt();
}

void QBiAppShellServices::setCurrentFunction(uint32_t code)
{
    QBiAppApplication::setCurrentFunction(code);
}

std::vector<std::shared_ptr<QBiAppDocument>> QBiAppShellServices::documents()
{
    QBiAppDocumentController* controller = QBiAppDocumentController::shared();
    // Without a controller the caller gets an empty list, so it can loop over the result without a
    // test of its own.
    return controller ? controller->libraryDocuments() : std::vector<std::shared_ptr<QBiAppDocument>>();
}

kit::WindowController* QBiAppShellServices::makeWindowController(QBiAppDocument& document, const QString& nibName)
{
    QBiAppDocumentController* controller = QBiAppDocumentController::shared();
    return controller ? controller->makeWindowController(document, nibName) : nullptr;
}

int QBiAppShellServices::windowCount()
{
    QBiAppDocumentController* controller = QBiAppDocumentController::shared();
    return controller ? controller->noOfWindows() : 0;
}

void QBiAppShellServices::addWindow(kit::Window* window)
{
    if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
        controller->addWindow(window);
}

void QBiAppShellServices::removeWindow(kit::Window* window)
{
    if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
        controller->removeWindow(window);
}

void QBiAppShellServices::madeApplicationWindowController(kit::WindowController* controller)
{
    QBiAppDocumentController::madeApplicationWindowController(controller);
}

void QBiAppShellServices::saveDocumentList()
{
    // The controller's answer is dropped, so a caller does not learn here how the save went.
    if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
        (void)controller->saveDocumentList();
}

void QBiAppShellServices::failedToSaveNotify(const QString& name, const QString& reason)
{
    if (QBiAppDocumentController* controller = QBiAppDocumentController::shared())
        controller->failedToSaveNotify(name, reason);
}

std::optional<QStringList> QBiAppShellServices::nodePathToItem(const QBiAppDocument& document)
{
    // The caller has a plain reference, while pathToItem takes the shared pointer, so the list is
    // searched for the pointer to this very object. The match is by address: a copy with the same
    // contents is not found, and a design outside the list gives nullopt.
    QBiAppListController* list = QBiAppListController::listController();
    if (!list)
        return std::nullopt;
    for (const QBiAppDocumentPtr& d : list->listAllDocuments())
        if (d.get() == &document)
            return list->pathToItem(d);
    return std::nullopt;
}

void QBiAppShellServices::selectItem(const std::shared_ptr<QBiAppDocument>& document)
{
    if (QBiAppListController* list = QBiAppListController::listController())
        list->selectItem(document);
}

bool QBiAppShellServices::addDocument(const std::shared_ptr<QBiAppDocument>& document)
{
    QBiAppListController* list = QBiAppListController::listController();
    // Null is turned away before the pointer is wrapped in a QBiAppItem below.
    if (!list || !document)
        return false;
    list->addDocument(document, QString(), false, false);
    // The list itself is asked for the outcome, so true means the design is in it now, not that
    // this call put it there.
    return list->isItemInDocList(QBiAppItem(document));
}

bool QBiAppShellServices::renameItem(const std::shared_ptr<QBiAppDocument>& document, const QString& newName,
                                     bool fromScript)
{
    QBiAppListController* list = QBiAppListController::listController();
    // False covers both a missing list and a rename the list turned down.
    return list && list->renameItem(document, newName, fromScript);
}

std::shared_ptr<QBiAppDocument> QBiAppShellServices::currentDocument()
{
    QBiAppDocumentController* controller = QBiAppDocumentController::shared();
    // The controller gives a plain kit::Document pointer, so its shared pointer is looked up by
    // address among the library's designs. A current document that is not one of these gives null.
    // The loop needs no test of controller, since without one current is null already.
    const kit::Document* current = controller ? controller->currentDocument() : nullptr;
    if (!current)
        return nullptr;
    for (const QBiAppDocumentPtr& d : controller->libraryDocuments())
        if (d.get() == current)
            return d;
    return nullptr;
}

std::shared_ptr<QBiAppDocument> QBiAppShellServices::documentHostDocument()
{
    auto* host = QBShellServices::mainWindowObjectWithTag<QBiAppDocumentViewInterface>(kQBDocumentHostTag);
    return host ? host->document() : nullptr;
}

std::optional<QString> QBiAppShellServices::preferredElementType()
{
    auto* host = QBShellServices::mainWindowObjectWithTag<QBiAppDocumentViewInterface>(kQBDocumentHostTag);
    // nullopt says there is no host to ask; an empty type from a host is passed on as its answer.
    if (!host)
        return std::nullopt;
    return host->preferredElementType();
}

void QBiAppShellServices::setPreferredElementType(const QString& type)
{
    if (auto* host = QBShellServices::mainWindowObjectWithTag<QBiAppDocumentViewInterface>(kQBDocumentHostTag))
        host->setPreferredElementType(type);
}

std::optional<int> QBiAppShellServices::functionHolderViewType()
{
    // The function holder has its own tag, so this may reach another view than the document host
    // asked above, though through the same interface.
    auto* holder = QBShellServices::mainWindowObjectWithTag<QBiAppDocumentViewInterface>(kQBFunctionHolderTag);
    if (!holder)
        return std::nullopt;
    return holder->viewType();
}

void QBiAppShellServices::switchToViewType(int viewType)
{
    if (auto* holder = QBShellServices::mainWindowObjectWithTag<QBiAppDocumentViewInterface>(kQBFunctionHolderTag))
        holder->switchToViewType(viewType);
}
