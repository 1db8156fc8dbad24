#include "kit/ui/OpenPanel.h"

#include "kit/ui/Window.h"

#include <QFileInfo>

namespace kit {

OpenPanel::OpenPanel(QWidget* parent) : SavePanel(parent)
{
    setAcceptMode(QFileDialog::AcceptOpen);
    setDefaultSuffix(QString());
    updateMode();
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
    QFileDialog::accept();
}

void OpenPanel::done(int result)
{
    if (result == QDialog::Accepted) {
        chosen_.clear();
        for (const QString& f : selectedFiles()) {
            const QFileInfo info(f);
            if (info.isDir() ? directories_ : files_)
                chosen_ << f;
        }
        if (!multiple_ && chosen_.size() > 1)
            chosen_ = chosen_.mid(0, 1);
    }
    QFileDialog::done(result);
}

int OpenPanel::runModalForDirectory(const QString& directory, const QString& file, const QStringList& types)
{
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
    return beginSheetForDirectory(directory, file, types, window ? window->widget() : nullptr,
                                  std::move(completion));
}

} // namespace kit
