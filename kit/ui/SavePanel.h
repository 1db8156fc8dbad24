// The save panel: a Qt file dialog (Qt's own, not the desktop's, so that it
// behaves the same everywhere and tests can drive it) with a required
// extension, allowed types, a starting folder and name, and an accessory
// widget below the file list. It runs modal or as a sheet and answers
// NSOKButton (1) or NSCancelButton (0).
//
// The required extension is appended to a chosen name that lacks it before
// the dialog checks for an existing file, so the overwrite question is asked
// about the file that will really be written.
#pragma once

#include "kit/ui/Sheet.h"

#include <QFileDialog>
#include <QPointer>

namespace kit {

class Window;

class SavePanel : public QFileDialog {
    Q_OBJECT
public:
    explicit SavePanel(QWidget* parent = nullptr);
    ~SavePanel() override;

    // Without a dot; "" for none.
    QString requiredFileType() const { return requiredType_; }
    void setRequiredFileType(const QString& extension);
    // Extensions (without dots) offered in the type filter; empty for all files.
    QStringList allowedFileTypes() const { return allowedTypes_; }
    void setAllowedFileTypes(const QStringList& extensions);
    // Whether a name with another extension is kept as typed (true) or gets
    // the required extension appended (false, the default).
    bool allowsOtherFileTypes() const { return allowsOther_; }
    void setAllowsOtherFileTypes(bool allows) { allowsOther_ = allows; }
    bool canSelectHiddenExtension() const { return canHideExtension_; }
    void setCanSelectHiddenExtension(bool can) { canHideExtension_ = can; }
    bool isExtensionHidden() const { return extensionHidden_; }
    void setExtensionHidden(bool hidden) { extensionHidden_ = hidden; }

    void setTitle(const QString& title) { setWindowTitle(title); }
    void setPrompt(const QString& prompt);
    void setMessage(const QString& message);

    // The accessory stays its caller's: replacing it, or destroying the
    // panel, hands it back unparented.
    QWidget* accessoryView() const { return accessory_; }
    void setAccessoryView(QWidget* view);

    void setDirectoryPath(const QString& path);
    QString directoryPath() const;
    void setNameFieldStringValue(const QString& name);
    QString nameFieldStringValue() const;

    // The chosen file (after OK), with the required extension.
    QString filename() const;
    QStringList filenames() const;

    int runModal();
    int runModalForDirectory(const QString& directory, const QString& file);
    bool beginSheet(QWidget* window, SheetCompletion completion);
    bool beginSheet(Window* window, SheetCompletion completion);
    bool beginSheetForDirectory(const QString& directory, const QString& file, QWidget* window,
                                SheetCompletion completion);
    bool beginSheetForDirectory(const QString& directory, const QString& file, Window* window,
                                SheetCompletion completion);

    // The name a chosen path becomes under the extension rules.
    static QString pathWithRequiredExtension(const QString& path, const QString& requiredType,
                                             bool allowsOtherTypes);

public slots:
    void accept() override;
    void done(int result) override;

protected:
    void updateFilters();
    virtual bool isSavePanel() const { return true; }

    QString requiredType_;
    QStringList allowedTypes_;
    bool allowsOther_ = false;
    bool canHideExtension_ = true;
    bool extensionHidden_ = false;
    QPointer<QWidget> accessory_;
    QStringList chosen_;
};

} // namespace kit
