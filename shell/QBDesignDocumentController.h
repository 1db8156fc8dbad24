// The shared document controller for designs: the file extensions of
// designs and templates and the File commands that move them in and out of
// the application: import of designs, templates and booklets, export of the
// current label or the whole design, export of a template, saving the
// current design as a template, duplicating it, opening files the desktop
// hands over, saving, and the zoom commands of the Edit function. Failures
// end in one alert sheet on the main window.
//
// Main thread only.
#pragma once

#include "kit/ui/OpenPanel.h"
#include "kit/ui/SavePanel.h"
#include "shell/QBiAppDocumentController.h"

#include <QPointer>
#include <QString>
#include <memory>
#include "kit/graphics/Geometry.h"

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;
class QBDesignDocument;
class QBDesignTemplate;
class QBEditFunctionViewInterface;
class QBFactoryFunctionViewInterface;
class QBTemplateFunctionViewInterface;
class QBTemplateViewInterface;

class QBDesignDocumentController : public QBiAppDocumentController {
public:
    // ---- file extensions
    static QString documentExtension();           // "qmkd"
    static QString documentExtensionCompressed(); // "qmkdz"
    static QString templateExtension();           // "qmkt"
    static QString templateExtensionCompressed(); // "qmktz"
    static QString textTemplateExtension();       // "qmkx"

    // ---- failure and kind keys of the alert
    static constexpr char kImportFailed[] = "ImportFailed";
    static constexpr char kExportFailed[] = "ExportFailed";
    static constexpr char kSaveFailed[] = "SaveFailed";
    static constexpr char kDuplicateFailed[] = "DuplicateFailed";
    static constexpr char kKindDesign[] = "Design";
    static constexpr char kKindTemplate[] = "Template";
    static constexpr char kKindBooklet[] = "PDFBooklet";

    // ---- export formats by the tag of the chosen pop-up item
    struct ExportFormat {
        int tag;
        int format;      // code for the export service; 0 for the design archive
        int compression;
        int quality;
        const char* extension;
    };
    // The format of a tag; any tag outside 2 to 6 is the design archive.
    static ExportFormat exportFormatForTag(int tag);
    static constexpr double kPointsPerMillimetre = 2.8346457;

    // The shared controller when it is of this class, else none.
    static QBDesignDocumentController* sharedDesignController();

    QBDesignDocumentController();
    ~QBDesignDocumentController() override;

    // ---- main window lookups (none when absent)
    static QBTemplateFunctionViewInterface* templateFunctionView();
    static QBEditFunctionViewInterface* editFunctionView();
    static QBFactoryFunctionViewInterface* factoryFunctionView();
    static QBTemplateViewInterface* templateView();

    // The current design, or none.
    std::shared_ptr<QBDesignDocument> currentDesign() const;

    // ---- import
    void importAny(const kit::Sender& sender);
    void importAnyOpenPanelDidEnd(int returnCode, const QString& path);
    // Reads a design archive (or package) and adds it to the library,
    // selected and marked changed. Answers whether it worked.
    bool importDesignFromFile(const QString& path, const QString& duplicateName = {});
    // Reads a template archive (or package) into My Templates.
    bool importTemplateFromFile(const QString& path);
    void importBooklet(const kit::Sender& sender);
    bool importBookletFile(const QString& path);

    // ---- export
    void exportAny(const kit::Sender& sender);
    void exportDesign(const kit::Sender& sender);
    void exportDesignSavePanelDidEnd(int returnCode);
    void exportFormatDidChange();
    void exportTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate);
    void exportTemplateSavePanelDidEnd(int returnCode, const std::shared_ptr<QBDesignTemplate>& designTemplate);
    kit::SavePanel* exportSavePanel() const { return exportSavePanel_; }
    QWidget* exportAccessory() const { return exportAccessory_; }
    QComboBox* exportFormat() const { return exportFormat_; }
    QLineEdit* exportHeight() const { return exportHeight_; }
    QLineEdit* exportWidth() const { return exportWidth_; }
    QComboBox* exportPPI() const { return exportPPI_; }
    // Whether a control is in the accessory view now.
    bool isInAccessory(const QWidget* control) const;

    // ---- templates, duplicates, opening, saving
    void saveTemplate(const kit::Sender& sender);
    void duplicateDesign(const kit::Sender& sender);
    bool openFile(const QString& path) override;
    // Opens as openFile does; a file that cannot be opened gets the same
    // sheet as a failed import, whoever handed it over.
    bool openFileOrAlert(const QString& path);
    // The Open command: an open panel for designs and templates whose
    // choice goes to openFile.
    void openDocument(const kit::Sender& sender);
    void saveDocument(const kit::Sender& sender);
    // Saves the list, then erases the templates removed from their
    // categories.
    std::vector<QBiAppDocumentPtr> saveDocumentList() override;
    void failedToSaveNotify(const QString& name, const QString& reason) override;
    // The failure alert: the title "ErrorAlertTitle" and the failure text
    // made with the kind and the file name.
    void importExportFailure(const QString& failureKey, const QString& kindKey, const QString& fileName,
                             const QString& reason = {});
    // The text of the alert (for tests).
    static QString failureMessage(const QString& failureKey, const QString& kindKey, const QString& fileName);

    // ---- zoom (the Edit panel)
    void zoomIn(const kit::Sender& sender);
    void zoomOut(const kit::Sender& sender);
    void fitInWindow(const kit::Sender& sender);

    bool validateMenuItem(kit::ValidatedItem& item) override;

    // Tests: the path the next open or save panel answers instead of
    // running (empty: the panel runs).
    static void setPanelAnswerForTesting(std::optional<QString> path);

private:
    void buildExportAccessory();
    void setExportSizeFields();
    std::optional<kit::Size> currentLabelSize() const;
    void showControls(std::initializer_list<QWidget*> controls, bool show);
    void showTemplatesPanel();
    QString displayNameOfCurrentDesign() const;
    // The completion of an export written behind: a failure is told as an
    // export failure of `fileName`.
    static std::function<void(const kit::FileResult&)> exportFailureReporter(const QString& fileName,
                                                                             const QString& kindKey);

    QPointer<QWidget> exportAccessory_;
    QComboBox* exportFormat_ = nullptr;
    QLineEdit* exportHeight_ = nullptr;
    QLineEdit* exportWidth_ = nullptr;
    QComboBox* exportPPI_ = nullptr;
    QLabel* exportHeightLabel_ = nullptr;
    QLabel* exportWidthLabel_ = nullptr;
    QLabel* exportPPILabel_ = nullptr;
    QPointer<kit::SavePanel> exportSavePanel_;
    // What the last export of this run chose, offered again by the next.
    struct LastExport {
        int tag = 1;
        QString width, height, ppi;
        std::optional<kit::Size> labelSize;
    } lastExport_;
    QPointer<kit::OpenPanel> importPanel_;
    QPointer<kit::SavePanel> exportTemplatePanel_;
};
