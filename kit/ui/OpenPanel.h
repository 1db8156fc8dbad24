// The open panel: a save panel in open mode, choosing one or several files
// or folders of the allowed types.
//
// Folders whose extension is a registered package extension (designs and
// templates are folders on disk) are shown and chosen as files: they get a
// file's icon, a double click or Open chooses them instead of entering them,
// and they count as files, not folders, for canChooseFiles and
// canChooseDirectories. setTreatsFilePackagesAsDirectories(true) browses
// into them as ordinary folders.
#pragma once

#include "kit/ui/SavePanel.h"

#include <QStringList>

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
    bool treatsFilePackagesAsDirectories() const { return packagesAsFolders_; }
    void setTreatsFilePackagesAsDirectories(bool flag);

    // The extensions (without dots, compared without regard to case) that
    // make a folder a package, for every open panel of the process.
    static void setPackageExtensions(const QStringList& extensions);
    static QStringList packageExtensions();
    // Whether the path is a folder with a package extension.
    static bool isFilePackage(const QString& path);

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateMode();
    void watchViews();
    // Whether the path is a package this panel shows as a file.
    bool isPackageHere(const QString& path) const;
    // Chooses the packages among the selected entries; answers whether it did.
    bool choosePackages(const QStringList& selected);
    bool packagesAsFolders_ = false;
    bool multiple_ = false;
    bool files_ = true;
    bool directories_ = false;
};

} // namespace kit
