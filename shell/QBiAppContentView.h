// The main window's content: the library split view (tag 113) with the
// library pane on the left and, on the right, the document host (tag 101)
// above the function holder (tag 102).
#pragma once

#include <QWidget>

class QBFunctionHolderView;
class QBHorizontalSplitView;
class QBThumblessSplitView;
class QBiAppFocusView;
class QPushButton;

class QBiAppContentView : public QWidget {
public:
    // The library pane's width at first start.
    static constexpr int kInitialLibraryWidth = 260;

    explicit QBiAppContentView(QWidget* parent = nullptr);

    QBHorizontalSplitView* librarySplitView() const { return librarySplit_; }
    QBThumblessSplitView* functionSplitView() const { return functionSplit_; }
    QBiAppFocusView* focusView() const { return focusView_; }
    QBFunctionHolderView* functionHolderView() const { return functionHolder_; }
    // The pane holding the source list (above the buttons).
    QWidget* sourceListArea() const { return sourceListArea_; }
    // Puts the source list in its place (owned from then on).
    void setSourceList(QWidget* sourceList);
    QPushButton* newDesignButton() const { return newDesign_; }
    QPushButton* newFolderButton() const { return newFolder_; }
    QPushButton* deleteButton() const { return delete_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QBHorizontalSplitView* librarySplit_;
    QWidget* libraryPane_;
    QWidget* sourceListArea_;
    QWidget* sourceList_ = nullptr;
    QPushButton* newDesign_;
    QPushButton* newFolder_;
    QPushButton* delete_;
    QBThumblessSplitView* functionSplit_;
    QBiAppFocusView* focusView_;
    QBFunctionHolderView* functionHolder_;
};
