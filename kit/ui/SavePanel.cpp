/*
 * Runs a widget-based Qt file dialog for saving and remembers what the user chose. The two type
 * setters feed updateFilters, which rebuilds the name filter. On OK, accept corrects the typed
 * name before handing on to QFileDialog, and done then copies the final paths into chosen_, which
 * filename and filenames read. runModal and the sheet starters empty chosen_ first, so a result
 * has to be read before the panel is run again.
 */
#include "kit/ui/SavePanel.h"

#include "kit/ui/Window.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace kit {

SavePanel::SavePanel(QWidget* parent) : QFileDialog(parent)
{
    // The native dialog would have no Qt layout or child widgets, and setAccessoryView and
    // nameFieldStringValue work on exactly those.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDirectory(QDir::homePath());
}

SavePanel::~SavePanel()
{
    // A QWidget deletes its children, so the accessory must be unparented here or it would die
    // with the panel.
    setAccessoryView(nullptr);
}

void SavePanel::setRequiredFileType(const QString& extension)
{
    // One leading dot is dropped, so ".txt" and "txt" both store "txt"; the dot is put back when
    // patterns and paths are built.
    requiredType_ = extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
    setDefaultSuffix(requiredType_);
    updateFilters();
}

void SavePanel::setAllowedFileTypes(const QStringList& extensions)
{
    allowedTypes_.clear();
    for (const QString& e : extensions)
        if (!e.isEmpty())
            allowedTypes_ << (e.startsWith(QLatin1Char('.')) ? e.mid(1) : e);
    updateFilters();
}

void SavePanel::updateFilters()
{
    // Allowed types win; the required type is only a fallback, and only where isSavePanel answers
    // true. With "png" and "jpg" allowed the filter becomes "*.png *.jpg".
    QStringList types = allowedTypes_;
    if (types.isEmpty() && isSavePanel() && !requiredType_.isEmpty())
        types << requiredType_;
    if (types.isEmpty()) {
        setNameFilter(QString());
        return;
    }
    QStringList patterns;
    for (const QString& t : types)
        patterns << QStringLiteral("*.") + t;
    setNameFilter(patterns.join(QLatin1Char(' ')));
}

void SavePanel::setPrompt(const QString& prompt)
{
    setLabelText(QFileDialog::Accept, prompt);
}

void SavePanel::setMessage(const QString& message)
{
    setLabelText(QFileDialog::LookIn, message);
}

void SavePanel::setAccessoryView(QWidget* view)
{
    if (accessory_ == view)
        return;
    // accessory_ is a QPointer, so it reads null here if the caller has already deleted the old
    // widget.
    if (accessory_) {
        if (layout())
            layout()->removeWidget(accessory_);
        accessory_->hide();
        accessory_->setParent(nullptr);
    }
    accessory_ = view;
    if (!view)
        return;
    // Using rowCount() as the row index adds a new last row, spanning the columns present.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(view);
    view->show();
}

void SavePanel::setDirectoryPath(const QString& path)
{
    if (!path.isEmpty())
        setDirectory(path);
}

QString SavePanel::directoryPath() const
{
    return directory().absolutePath();
}

void SavePanel::setNameFieldStringValue(const QString& name)
{
    selectFile(name);
}

QString SavePanel::nameFieldStringValue() const
{
    // Finds the name field by the object name Qt gives it; without such a child the answer is
    // empty.
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        return edit->text();
    return QString();
}

QString SavePanel::filename() const
{
    return chosen_.value(0);
}

QStringList SavePanel::filenames() const
{
    return chosen_;
}

QString SavePanel::pathWithRequiredExtension(const QString& path, const QString& requiredType,
                                             bool allowsOtherTypes)
{
    if (path.isEmpty() || requiredType.isEmpty())
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    if (suffix.compare(requiredType, Qt::CaseInsensitive) == 0)
        return path;
    // The other spelling of the same type satisfies it: "photo.tiff" stays as
    // typed instead of becoming "photo.tiff.tif".
    static const QStringList spellings[] = {{QStringLiteral("tif"), QStringLiteral("tiff")},
                                            {QStringLiteral("jpg"), QStringLiteral("jpeg")}};
    for (const QStringList& same : spellings)
        if (same.contains(requiredType, Qt::CaseInsensitive) && same.contains(suffix, Qt::CaseInsensitive))
            return path;
    if (allowsOtherTypes && !suffix.isEmpty())
        return path;
    // "name." becomes "name.ext", not "name..ext".
    if (path.endsWith(QLatin1Char('.')))
        return path + requiredType;
    // With "txt" required, "notes.md" becomes "notes.md.txt" unless other types are allowed;
    // "notes" becomes "notes.txt" either way.
    return path + QLatin1Char('.') + requiredType;
}

void SavePanel::accept()
{
    QStringList files = selectedFiles();
    // A folder is left alone, because QFileDialog::accept enters it instead of choosing it.
    if (files.size() == 1 && !QFileInfo(files[0]).isDir()) {
        const QString fixed = pathWithRequiredExtension(files[0], requiredType_, allowsOther_);
        if (fixed != files[0])
            selectFile(QFileInfo(fixed).fileName());
    }
    QFileDialog::accept();
}

void SavePanel::done(int result)
{
    // Stored before QFileDialog::done, whose signals may reach code that reads filename().
    // Applying the rule again does not double the extension, since a path already ending in it
    // comes back unchanged.
    if (result == QDialog::Accepted) {
        chosen_ = selectedFiles();
        for (QString& f : chosen_)
            f = pathWithRequiredExtension(f, requiredType_, allowsOther_);
    }
    QFileDialog::done(result);
}

int SavePanel::runModal()
{
    // done writes chosen_ only on OK, so without this a cancelled run would still report the
    // previous run's files.
    chosen_.clear();
    setWindowModality(Qt::ApplicationModal);
    return exec() == QDialog::Accepted ? NSOKButton : NSCancelButton;
}

int SavePanel::runModalForDirectory(const QString& directory, const QString& file)
{
    setDirectoryPath(directory);
    if (!file.isEmpty())
        setNameFieldStringValue(file);
    return runModal();
}

bool SavePanel::beginSheet(QWidget* window, SheetCompletion completion)
{
    chosen_.clear();
    return Sheet::beginSheet(this, window, [completion](int code) {
        if (completion)
            completion(code == QDialog::Accepted ? NSOKButton : NSCancelButton);
    });
}

bool SavePanel::beginSheet(Window* window, SheetCompletion completion)
{
    return beginSheet(window ? window->widget() : nullptr, std::move(completion));
}

bool SavePanel::beginSheetForDirectory(const QString& directory, const QString& file, QWidget* window,
                                       SheetCompletion completion)
{
    setDirectoryPath(directory);
    if (!file.isEmpty())
        setNameFieldStringValue(file);
    return beginSheet(window, std::move(completion));
}

bool SavePanel::beginSheetForDirectory(const QString& directory, const QString& file, Window* window,
                                       SheetCompletion completion)
{
    return beginSheetForDirectory(directory, file, window ? window->widget() : nullptr, std::move(completion));
}

} // namespace kit
