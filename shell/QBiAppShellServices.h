// The shell's answers to what the design model asks (QBShellServices): the
// main window and its function through the document controller and the
// application object, the registered documents, window registration, the
// list save, and the design library through the list controller. The
// application installs one at start-up.
#pragma once

#include "model/services/QBFunctionHolderServices.h"
#include "model/services/QBShellServices.h"

class QBiAppShellServices : public QBShellServices, public QBFunctionHolderServices {
public:
    kit::Window* applicationWindow() override;
    kit::WindowController* mainApplicationWindowController() override;
    std::optional<int> currentFunctionAsInt() override;
    void setCurrentFunction(uint32_t code) override;

    std::vector<std::shared_ptr<QBiAppDocument>> documents() override;
    kit::WindowController* makeWindowController(QBiAppDocument& document, const QString& nibName) override;
    int windowCount() override;
    void addWindow(kit::Window* window) override;
    void removeWindow(kit::Window* window) override;
    void madeApplicationWindowController(kit::WindowController* controller) override;
    void saveDocumentList() override;
    void failedToSaveNotify(const QString& name, const QString& reason) override;

    std::optional<QStringList> nodePathToItem(const QBiAppDocument& document) override;
    void selectItem(const std::shared_ptr<QBiAppDocument>& document) override;
    bool renameItem(const std::shared_ptr<QBiAppDocument>& document, const QString& newName,
                    bool fromScript) override;

    // The document controller's current document, when it has a name.
    std::shared_ptr<QBiAppDocument> currentDocument() override;
    // The design the document host (view tag 101) shows.
    std::shared_ptr<QBiAppDocument> documentHostDocument() override;
    void switchFunctionHolderToViewType(int viewType) override;
    void setPreferredElementType(const QString& type) override;
};
