// The favourite-paper editor over a scripted catalogue, on a test window.
#pragma once

#include "PaperPanelFixture.h"

#include "kit/ui/ColumnBrowser.h"
#include "printing/QBEditLabelList.h"
#include "printing/QBEditLabelMatrix.h"
#include "printing/QBLabelCellMfr.h"
#include "printing/QBLabelCellPaper.h"
#include "printing/QBLabelCellPreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qmtest {

// Adds the editor sheet to the Paper panel fixture. The editor is a shared object that outlives a
// test, so open() brings it to a known state and TearDown resets it. A test may call open()
// several times, with other papers or favourites each time.
class EditLabelListTest : public PaperPanelTest {
protected:
    void TearDown() override
    {
        // The editor goes first, because its sheet sits on the window that the base TearDown
        // destroys.
        QBEditLabelList::resetForTesting();
        QBEditLabelList::setUpdateServer({});
        WFPaperPanelHooks::setEditLabelList(nullptr);
        PaperPanelTest::TearDown();
    }

    // A fresh catalogue and favourites (none removes the setting), then the
    // sheet on the test window.
    void open(const QList<QByteArray>& papers, const std::optional<QStringList>& favourites, int* changes = nullptr)
    {
        // A sheet left from an earlier call is cancelled, so that the new one starts on the new
        // catalogue.
        if (editor()->isOpen())
            editor()->doCancel();
        WFPrintController::resetForTesting();
        catalogue(papers, favourites);
        // The function catalogue() merely leaves the key alone when there are no favourites.
        // Within one test an earlier open() may have stored some, so they are removed here.
        if (!favourites)
            kit::Defaults::standard()->removeObjectForKey(QLatin1String(WFPaperLabelsFavoritesPrefKey));
        // Without a date the stored one is left as it is; it is not removed.
        if (lastUpdate_)
            kit::Defaults::standard()->setObject(*lastUpdate_, QLatin1String(WFPaperLabelsUpdatedPrefKey));
        if (!window_) {
            window_ = std::make_unique<QWidget>();
            window_->resize(700, 500);
            window_->show();
        }
        // The pointer is captured by value and used whenever the editor reports a change, so the
        // counter has to live at least as long as the sheet.
        editor()->doEditLabelListInWindow(window_.get(), [changes] {
            if (changes)
                ++*changes;
        });
        ASSERT_TRUE(editor()->isOpen());
    }

    // The date of the last update stored before the sheet opens.
    std::optional<QDateTime> lastUpdate_;

    static QBEditLabelList* editor() { return QBEditLabelList::editLabelListMgr(); }
    static QBEditLabelMatrix* matrix(int column) { return editor()->matrixInColumn(column); }

    static QStringList rowTexts(int column)
    {
        QStringList texts;
        for (int r = 0; r < matrix(column)->count(); ++r)
            texts << matrix(column)->rowAt(r)->text();
        return texts;
    }
    static QStringList rowStates(int column)
    {
        QStringList states;
        // Kept as text so that a whole column compares with one string list and prints readably on
        // failure.
        for (int r = 0; r < matrix(column)->count(); ++r)
            states << QString::number(matrix(column)->rowAt(r)->checkState());
        return states;
    }
    static QVariant storedFavourites()
    {
        return kit::Defaults::standard()->objectForKey(QLatin1String(WFPaperLabelsFavoritesPrefKey));
    }

    // Item views get their mouse events through the viewport, so the events go there and the
    // position is in viewport coordinates. The release names the left button as its cause but has
    // no button held any more.
    static void click(QListWidget* view, QPoint at)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &release);
    }
    // The time is given by the caller, so a test can play quick typing or a long pause without
    // waiting.
    static void sendKey(QWidget* view, const QString& text, double seconds, Qt::KeyboardModifiers modifiers,
                        int key = 0)
    {
        // Without an explicit key it is taken from the first character: "a" becomes 'A', 65, which
        // is also Qt::Key_A. Keys without text, such as arrows, must be passed in.
        if (!key)
            key = text.isEmpty() ? 0 : text.at(0).toUpper().unicode();
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        // Qt counts event times in milliseconds: 1.5 seconds becomes 1500.
        event.setTimestamp(ulong(seconds * 1000));
        QApplication::sendEvent(view, &event);
    }
};

} // namespace qmtest
