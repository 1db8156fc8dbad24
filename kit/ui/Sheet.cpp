/*
 * Runs sheets from one table shared by the whole program: a list of the shown ones, and a queue
 * per window for those waiting. beginSheet either queues a record or hands it to show, which makes
 * the panel window-modal, places it, connects the signals that can end it and lists it as active.
 * endSheet undoes that in turn, runs the completion and lets startNext show the next waiting
 * panel. Panels and windows are held through QPointer, as either may be destroyed while a record
 * exists.
 */
#include "kit/ui/Sheet.h"

#include "kit/ui/Window.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

namespace kit {

namespace {

// Where a sheet sits: centred at the top of its window, moved as little as
// it takes to lie wholly on the screen's available area, title bar and frame
// (taken as its window's) included.
QPoint placeOver(const QWidget* panel, const QWidget* window)
{
    const QRect wg = window->geometry();
    QPoint at(wg.x() + (wg.width() - panel->width()) / 2, wg.y());
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return at;
    const QRect fg = window->frameGeometry();
    // Frame margins of the window, stood in for those of the panel, whose own frame may not exist
    // before it is shown.
    const int top = std::max(0, wg.y() - fg.y()), left = std::max(0, wg.x() - fg.x());
    const int right = std::max(0, fg.right() - wg.right()), bottom = std::max(0, fg.bottom() - wg.bottom());
    const QRect a = screen->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1. The outer max makes the left and top
    // edges win when the panel is larger than the area. For example, with an 800 high area from 0,
    // no bottom margin and a 300 high panel, a window at y 700 gives min(700, 500) = 500.
    at.setX(std::max(a.left() + left, std::min(at.x(), a.right() + 1 - right - panel->width())));
    at.setY(std::max(a.top() + top, std::min(at.y(), a.bottom() + 1 - bottom - panel->height())));
    return at;
}

// Keeps a shown sheet over its window when its contents resize it: a shown
// top-level resized on X11 may otherwise be put where the toolkit last
// believed it was, which can be the screen's corner.
class SheetPlacement : public QObject {
public:
    SheetPlacement(QWidget* panel, QWidget* window) : QObject(panel), panel_(panel), window_(window)
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == panel_ && event->type() == QEvent::Resize && panel_->isVisible() && window_)
            panel_->move(placeOver(panel_, window_));
        // Answering false lets the panel handle its own resize as usual.
        return false;
    }

private:
    QPointer<QWidget> panel_;
    QPointer<QWidget> window_;
};

// What show sets up and endSheet must undo. The placement is a child of the panel and so can be
// deleted with it, which is why it is held weakly.
struct SheetRecord {
    QPointer<QWidget> panel;
    QPointer<QWidget> window;
    SheetCompletion completion;
    QMetaObject::Connection finished;
    QMetaObject::Connection windowGone;
    QPointer<SheetPlacement> placement;
    Qt::WindowModality oldModality = Qt::NonModal;
};

struct SheetTable {
    std::vector<SheetRecord> active;
    std::map<const QWidget*, std::deque<SheetRecord>> queued;
};

SheetTable& table()
{
    // Allocated once and not deleted, so the table stays usable while other static objects are
    // destroyed at exit.
    static SheetTable* t = new SheetTable;
    return *t;
}

// Callers check for a null panel first, since a null argument would match a record whose panel has
// been destroyed.
std::vector<SheetRecord>::iterator findActive(const QWidget* panel)
{
    auto& a = table().active;
    return std::find_if(a.begin(), a.end(), [panel](const SheetRecord& r) { return r.panel == panel; });
}

bool isQueued(const QWidget* panel)
{
    for (auto& [window, queue] : table().queued)
        for (auto& r : queue)
            if (r.panel == panel)
                return true;
    return false;
}

void show(SheetRecord record);

void startNext(const QWidget* window)
{
    auto it = table().queued.find(window);
    if (it == table().queued.end())
        return;
    while (!it->second.empty()) {
        SheetRecord next = std::move(it->second.front());
        it->second.pop_front();
        // Records whose panel or window has been destroyed meanwhile are dropped, without running
        // their completion, until a live one is found.
        if (next.panel && next.window) {
            if (it->second.empty())
                table().queued.erase(it);
            show(std::move(next));
            return;
        }
    }
    table().queued.erase(it);
}

