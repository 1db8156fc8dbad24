/*
 * Carries out the commands on designs and templates: import, export, save, duplicate, open and
 * zoom, and decides when their menu items are enabled. A command typically takes currentDesign(),
 * gets a path from a panel or from the test answer, and passes the file work to the model or the
 * write queue. Queued writes end later, so their completions hold no pointer to this controller;
 * they look up the one alive by then and report a failure through importExportFailure. Paths
 * handed in from outside go through openFile, which either selects what the library already holds
 * or imports the file.
 */
#include "shell/QBDesignDocumentController.h"

#include "browsers/QBFactoryFunctionViewInterface.h"
#include "model/services/QBTemplateFunctionViewInterface.h"
#include "model/services/QBTemplateViewInterface.h"
#include "model/services/QBEditFunctionViewInterface.h"
#include "common/QBLocalizedString.h"
#include "model/services/QBBookletImportControllerInterface.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Paths.h"
#include "kit/foundation/UndoManager.h"
#include "kit/foundation/UserAccount.h"
#include "kit/foundation/WriteQueue.h"
#include "kit/graphics/ImageRep.h"
#include "kit/ui/Alert.h"
#include "kit/ui/OpenPanel.h"
#include "kit/ui/SavePanel.h"
#include "kit/ui/Window.h"
#include "model/QBDesignDocument.h"
#include "model/QBDesignTemplate.h"
#include "model/services/QBShellServices.h"
#include "model/QBTemplateCategory.h"
#include "model/services/WFExportControllerInterface.h"
#include "controls/JNSendReceiveCommon.h"
#include "shell/QBiAppApplication.h"
#include "shell/QBiAppDocumentViewInterface.h"
#include "shell/QBiAppListController.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStandardItemModel>

#include <cstring>

