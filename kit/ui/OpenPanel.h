// The open panel: a save panel in open mode, choosing one or several files
// or folders of the allowed types.
#pragma once

#include "kit/ui/SavePanel.h"

namespace kit {

class OpenPanel : public SavePanel {
    Q_OBJECT
public:
    explicit OpenPanel(QWidget* parent = nullptr);

    bool allowsMultipleSelection() const { return multiple_; }
    void setAllowsMultipleSelection(bool allows);
    bool canChooseFiles() const { return files_; }
    void setCanChooseFiles(bool can);
    bool canChooseDirectories() const { return directories_; }
    void setCanChooseDirectories(bool can);
    // Links are always resolved to their targets' paths by the file system.
    void setResolvesAliases(bool) {}

    // types: extensions without dots; empty for all files.
    int runModalForDirectory(const QString& directory, const QString& file, const QStringList& types);
    bool beginSheetForDirectory(const QString& directory, const QString& file, const QStringList& types,
                                QWidget* window, SheetCompletion completion);
    bool beginSheetForDirectory(const QString& directory, const QString& file, const QStringList& types,
                                Window* window, SheetCompletion completion);

public slots:
    void accept() override;
    void done(int result) override;

protected:
    bool isSavePanel() const override { return false; }

private:
    void updateMode();
    bool multiple_ = false;
    bool files_ = true;
    bool directories_ = false;
};

} // namespace kit
