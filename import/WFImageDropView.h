// The drop well of the picture import sheet: takes the names of dropped
// files and hands them to the sheet, never keeping a picture as its own.
#pragma once

#include <QLabel>
#include <QStringList>

#include <functional>

class QMimeData;

class WFImageDropView : public QLabel {
public:
    explicit WFImageDropView(QWidget* parent = nullptr);
    void setDropHandler(std::function<void(const QStringList&)> handler) { handler_ = std::move(handler); }
    // The local files a drop carries, in order.
    static QStringList filesOf(const QMimeData* mime);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<void(const QStringList&)> handler_;
};