namespace {

// The controller a write's completion reports to: the one alive when the
// write ends, not the one that queued it.
QBDesignDocumentController* liveController()
{
    // The cast gives null both when no shared controller exists and when it is of another class,
    // so each completion has to test the result before it reports anything.
    return dynamic_cast<QBDesignDocumentController*>(QBiAppDocumentController::shared());
}

// The system's own reason for a failed write (a full disk, no permission),
// not the paths of the temporary files it happened in.
QString reasonOf(const kit::FileResult& result)
{
    // An error code of 0 gives an empty string, and importExportFailure then leaves the second
    // paragraph out of its message.
    return result.errorCode() ? QString::fromLocal8Bit(std::strerror(result.errorCode())) : QString();
}

constexpr char kErrorAlertTitle[] = "ErrorAlertTitle";
constexpr char kCopyFormat[] = "DesignNameCopyFormat";
constexpr char kTemplateModeKey[] = "Template mode";
constexpr char kFactoryKey[] = "Factory";
// Compared with real paths below the library folder in openFile, so it is used as it stands and
// never localized, unlike the string keys above it.
constexpr char kMyFoldersPrefix[] = "My Folders/";
constexpr char kCopyDesignName[] = "copydesign.XXXX";
constexpr char kDefaultPPI[] = "300";
// exportFormatForTag treats every tag outside 2 to 7 as the archive, and this is the one the
// format list uses for it.
constexpr int kArchiveTag = 1;

// While this holds a value, the commands take it as the chosen path in place of the panel's file
// name. An empty string is a value too: importAny then ends as if cancelled. Only nullopt brings
// the real panels back.
std::optional<QString> gPanelAnswer;

QString copyName(const QString& name)
{
    // Puts the name where the localized format has "%@": with a format of "%@ copy", "Birthday"
    // would become "Birthday copy".
    return QBLocalizedString(QString::fromLatin1(kCopyFormat)).replace(QLatin1String("%@"), name);
}

// Two names count as equal when they match as written or after both went through canonicalName, so
// a file name stored in another form still matches a localized name.
bool equalsEitherForm(const QString& a, const QString& b)
{
    return a == b || kit::Paths::canonicalName(a) == kit::Paths::canonicalName(b);
}

bool hasExtension(const QString& path, std::initializer_list<QString> extensions)
{
    // suffix() is what follows the last dot, and it is compared whole and without regard to case:
    // "Card.v2.QMKD" matches "qmkd", while "Card.qmkdz" does not.
    const QString suffix = QFileInfo(path).suffix();
    for (const QString& e : extensions)
        if (suffix.compare(e, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A design or template read from an archive or, when the path is a folder,
// from its package: the import panel offers both.
std::shared_ptr<QBDesignTemplate> readTemplateOrDesign(const QString& path, bool templateRequired)
{
    // The kind is told by what lies on the disk and not by the extension, which is why
    // duplicateDesign can read back a temporary file that has no design extension. A path that
    // does not exist is no folder and so is tried as an archive.
    const bool package = QFileInfo(path).isDir();
    return QBDesignTemplate::templateWithFile(path, !package, templateRequired, false, nullptr);
}

// My Templates, made when the Templates browser has not made the category
// list yet (imports and Save as Template work without it).
std::shared_ptr<QBTemplateCategory> myTemplatesCategory()
{
    if (auto mine = QBTemplateCategory::myTemplates())
        return mine;
    // Callers still test the result for null before they save into it.
    return QBTemplateCategory::categoryNo(0, 0, QBLocalizedString(QStringLiteral("Category0")), kQBMyTemplatesCategory);
}

QString lastComponent(const QString& name)
{
    return name.section(QLatin1Char('/'), -1);
}

} // namespace

// ---- extensions

QString QBDesignDocumentController::documentExtension() { return QStringLiteral("qmkd"); }
// The forms ending in "z" are the single-file archives that the export panels ask for; the plain
// forms are the folders registered as packages in the constructor. Import and open accept both.
QString QBDesignDocumentController::documentExtensionCompressed() { return QStringLiteral("qmkdz"); }
QString QBDesignDocumentController::templateExtension() { return QStringLiteral("qmkt"); }
QString QBDesignDocumentController::templateExtensionCompressed() { return QStringLiteral("qmktz"); }
QString QBDesignDocumentController::textTemplateExtension() { return QStringLiteral("qmkx"); }

// Maps a tag of the format list to the export service's format, compression, quality and file
// extension. A format of 0 marks the design archive, which exportDesignSavePanelDidEnd writes
// without the export service. Tag 5, for example, gives JPEG with quality 95 and "jpg", while tag
// 1 falls to the default and gives "qmkdz".
QBDesignDocumentController::ExportFormat QBDesignDocumentController::exportFormatForTag(int tag)
{
    switch (tag) {
    case 2:
        return {2, WFExportControllerInterface::kExportPDF, 0, 0, "pdf"};
    case 3:
        return {3, WFExportControllerInterface::kExportTIFF, 1, 0, "tif"};
    case 4:
        return {4, WFExportControllerInterface::kExportTIFF, 5, 100, "tif"};
    case 5:
        return {5, WFExportControllerInterface::kExportJPEG, 1, 95, "jpg"};
    case 6:
        return {6, WFExportControllerInterface::kExportJPEG, 1, 75, "jpg"};
    case 7:
        return {7, WFExportControllerInterface::kExportBMP, 0, 0, "bmp"};
    default:
        return {tag, 0, 0, 0, "qmkdz"};
    }
}

QBDesignDocumentController* QBDesignDocumentController::sharedDesignController()
{
    return dynamic_cast<QBDesignDocumentController*>(shared());
}

QBDesignDocumentController::QBDesignDocumentController()
{
    // Designs and templates are folders that the open panel shows as files.
    kit::OpenPanel::setPackageExtensions({documentExtension(), templateExtension()});

    // The strings are the action names that menu items carry. validateMenuItem compares several of
    // them again, so a renamed action has to be changed in both places or its item falls through
    // to the base class's validation.
    registerAction(QStringLiteral("importAny:"), &QBDesignDocumentController::importAny);
    registerAction(QStringLiteral("importBooklet:"), &QBDesignDocumentController::importBooklet);
    registerAction(QStringLiteral("exportAny:"), &QBDesignDocumentController::exportAny);
    registerAction(QStringLiteral("exportDesign:"), &QBDesignDocumentController::exportDesign);
    registerAction(QStringLiteral("saveTemplate:"), &QBDesignDocumentController::saveTemplate);
    registerAction(QStringLiteral("duplicateDesign:"), &QBDesignDocumentController::duplicateDesign);
    registerAction(QStringLiteral("openDocument:"), &QBDesignDocumentController::openDocument);
    registerAction(QStringLiteral("saveDocument:"), &QBDesignDocumentController::saveDocument);
    registerAction(QStringLiteral("zoomIn:"), &QBDesignDocumentController::zoomIn);
    registerAction(QStringLiteral("zoomOut:"), &QBDesignDocumentController::zoomOut);
    registerAction(QStringLiteral("fitInWindow:"), &QBDesignDocumentController::fitInWindow);
}

QBDesignDocumentController::~QBDesignDocumentController()
{
    // The panels and the accessory are made on first use, so some may still be null, which delete
    // accepts. The accessory goes last: should a panel have taken it along, the guarded pointer is
    // null by then and nothing is deleted twice.
    delete exportSavePanel_.data();
    delete importPanel_.data();
    delete exportAccessory_.data();
}

void QBDesignDocumentController::setPanelAnswerForTesting(std::optional<QString> path)
{
    gPanelAnswer = std::move(path);
}

// ---- lookups

QBTemplateFunctionViewInterface* QBDesignDocumentController::templateFunctionView()
{
    return QBTemplateFunctionViewInterface::templateFunctionView();
}

QBEditFunctionViewInterface* QBDesignDocumentController::editFunctionView()
{
    return QBShellServices::mainWindowObjectWithTag<QBEditFunctionViewInterface>(kQBEditPanelTag);
}

QBFactoryFunctionViewInterface* QBDesignDocumentController::factoryFunctionView()
{
    return QBFactoryFunctionViewInterface::factoryFunctionView();
}

QBTemplateViewInterface* QBDesignDocumentController::templateView()
{
    return QBTemplateViewInterface::templateView();
}

std::shared_ptr<QBDesignDocument> QBDesignDocumentController::currentDesign() const
{
    // The design the main window shows, also while another window (the
    // preferences, a panel) is the active one.
    kit::Document* current = documentForWindow(applicationWindow());
    // A document without a display name counts as no design. The result is also null when the
    // window's document is not a QBDesignDocument, so the commands begin by testing it.
    if (!current || current->displayName().isEmpty())
        return nullptr;
    return std::dynamic_pointer_cast<QBDesignDocument>(documentFor(current));
}

QString QBDesignDocumentController::displayNameOfCurrentDesign() const
{
    auto design = currentDesign();
    return design ? design->displayName() : QString();
}

// ---- alerts

QString QBDesignDocumentController::failureMessage(const QString& failureKey, const QString& kindKey,
                                                   const QString& fileName)
{
    // The two-argument arg() fills %1 and %2 in one pass. A file name that itself contains "%1",
    // such as "50%1.qmkd", is therefore inserted as it is and not substituted again.
    return QBLocalizedString(failureKey).arg(QBLocalizedString(kindKey), fileName);
}

void QBDesignDocumentController::importExportFailure(const QString& failureKey, const QString& kindKey,
                                                     const QString& fileName, const QString& reason)
{
    // The system's reason, when there is one, follows on a line of its own.
    QString message = failureMessage(failureKey, kindKey, fileName);
    if (!reason.isEmpty())
        message += QStringLiteral("\n\n") + reason;
    kit::Window* window = applicationWindow();
    // The message goes to the log when there is no main window or the sheet cannot begin, so a
    // failure leaves a trace even without a window to show it on.
    if (!window || !kit::beginAlertSheet(QBLocalizedString(QString::fromLatin1(kErrorAlertTitle)), {}, {}, {}, window,
                                         {}, message))
        kit::log(message);
}

void QBDesignDocumentController::failedToSaveNotify(const QString& name, const QString& reason)
{
    // The base class handles the failure first; the sheet with the name and the system's reason
    // comes on top of that.
    QBiAppDocumentController::failedToSaveNotify(name, reason);
    importExportFailure(QString::fromLatin1(kSaveFailed), QString::fromLatin1(kKindDesign), name, reason);
}

// ---- import

void QBDesignDocumentController::importAny(const kit::Sender&)
{
    const QStringList types{documentExtension(), documentExtensionCompressed(), templateExtension(),
                            templateExtensionCompressed()};
    // The test answer goes through the same completion as a confirmed panel, so the choice by
    // extension and the failure alerts behave alike in both cases.
    if (gPanelAnswer) {
        importAnyOpenPanelDidEnd(kit::NSOKButton, *gPanelAnswer);
        return;
    }
    if (!importPanel_)
        importPanel_ = new kit::OpenPanel;
    importPanel_->setAllowsMultipleSelection(false);
    importPanel_->setCanChooseDirectories(false);
    importPanel_->setCanChooseFiles(true);
    // The completion holds a guarded pointer, because the panel may have been deleted by the time
    // the sheet ends; the path is then empty and the import is dropped.
    QPointer<kit::OpenPanel> panel = importPanel_;
    const bool begun = importPanel_->beginSheetForDirectory(kit::Paths::homeFolder(), QString(), types,
                                                            applicationWindow(), [this, panel](int code) {
                                                                importAnyOpenPanelDidEnd(
                                                                    code, panel ? panel->filename() : QString());
                                                            });
    // Without a window to carry the sheet, the same panel runs modally. Either way
    // importAnyOpenPanelDidEnd gets the result, and a cancelled modal panel simply ends here.
    if (!begun && importPanel_->runModalForDirectory(kit::Paths::homeFolder(), QString(), types) == kit::NSOKButton)
        importAnyOpenPanelDidEnd(kit::NSOKButton, importPanel_->filename());
}

void QBDesignDocumentController::importAnyOpenPanelDidEnd(int returnCode, const QString& path)
{
    // Cancelling is not a failure and shows no alert. A path with an extension other than the four
    // known ones is passed over without a message as well.
    if (returnCode != kit::NSOKButton || path.isEmpty())
        return;
    if (hasExtension(path, {documentExtension(), documentExtensionCompressed()})) {
        if (!importDesignFromFile(path))
            importExportFailure(QString::fromLatin1(kImportFailed), QString::fromLatin1(kKindDesign),
                                QFileInfo(path).fileName());
    } else if (hasExtension(path, {templateExtension(), templateExtensionCompressed()})) {
        // False means that the template could not be read or its save was not accepted. A write
        // that fails later is reported by the completion in importTemplateFromFile, not here.
        if (!importTemplateFromFile(path))
            importExportFailure(QString::fromLatin1(kImportFailed), QString::fromLatin1(kKindTemplate),
                                QFileInfo(path).fileName());
    }
}

// Reads the file, makes a design from it and adds that to the list under a name settled here.
// duplicateName is given only by duplicateDesign: the new name is then built from it, and the
// file's own name, that of a temporary file, is ignored. False means nothing was added.
bool QBDesignDocumentController::importDesignFromFile(const QString& path, const QString& duplicateName)
{
    auto read = readTemplateOrDesign(path, false);
    std::shared_ptr<QBDesignDocument> design = read ? read->instantiateDesign() : nullptr;
    if (!design)
        return false;
    // Only the last extension is removed, so "Card.v2.qmkdz" is listed as "Card.v2".
    QString name = QFileInfo(path).completeBaseName();
    if (!duplicateName.isEmpty()) {
        name = copyName(duplicateName);
    } else if (equalsEitherForm(name, QBLocalizedString(QString::fromLatin1(kTemplateModeKey)))
               || equalsEitherForm(name, QBLocalizedString(QString::fromLatin1(kFactoryKey)))) {
        // Never the name of one of the two pseudo-documents.
        name = copyName(name);
    }
    listController().addDocument(design, name, true, false);
    addDocument(design);
    // The new design counts as changed from the start, so Save is enabled for it although nobody
    // has edited it yet.
    design->updateChangeCount(kit::Document::ChangeDone);
    return true;
}

void QBDesignDocumentController::showTemplatesPanel()
{
    // Switches the function only when the Templates panel does not exist yet. Callers must still
    // test templateFunctionView() afterwards, since the switch does not promise a panel.
    if (!templateFunctionView())
        QBiAppApplication::setCurrentFunction(kQBTemplatesFunctionCode);
}

// A true result means that the template was read and its write accepted, not that it is on the
// disk. The caller reports a false result, and the completion reports a write that fails
// afterwards, so neither failure goes unsaid.
bool QBDesignDocumentController::importTemplateFromFile(const QString& path)
{
    auto designTemplate = readTemplateOrDesign(path, true);
    if (!designTemplate)
        return false;
    auto myTemplates = myTemplatesCategory();
    const QString fileName = QFileInfo(path).fileName();
    // Shown once it is on the disk; a write that fails then is told as a
    // failed import.
    return myTemplates
           && myTemplates->saveDesignTemplate(designTemplate, [myTemplates, fileName](const kit::FileResult& result) {
                  QBDesignDocumentController* controller = liveController();
                  if (!controller)
                      return;
                  if (!result) {
                      controller->importExportFailure(QString::fromLatin1(kImportFailed),
                                                      QString::fromLatin1(kKindTemplate), fileName, reasonOf(result));
                      return;
                  }
                  // The panel is brought up first, because templateFunctionView() can be null
                  // until then and the category's new content would have nowhere to show.
                  controller->showTemplatesPanel();
                  if (auto* panel = controller->templateFunctionView())
                      panel->augmentedCategory(myTemplates);
                  // After a successful import the undo stack is emptied, so earlier steps can no
                  // longer be undone.
                  if (kit::UndoManager* undo = controller->undoManager())
                      undo->removeAllActions();
              });
}

void QBDesignDocumentController::importBooklet(const kit::Sender&)
{
    if (gPanelAnswer) {
        importBookletFile(*gPanelAnswer);
        return;
    }
    // The panel can live on the stack because it runs modally: it is finished with before the
    // function returns. importAny keeps its panel in a member since a sheet outlasts the call.
    kit::OpenPanel panel;
    panel.setAllowsMultipleSelection(false);
    panel.setCanChooseDirectories(false);
    if (panel.runModalForDirectory(kit::Paths::homeFolder(), QString(), {QStringLiteral("pdf")}) == kit::NSOKButton)
        importBookletFile(panel.filename());
}

bool QBDesignDocumentController::importBookletFile(const QString& path)
{
    QFile file(path);
    std::shared_ptr<kit::ImageRep> pdf;
    if (file.open(QIODevice::ReadOnly))
        pdf = kit::ImageRep::imageRepWithData(file.readAll());
    // A file that could not be opened leaves pdf null and ends here too, together with images that
    // are not PDF and pages without an area. The import page thus receives only a PDF of positive
    // width and height.
    if (!pdf || !pdf->isPDF() || pdf->size().width <= 0 || pdf->size().height <= 0) {
        importExportFailure(QString::fromLatin1(kImportFailed), QString::fromLatin1(kKindBooklet), path);
        return false;
    }
    QBBookletImportControllerInterface::openImportBookletPageForWindow(applicationWindow(), currentDesign(), pdf);
    return true;
}

// ---- export

void QBDesignDocumentController::exportAny(const kit::Sender& sender)
{
    exportDesign(sender);
}

void QBDesignDocumentController::buildExportAccessory()
{
    // Built once and reused by later exports. All controls are children of the accessory, so
    // deleting it in the destructor removes them with it.
    if (exportAccessory_)
        return;
    auto* accessory = new QWidget;
    exportAccessory_ = accessory;
    auto* grid = new QGridLayout(accessory);
    exportFormat_ = new QComboBox(accessory);
    // An item model of its own lets exportDesign disable single formats, and the tag stored under
    // Qt::UserRole identifies a format regardless of its row.
    auto* model = new QStandardItemModel(exportFormat_);
    auto add = [&](const char* titleKey, int tag) {
        auto* item = new QStandardItem(QBLocalizedString(QString::fromLatin1(titleKey)));
        item->setData(tag, Qt::UserRole);
        model->appendRow(item);
    };
    // The archive has to stay in row 0: exportDesign disables rows from 1 on when there is no
    // export service, and falls back to row 0 when the remembered format cannot be used.
    add("ExportFormatDesign", kArchiveTag);
    add("ExportFormatPDF", 2);
    add("ExportFormatTIFF", 3);
    add("ExportFormatTIFFLZW", 4);
    add("ExportFormatJPEGHigh", 5);
    add("ExportFormatJPEGMedium", 6);
    add("ExportFormatBMP", 7);
    exportFormat_->setModel(model);
    exportHeightLabel_ = new QLabel(QBLocalizedString(QStringLiteral("ExportHeight")), accessory);
    exportHeight_ = new QLineEdit(accessory);
    exportWidthLabel_ = new QLabel(QBLocalizedString(QStringLiteral("ExportWidth")), accessory);
    exportWidth_ = new QLineEdit(accessory);
    exportPPILabel_ = new QLabel(QBLocalizedString(QStringLiteral("ExportPPI")), accessory);
    exportPPI_ = new QComboBox(accessory);
    exportPPI_->setEditable(true);
    exportPPI_->addItems({QStringLiteral("72"), QStringLiteral("150"), QStringLiteral("300"), QStringLiteral("600")});
    grid->addWidget(new QLabel(QBLocalizedString(QStringLiteral("ExportFormat")), accessory), 0, 0);
    grid->addWidget(exportFormat_, 0, 1, 1, 3);
    grid->addWidget(exportWidthLabel_, 1, 0);
    grid->addWidget(exportWidth_, 1, 1);
    grid->addWidget(exportHeightLabel_, 1, 2);
    grid->addWidget(exportHeight_, 1, 3);
    grid->addWidget(exportPPILabel_, 2, 0);
    grid->addWidget(exportPPI_, 2, 1);
    // A format without a size hides its fields but keeps their room, so that
    // nothing of the sheet (the file name field above all) moves with the
    // choice.
    for (QWidget* w : std::initializer_list<QWidget*>{exportHeightLabel_, exportHeight_, exportWidthLabel_,
                                                      exportWidth_, exportPPILabel_, exportPPI_}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    // Connected after the list is filled, so building it does not call back into a half-made
    // accessory. With the accessory as context, the connection ends when the accessory is deleted.
    QObject::connect(exportFormat_, &QComboBox::currentIndexChanged, accessory, [this] { exportFormatDidChange(); });
}

void QBDesignDocumentController::showControls(std::initializer_list<QWidget*> controls, bool show)
{
    for (QWidget* c : controls)
        c->setVisible(show);
}

bool QBDesignDocumentController::isInAccessory(const QWidget* control) const
{
    // isHidden() tells whether the control itself was hidden, whereas isVisible() would also be
    // false while the sheet is not on the screen. A field that showControls has shown therefore
    // counts before the sheet opens.
    return control && !control->isHidden();
}

// The label's size in points, or nothing when there is no current design or it has no label
// specification. exportDesign also uses it to decide whether remembered measurements still fit.
std::optional<kit::Size> QBDesignDocumentController::currentLabelSize() const
{
    auto design = currentDesign();
    QBLabelSpecPtr spec = design ? design->currentLabelSpec() : nullptr;
    if (!spec)
        return std::nullopt;
    return spec->size();
}

void QBDesignDocumentController::setExportSizeFields()
{
    const std::optional<kit::Size> label = currentLabelSize();
    if (!label)
        return;
    const kit::Size size = *label;
    // The fields show millimetres, and exportDesignSavePanelDidEnd multiplies by the same constant
    // to get back to points. Six significant digits hide float noise: 99.0600014 is shown as
    // "99.06". Without a label the fields keep their text.
    exportHeight_->setText(QString::number(size.height / kPointsPerMillimetre, 'g', 6));
    exportWidth_->setText(QString::number(size.width / kPointsPerMillimetre, 'g', 6));
}

// Prepares the reused panel and accessory in a fixed order: first which formats are enabled, then
// the remembered format, then the label's size, and last the remembered size and resolution, each
// step building on or overwriting the one before.
void QBDesignDocumentController::exportDesign(const kit::Sender&)
{
    if (!currentDesign())
        return;
    buildExportAccessory();
    if (!exportSavePanel_)
        exportSavePanel_ = new kit::SavePanel;
    kit::SavePanel* panel = exportSavePanel_;
    panel->setRequiredFileType(documentExtensionCompressed());
    panel->setCanSelectHiddenExtension(true);
    panel->setExtensionHidden(false);
    // The bitmap and PDF formats need the export service of the printing
    // layer; without it they cannot be chosen.
    const bool canExportImages = WFExportControllerInterface::exportController() != nullptr;
    if (auto* model = qobject_cast<QStandardItemModel*>(exportFormat_->model()))
        for (int row = 1; row < model->rowCount(); ++row)
            model->item(row)->setEnabled(canExportImages);
    // The sheet opens on the format, size and resolution of the last export
    // of this run; the size only while the label is of the same size.
    int row = exportFormat_->findData(lastExport_.tag, Qt::UserRole);
    // findData answers -1 for a tag that is not in the list, and a remembered image format may
    // have become disabled; both cases fall back to the archive in row 0.
    if (auto* model = qobject_cast<QStandardItemModel*>(exportFormat_->model()))
        if (row < 0 || !model->item(row)->isEnabled())
            row = 0;
    {
        const QSignalBlocker block(exportFormat_);
        exportFormat_->setCurrentIndex(std::max(row, 0));
    }
    // Called by hand because the signal was blocked, and because no signal comes when the index
    // stays the same. It also resets the size fields to the label's size, so the remembered size
    // has to be filled in after it.
    exportFormatDidChange();
    panel->setRequiredFileType(QString::fromLatin1(
        exportFormatForTag(exportFormat_->currentData(Qt::UserRole).toInt()).extension));
    setExportSizeFields();
    // A missing current label never equals a stored size, so a remembered width and height come
    // back only when a label of that same size is open.
    if (lastExport_.labelSize && *lastExport_.labelSize == currentLabelSize()) {
        exportWidth_->setText(lastExport_.width);
        exportHeight_->setText(lastExport_.height);
    }
    exportPPI_->setEditText(lastExport_.ppi.isEmpty() ? QString::fromLatin1(kDefaultPPI) : lastExport_.ppi);
    panel->setAccessoryView(exportAccessory_);
    // A display name can carry folders, as in "Cards/Birthday"; only "Birthday" is suggested,
    // since a slash cannot stand in a file name.
    const QString name = lastComponent(displayNameOfCurrentDesign());
    if (!panel->beginSheetForDirectory(kit::Paths::homeFolder(), name, applicationWindow(),
                                       [this](int code) { exportDesignSavePanelDidEnd(code); }))
        exportDesignSavePanelDidEnd(panel->runModalForDirectory(kit::Paths::homeFolder(), name));
}

void QBDesignDocumentController::exportFormatDidChange()
{
    if (!exportFormat_)
        return;
    const int tag = exportFormat_->currentData(Qt::UserRole).toInt();
    // Tags 2 to 7 are the formats with a size in millimetres. Resolution is hidden for PDF, tag 2,
    // and the archive hides all the fields.
    if (tag >= 2 && tag <= 7) {
        showControls({exportHeightLabel_, exportHeight_, exportWidthLabel_, exportWidth_}, true);
        showControls({exportPPILabel_, exportPPI_}, tag != 2);
        setExportSizeFields();
    } else {
        showControls({exportHeightLabel_, exportHeight_, exportWidthLabel_, exportWidth_, exportPPILabel_, exportPPI_},
                     false);
    }
    // The panel's required type follows the choice, so going from PDF to medium JPEG changes it
    // from "pdf" to "jpg".
    if (exportSavePanel_)
        exportSavePanel_->setRequiredFileType(QString::fromLatin1(exportFormatForTag(tag).extension));
}

void QBDesignDocumentController::exportDesignSavePanelDidEnd(int returnCode)
{
    if (returnCode != kit::NSOKButton || !exportSavePanel_)
        return;
    const QString path = gPanelAnswer ? *gPanelAnswer : exportSavePanel_->filename();
    auto design = currentDesign();
    if (path.isEmpty() || !design)
        return;
    const int tag = exportFormat_->currentData(Qt::UserRole).toInt();
    const ExportFormat format = exportFormatForTag(tag);
    // Remembered before the export is tried, so the next sheet opens with these values even when
    // this export fails. The label's size is kept along with them for the comparison in
    // exportDesign.
    lastExport_ = {tag, exportWidth_->text(), exportHeight_->text(), exportPPI_->currentText(), currentLabelSize()};
    if (format.format != 0) {
        const double height = exportHeight_->text().toDouble();
        const double width = exportWidth_->text().toDouble();
        const int ppi = exportPPI_->currentText().toInt();
        QBDesignElementPtr element = design->currentDesignElement();
        // Stays empty when the design has no current element or the export service returns
        // nothing; both end in the alert below. The image is made here and now, and only its
        // writing is queued.
        std::optional<QByteArray> bytes;
        if (element)
            bytes = WFExportControllerInterface::exportDocument(
                *design, *element, format.format,
                kit::Size(float(width * kPointsPerMillimetre), float(height * kPointsPerMillimetre)), ppi,
                format.compression, format.quality);
        // A failed export is said, not passed over: nothing is written.
        if (!bytes) {
            importExportFailure(QString::fromLatin1(kExportFailed), QString::fromLatin1(kKindDesign),
                                QFileInfo(path).fileName());
            return;
        }
        // Written behind, through the one writer (a link at the path is
        // replaced, never followed).
        kit::WriteQueue::files().enqueue(
            {path, [path, bytes = *bytes] { return kit::FileManager::defaultManager().createFileAtPath(path, bytes); },
             std::shared_ptr<const QByteArray>(std::make_shared<QByteArray>(*bytes)), false,
             exportFailureReporter(QFileInfo(path).fileName(), QString::fromLatin1(kKindDesign))});
        return;
    }
    // The archive can fail at two moments: a false result is reported at once, and a write that
    // fails later is reported by the completion passed along.
    if (!QBDesignTemplate::saveDesignDocument(design, path,
                                              exportFailureReporter(QFileInfo(path).fileName(),
                                                                    QString::fromLatin1(kKindDesign))))
        importExportFailure(QString::fromLatin1(kExportFailed), QString::fromLatin1(kKindDesign),
                            QFileInfo(path).fileName());
}

std::function<void(const kit::FileResult&)> QBDesignDocumentController::exportFailureReporter(const QString& fileName,
                                                                                               const QString& kindKey)
{
    // Captures only the two strings, so it stays valid after this controller has gone. Success is
    // silent; a failure goes to the live controller's sheet, or to the log when there is none.
    return [fileName, kindKey](const kit::FileResult& result) {
        if (result)
            return;
        if (QBDesignDocumentController* controller = liveController())
            controller->importExportFailure(QString::fromLatin1(kExportFailed), kindKey, fileName, reasonOf(result));
        else
            kit::log(QStringLiteral("Could not export %1: %2").arg(fileName, result.message()));
    };
}

void QBDesignDocumentController::exportTemplate(const std::shared_ptr<QBDesignTemplate>& designTemplate)
{
    if (!designTemplate)
        return;
    if (gPanelAnswer) {
        exportTemplateSavePanelDidEnd(kit::NSOKButton, designTemplate);
        return;
    }
    auto* panel = new kit::SavePanel;
    panel->setRequiredFileType(templateExtensionCompressed());
    QPointer<kit::SavePanel> guard(panel);
    // Shared by the sheet and the modal fallback. It holds the template for as long as the panel
    // is open, and deletes the panel with deleteLater() because it may be running inside a call
    // from that very panel.
    auto finish = [this, guard, designTemplate](int code) {
        exportTemplateSavePanelDidEnd(code, designTemplate);
        if (guard)
            guard->deleteLater();
    };
    // Has to be set before the panel opens, since exportTemplateSavePanelDidEnd reads the chosen
    // file name through this member.
    exportTemplatePanel_ = panel;
    if (!panel->beginSheetForDirectory(kit::Paths::homeFolder(), designTemplate->title(), applicationWindow(), finish))
        finish(panel->runModalForDirectory(kit::Paths::homeFolder(), designTemplate->title()));
}

void QBDesignDocumentController::exportTemplateSavePanelDidEnd(int returnCode,
                                                               const std::shared_ptr<QBDesignTemplate>& designTemplate)
{
    if (returnCode != kit::NSOKButton || !designTemplate)
        return;
    const QString path = gPanelAnswer ? *gPanelAnswer
                                      : (exportTemplatePanel_ ? exportTemplatePanel_->filename() : QString());
    if (path.isEmpty())
        return;
    // A fresh template with a new preview from the template's design.
    auto design = designTemplate->design();
    // The template's properties, such as title and author, are carried over to the new one. A
    // template that yields no design leaves copy null and ends in the alert below.
    auto copy = design ? QBDesignTemplate::designTemplateFromDocument(design, designTemplate->properties()) : nullptr;
    // The completion captures copy only to keep the new template alive until its write has ended;
    // the reporting itself is left to exportFailureReporter.
    if (!copy
        || !copy->saveToFileBehind(path, true,
                                   [copy, report = exportFailureReporter(QFileInfo(path).fileName(),
                                                                         QString::fromLatin1(kKindTemplate))](
                                       const kit::FileResult& result) { report(result); }))
        importExportFailure(QString::fromLatin1(kExportFailed), QString::fromLatin1(kKindTemplate),
                            QFileInfo(path).fileName());
}

// ---- templates, duplicates, opening, saving

void QBDesignDocumentController::saveTemplate(const kit::Sender&)
{
    auto design = currentDesign();
    if (!design)
        return;
    // The user's languages in order of preference; value(0) below takes the first, or an empty
    // string when the list is empty.
    const QStringList languages = QLocale().uiLanguages();
    QVariantMap properties;
    properties.insert(QBDesignTemplate::kEmailKey, JNSendReceiveCommonDefaultEmail());
    properties.insert(QBDesignTemplate::kAuthorKey, kit::UserAccount::fullName());
    properties.insert(QBDesignTemplate::kDescriptionKey, QString());
    properties.insert(QBDesignTemplate::kWebsiteKey, QString());
    properties.insert(QBDesignTemplate::kLocaleKey, languages.value(0));
    properties.insert(QBDesignTemplate::kTitleKey, lastComponent(design->displayName()));
    auto designTemplate = QBDesignTemplate::designTemplateFromDocument(design, properties);
    auto myTemplates = myTemplatesCategory();
    // Copied now, so that an alert shown after the write names the design as it was called when
    // the command was given.
    const QString name = design->displayName();
    // The Templates panel shows the new template once it is on the disk.
    const auto saved = [myTemplates, name](const kit::FileResult& result) {
        QBDesignDocumentController* controller = liveController();
        if (!controller)
            return;
        if (!result) {
            controller->importExportFailure(QString::fromLatin1(kSaveFailed), QString::fromLatin1(kKindTemplate), name,
                                            reasonOf(result));
            return;
        }
        controller->showTemplatesPanel();
        if (auto* panel = controller->templateFunctionView())
            panel->augmentedCategory(myTemplates);
    };
    // The tests run from left to right, so nothing is saved without a template and a category to
    // put it in. All three failures share one alert; a later write failure is told by the
    // completion.
    if (!designTemplate || !myTemplates || !myTemplates->saveDesignTemplate(designTemplate, saved))
        importExportFailure(QString::fromLatin1(kSaveFailed), QString::fromLatin1(kKindTemplate), name);
}

// Copies a design by saving it to a temporary file and importing that file under a copy name, so
// the duplicate is built by the same code as an import and shares no objects with the original.
void QBDesignDocumentController::duplicateDesign(const kit::Sender&)
{
    auto design = currentDesign();
    if (!design)
        return;
    // A private temporary file, written behind and read back once it is
    // written, then removed whatever happened.
    const QString temporary = kit::Paths::temporaryPath(QString::fromLatin1(kCopyDesignName));
    const QString name = design->displayName();
    const auto written = [temporary, name](const kit::FileResult& result) {
        QBDesignDocumentController* controller = liveController();
        // The import gets the whole display name, folders included, as the base of the copy's
        // name; only the alert shortens it to the last component.
        if (controller && result)
            controller->importDesignFromFile(temporary, name);
        else if (controller)
            controller->importExportFailure(QString::fromLatin1(kDuplicateFailed), QString::fromLatin1(kKindDesign),
                                            lastComponent(name), reasonOf(result));
        // Outside the branches above, so the temporary file is removed after a failed write too,
        // and also when no controller is left to import it.
        if (QFileInfo::exists(temporary))
            (void)kit::FileManager::defaultManager().removeFileAtPath(temporary);
    };
    // An empty path means that no temporary name could be had, and the save is then not attempted.
    if (temporary.isEmpty() || !QBDesignTemplate::saveDesignDocument(design, temporary, written))
        importExportFailure(QString::fromLatin1(kDuplicateFailed), QString::fromLatin1(kKindDesign),
                            lastComponent(name));
}

// True means the file was shown, or its import was accepted. A design inside the library is
// selected in place, since importing it would add a second copy; one from elsewhere is imported.
// Other extensions give false.
bool QBDesignDocumentController::openFile(const QString& path)
{
    if (hasExtension(path, {documentExtension(), documentExtensionCompressed()})) {
        const QString base = baseDirectoryName();
        // Whole components: a sibling folder that merely starts with the
        // library's name is outside it.
        if (!kit::Paths::isUnder(path, base))
            return importDesignFromFile(path);
        // Both paths are resolved first, so a link on the way to the library does not turn the
        // relative path into one with "..". For example, "My Folders/Cards/Birthday.qmkd" below
        // the library becomes "Cards/Birthday.qmkd" once the prefix is gone.
        QString rest = QDir(kit::Paths::resolvedPath(base)).relativeFilePath(kit::Paths::resolvedPath(path));
        if (rest.startsWith(QLatin1String(kMyFoldersPrefix)))
            rest = rest.mid(int(qstrlen(kMyFoldersPrefix)));
        const QString suffix = QFileInfo(rest).suffix();
        // Removes the extension and its dot: for "qmkd" that is 4 + 1 characters, which leaves
        // "Cards/Birthday", the display name looked up next. A file that lies in the library but
        // is not in the list gives false.
        rest.chop(suffix.size() + 1);
        QBiAppDocumentPtr document = documentWithDisplayName(rest);
        if (!document)
            return false;
        listController().selectItem(document);
        return true;
    }
    if (hasExtension(path, {templateExtension(), templateExtensionCompressed()})) {
        // The Templates panel registers the categories when it is first
        // shown, so it comes first; the category is then looked up.
        showTemplatesPanel();
        // The first category whose folder contains the file is used; missing ones and those with a
        // negative number are skipped. A template outside all of them is imported into My
        // Templates after the loop.
        for (const auto& category : QBTemplateCategory::categories()) {
            if (!category || category->categoryNo() < 0 || !kit::Paths::isUnder(path, category->directoryPath()))
                continue;
            auto* panel = templateFunctionView();
            // Without the Templates panel nothing could show it.
            if (!panel)
                return false;
            panel->select(QFileInfo(path).completeBaseName(), category);
            return true;
        }
        return importTemplateFromFile(path);
    }
    return false;
}

void QBDesignDocumentController::openDocument(const kit::Sender&)
{
    const QStringList types{documentExtension(), documentExtensionCompressed(), templateExtension(),
                            templateExtensionCompressed()};
    QString path;
    if (gPanelAnswer) {
        path = *gPanelAnswer;
    } else {
        kit::OpenPanel panel;
        panel.setAllowsMultipleSelection(false);
        // Cancelling ends the command without an alert. Past this point openFileOrAlert tells of a
        // failure itself, so its result is not needed here.
        if (panel.runModalForDirectory(kit::Paths::homeFolder(), QString(), types) != kit::NSOKButton)
            return;
        path = panel.filename();
    }
    if (!path.isEmpty())
        (void)openFileOrAlert(path);
}

bool QBDesignDocumentController::openFileOrAlert(const QString& path)
{
    if (openFile(path))
        return true;
    // Only the extension decides which kind the alert names, so a file of an unknown type is
    // reported as a design.
    importExportFailure(QString::fromLatin1(kImportFailed),
                        QString::fromLatin1(hasExtension(path, {templateExtension(), templateExtensionCompressed()})
                                                ? kKindTemplate
                                                : kKindDesign),
                        QFileInfo(path).fileName());
    return false;
}

void QBDesignDocumentController::saveDocument(const kit::Sender& sender)
{
    auto design = currentDesign();
    if (!design)
        return;
    // A design that belongs to the Factory or was made from a template by the Templates view is
    // handed to that view instead of being saved here. The test is for the very same object, not
    // for an equal name.
    if (auto* factory = factoryFunctionView(); factory && factory->factoryDocument() == design) {
        factory->designFromFactory(sender);
        return;
    }
    if (auto* view = templateView(); view && view->instantiatedDesign() == design) {
        view->giveOverInstantiatedDesign();
        return;
    }
    // An ordinary design is written first and the list after it. The list save is the override
    // below, so it also erases removed templates.
    design->saveDocument();
    saveDocumentList();
}

std::vector<QBiAppDocumentPtr> QBDesignDocumentController::saveDocumentList()
{
    // The base class saves the list and names the documents that failed; they are returned
    // unchanged. Removed templates are erased afterwards, whether or not some documents failed.
    std::vector<QBiAppDocumentPtr> failed = QBiAppDocumentController::saveDocumentList();
    QBTemplateCategory::eraseRemovedTemplates();
    return failed;
}

// ---- zoom

void QBDesignDocumentController::zoomIn(const kit::Sender&)
{
    // Without an edit panel the command does nothing. The panel is given this controller as the
    // sender in place of whatever sent the command; the other two zoom commands do the same.
    if (auto* panel = editFunctionView())
        panel->zoomIn(kit::Sender(static_cast<kit::Responder*>(this)));
}

void QBDesignDocumentController::zoomOut(const kit::Sender&)
{
    if (auto* panel = editFunctionView())
        panel->zoomOut(kit::Sender(static_cast<kit::Responder*>(this)));
}

void QBDesignDocumentController::fitInWindow(const kit::Sender&)
{
    if (auto* panel = editFunctionView())
        panel->zoomToFit(kit::Sender(static_cast<kit::Responder*>(this)));
}

// ---- validation

bool QBDesignDocumentController::validateMenuItem(kit::ValidatedItem& item)
{
    // Each group of actions returns its own answer, and an action not named here goes to the base
    // class at the end.
    const QString action = item.action();
    auto design = currentDesign();
    const int function = QBiAppApplication::currentFunctionAsInt();
    if (action == QLatin1String("exportAny:") || action == QLatin1String("duplicateDesign:"))
        return design != nullptr;
    if (action == QLatin1String("importAny:") || action == QLatin1String("newDocument:")
        || action == QLatin1String("openDocument:"))
        return true;
    if (action == QLatin1String("importBooklet:"))
        // Also needs the booklet import of the import layer.
        return function == kQBEditFunction && design
            && QBServiceSlot<QBBookletImportControllerInterface>::get() != nullptr;
    // Enabled only for a design with unsaved changes, which includes one just imported, as
    // importDesignFromFile counts it as changed.
    if (action == QLatin1String("saveDocument:"))
        return design && design->isDocumentEdited();
    // In the Templates function this stays disabled even when there is a current design.
    if (action == QLatin1String("saveTemplate:"))
        return design && function != kQBTemplatesFunction;
    if (action == QLatin1String("zoomIn:") || action == QLatin1String("zoomOut:")
        || action == QLatin1String("fitInWindow:")) {
        // Zooming needs all of these at once: the edit function, a holder whose view type is 0,
        // the main window as the key window, and an existing edit panel. With a preferences window
        // in front the items are therefore disabled, though currentDesign() still answers.
        kit::Window* window = applicationWindow();
        QBiAppDocumentViewInterface* holder = functionHolderView();
        return function == kQBEditFunction && holder && holder->viewType() == 0 && window && window->isKeyWindow()
            && editFunctionView() != nullptr;
    }
    return QBiAppDocumentController::validateMenuItem(item);
}
