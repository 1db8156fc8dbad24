/*
 * A file dialog for opening that can present folders with registered extensions, called packages,
 * as single files. Such a package can be reached by a double click, the accept button or a typed
 * path, and each way is caught before the dialog stays inside the folder. Confirmed packages go
 * through choosePackages, which fills chosen_ and closes the dialog itself; other selections are
 * filtered in done(). The extension list is shared by all panels, while the choice to treat
 * packages as folders belongs to each panel.
 */
#include "kit/ui/OpenPanel.h"

#include "kit/ui/Window.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMouseEvent>

namespace kit {

namespace {

QStringList& packageExtensionList()
{
    static QStringList extensions;
    return extensions;
}

// Packages look like the files they stand for.
class PackageIconProvider : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isDir() && OpenPanel::isFilePackage(info.filePath()))
            return QFileIconProvider::icon(QFileIconProvider::File);
        return QFileIconProvider::icon(info);
    }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir() && OpenPanel::isFilePackage(info.filePath()))
            return info.suffix();
        return QFileIconProvider::type(info);
    }
    using QFileIconProvider::icon;
};

} // namespace

OpenPanel::OpenPanel(QWidget* parent) : SavePanel(parent)
{
    setAcceptMode(QFileDialog::AcceptOpen);
    setDefaultSuffix(QString());
    // The dialog does not own its provider, and its icon thread may still
    // ask it as the dialog goes: one for every panel, for the process's life.
    static auto* const packageIcons = new PackageIconProvider;
    setIconProvider(packageIcons);
    updateMode();
    watchViews();
    // A package entered some other way (a typed path) is chosen instead.
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
        if (!isPackageHere(folder))
            return;
        const QFileInfo info(folder);
        // The dialog is already inside the package, so it goes back to the parent folder and
        // selects the package there: entering /data/a.pkg ends in /data with a.pkg selected.
        setDirectory(info.absolutePath());
        selectFile(info.absoluteFilePath());
    });
}

void OpenPanel::setPackageExtensions(const QStringList& extensions)
{
    QStringList cleaned;
    for (const QString& e : extensions) {
        // Extensions are stored without a leading dot and in lower case, so ".PKG" and "pkg"
        // become one entry and isFilePackage can compare directly.
        const QString ext = (e.startsWith(QLatin1Char('.')) ? e.mid(1) : e).toLower();
        if (!ext.isEmpty() && !cleaned.contains(ext))
            cleaned << ext;
    }
    packageExtensionList() = cleaned;
}

QStringList OpenPanel::packageExtensions()
{
    return packageExtensionList();
}

bool OpenPanel::isFilePackage(const QString& path)
{
    const QFileInfo info(path);
    // The suffix is what follows the last dot, so "a.b.pkg" counts as "pkg"; a folder without a
    // suffix cannot match, as the list holds no empty entry.
    return info.isDir() && packageExtensionList().contains(info.suffix().toLower());
}

void OpenPanel::setTreatsFilePackagesAsDirectories(bool flag)
{
    packagesAsFolders_ = flag;
}

bool OpenPanel::isPackageHere(const QString& path) const
{
    // With packages treated as folders this answers false throughout, and the checks built on it
    // leave the dialog to its ordinary ways.
    return !packagesAsFolders_ && isFilePackage(path);
}

void OpenPanel::watchViews()
{
    // Mouse events of an item view arrive at its viewport, so the filter has to sit there and not
    // on the view.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
        view->viewport()->installEventFilter(this);
}

bool OpenPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
            if (view->viewport() != watched)
                continue;
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = view->indexAt(mouse->position().toPoint());
            // The view may show the file model directly or through another model; then the path is
            // read by role from column 0, as the click may have hit another column of the row.
            auto* model = qobject_cast<QFileSystemModel*>(view->model());
            QString path;
            if (model)
                path = model->filePath(index);
            else if (index.isValid())
                path = index.sibling(index.row(), 0).data(QFileSystemModel::FilePathRole).toString();
            if (!path.isEmpty() && isPackageHere(path)) {
                // A double click opens a package as it opens a file.
                if (choosePackages({path}))
                    return true;
            }
        }
    }
    return SavePanel::eventFilter(watched, event);
}

// Answers false and leaves the dialog open when the selection is empty, files may not be chosen,
// an entry is no package or the type check fails; the caller then carries on in the ordinary way.
bool OpenPanel::choosePackages(const QStringList& selected)
{
    if (selected.isEmpty() || !files_)
        return false;
    for (const QString& f : selected)
        if (!isPackageHere(f))
            return false;
    const QString ext = QFileInfo(selected.first()).suffix().toLower();
    if (!allowedTypes_.isEmpty()) {
        bool allowed = false;
        for (const QString& t : allowedTypes_)
            allowed = allowed || t.compare(ext, Qt::CaseInsensitive) == 0;
        if (!allowed)
            return false;
    }
    chosen_ = multiple_ ? selected : selected.mid(0, 1);
    // QDialog::done is called directly because this class's done() would clear chosen_ and fill it
    // again from selectedFiles().
    QDialog::done(QDialog::Accepted);
    return true;
}

void OpenPanel::setAllowsMultipleSelection(bool allows)
{
    multiple_ = allows;
    updateMode();
}

void OpenPanel::setCanChooseFiles(bool can)
{
    files_ = can;
    updateMode();
}

void OpenPanel::setCanChooseDirectories(bool can)
{
    directories_ = can;
    updateMode();
}

void OpenPanel::updateMode()
{
    // Directory mode is used only when files are excluded; with both allowed the dialog stays in a
    // file mode and done() sorts out the result.
    if (directories_ && !files_) {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        setOption(QFileDialog::ShowDirsOnly, false);
        setFileMode(multiple_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
}

void OpenPanel::accept()
{
    // The file dialog would enter a selected folder; a package is chosen.
    if (choosePackages(selectedFiles()))
        return;
    QFileDialog::accept();
}

void OpenPanel::done(int result)
{
    if (result == QDialog::Accepted) {
        chosen_.clear();
        for (const QString& f : selectedFiles()) {
            const QFileInfo info(f);
            const bool asFolder = info.isDir() && !isPackageHere(f);
            // A plain folder needs directories_, while a file or a package needs files_: with only
            // files allowed, a folder is dropped and a package kept.
            if (asFolder ? directories_ : files_)
                chosen_ << f;
        }
        if (!multiple_ && chosen_.size() > 1)
            chosen_ = chosen_.mid(0, 1);
    }
    QFileDialog::done(result);
}

int OpenPanel::runModalForDirectory(const QString& directory, const QString& file, const QStringList& types)
{
    // The types are set before the base call, which runs the panel and returns only once it is
    // closed.
    setAllowedFileTypes(types);
    return SavePanel::runModalForDirectory(directory, file);
}

bool OpenPanel::beginSheetForDirectory(const QString& directory, const QString& file, const QStringList& types,
                                       QWidget* window, SheetCompletion completion)
{
    setAllowedFileTypes(types);
    return SavePanel::beginSheetForDirectory(directory, file, window, std::move(completion));
}

bool OpenPanel::beginSheetForDirectory(const QString& directory, const QString& file, const QStringList& types,
                                       Window* window, SheetCompletion completion)
{
    // Reduces the window to its widget, or to null without one, and leaves the rest to the
    // overload above.
    return beginSheetForDirectory(directory, file, types, window ? window->widget() : nullptr,
                                  std::move(completion));
}

} // namespace kit