void show(SheetRecord record)
{
    QWidget* panel = record.panel;
    QWidget* window = record.window;
    // Saved before the change below, so that endSheet can give the panel back as it was.
    record.oldModality = panel->windowModality();
    // Window-modal over its window without taking the panel from its owner:
    // the window is the panel's transient parent.
    if (panel->isVisible())
        panel->hide();
    // Qt applies a new modality only when a widget is next shown, so a visible panel has to be
    // hidden before this.
    panel->setWindowModality(Qt::WindowModal);
    // winId forces the native windows into being; without them windowHandle may be null and no
    // transient parent could be set.
    panel->winId();
    window->winId();
    if (QWindow* handle = panel->windowHandle())
        handle->setTransientParent(window->windowHandle());
    // The size must be settled before placing, because placeOver centres by the panel's width.
    panel->adjustSize();
    panel->move(placeOver(panel, window));
    record.placement = new SheetPlacement(panel, window);

    if (auto* dialog = qobject_cast<QDialog*>(panel)) {
        QPointer<QWidget> p(panel);
        record.finished = QObject::connect(dialog, &QDialog::finished, dialog, [p](int code) {
            if (p)
                Sheet::endSheet(p, code);
        });
    }
    QPointer<QWidget> p(panel);
    record.windowGone = QObject::connect(window, &QObject::destroyed, panel, [p] {
        // The window went away under its sheet: end it as cancelled.
        if (p)
            Sheet::endSheet(p, NSCancelButton);
    });
    // Listed before the panel is shown, so that attachedSheet already answers it if showing runs
    // code that asks.
    table().active.push_back(std::move(record));

    if (Window* kw = Window::forWidget(window))
        kw->setAttachedSheet(Window::ensureForWidget(panel));
    panel->show();
    panel->raise();
    panel->activateWindow();
}

} // namespace

bool Sheet::beginSheet(QWidget* panel, QWidget* window, SheetCompletion completion)
{
    if (!panel || !window || panel == window)
        return false;
    window = window->window();
    if (findActive(panel) != table().active.end() || isQueued(panel))
        return false;
    SheetRecord record;
    record.panel = panel;
    record.window = window;
    record.completion = std::move(completion);
    // At most one sheet is active per window, so a later one waits at the back of that window's
    // queue.
    if (attachedSheet(window)) {
        table().queued[window].push_back(std::move(record));
        return true;
    }
    show(std::move(record));
    return true;
}

bool Sheet::beginSheet(QWidget* panel, Window* window, SheetCompletion completion)
{
    return beginSheet(panel, window ? window->widget() : nullptr, std::move(completion));
}

void Sheet::endSheet(QWidget* panel, int returnCode)
{
    if (!panel)
        return;
    auto it = findActive(panel);
    if (it == table().active.end()) {
        for (auto& [window, queue] : table().queued) {
            for (auto q = queue.begin(); q != queue.end(); ++q) {
                if (q->panel == panel) {
                    // The completion is moved out and the record erased before the call, because
                    // the callback may change the queues. Returning straight after keeps the loop
                    // from using iterators it may have invalidated.
                    SheetCompletion done = std::move(q->completion);
                    queue.erase(q);
                    if (done)
                        done(returnCode);
                    return;
                }
            }
        }
        return;
    }
    // Take the record out first: the completion may begin another sheet.
    SheetRecord record = std::move(*it);
    table().active.erase(it);
    // Left connected, a panel used as a sheet a second time would answer one finish with two
    // endSheet calls.
    QObject::disconnect(record.finished);
    QObject::disconnect(record.windowGone);
    // Stops the panel from being moved back over the window when its owner resizes it later.
    delete record.placement.data();
    QPointer<QWidget> window = record.window;
    if (window)
        if (Window* kw = Window::forWidget(window))
            kw->setAttachedSheet(nullptr);
    if (record.completion)
        record.completion(returnCode);
    // Tested again because the completion may have deleted the panel.
    if (record.panel) {
        record.panel->hide();
        record.panel->setWindowModality(record.oldModality);
    }
    // A sheet begun by the completion is attached by now and goes ahead of the queued ones, which
    // then wait for it to end.
    if (window && !attachedSheet(window))
        startNext(window);
}

QWidget* Sheet::attachedSheet(const QWidget* window)
{
    if (!window)
        return nullptr;
    window = window->window();
    for (auto& r : table().active)
        if (r.window == window && r.panel)
            return r.panel;
    return nullptr;
}

bool Sheet::isSheet(const QWidget* panel)
{
    return panel && (findActive(panel) != table().active.end() || isQueued(panel));
}

int Sheet::queuedSheetCount(const QWidget* window)
{
    if (!window)
        return 0;
    auto it = table().queued.find(window->window());
    return it == table().queued.end() ? 0 : int(it->second.size());
}

} // namespace kit
