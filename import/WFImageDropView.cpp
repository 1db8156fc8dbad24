/*
 * Takes drags that carry at least one local file and gives the paths to the handler on the drop.
 * Enter, move and drop all ask filesOf(), so they agree on what is welcome.
 */
#include "import/WFImageDropView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

WFImageDropView::WFImageDropView(QWidget* parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
}

QStringList WFImageDropView::filesOf(const QMimeData* mime)
{
    QStringList files;
    if (!mime)
        return files;
    for (const QUrl& url : mime->urls()) {
        // Web addresses are passed over; a drag with nothing else yields an empty list and is not
        // accepted.
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

void WFImageDropView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!filesOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void WFImageDropView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!filesOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void WFImageDropView::dropEvent(QDropEvent* event)
{
    const QStringList files = filesOf(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    if (handler_)
        handler_(files);
}
