/*
 * Builds the main window's content as two nested split views: the library pane beside a second
 * split, which holds the focus view above the function holder. The constructor sets up the whole
 * tree once with starting sizes, and resizeEvent later passes size changes to the outer split
 * alone. The buttons send their commands through the application, so this view needs no pointer to
 * whatever carries them out.
 */
#include "shell/QBiAppContentView.h"

#include "common/QBLocalizedString.h"
#include "kit/ui/Application.h"
#include "shell/QBFunctionHolderView.h"
#include "controls/QBHorizontalSplitView.h"
#include "controls/QBThumblessSplitView.h"
#include "shell/QBiAppFocusView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* commandButton(const char* titleKey, const char* action, QWidget* parent)
{
    auto* b = new QPushButton(QBLocalizedString(QLatin1String(titleKey)), parent);
    const QString name = QLatin1String(action);
    // The button is also the context object, so the connection ends with it and the captured
    // pointer is not used after its deletion.
    QObject::connect(b, &QPushButton::clicked, b,
                     [b, name] { kit::Application::shared().sendAction(name, nullptr, kit::Sender(b)); });
    return b;
}

} // namespace

QBiAppContentView::QBiAppContentView(QWidget* parent)
    : QWidget(parent), librarySplit_(new QBHorizontalSplitView(this)), libraryPane_(new QWidget),
      sourceListArea_(new QWidget), functionSplit_(new QBThumblessSplitView),
      focusView_(new QBiAppFocusView), functionHolder_(new QBFunctionHolderView)
{
    resize(1000, 700);
    auto* paneLayout = new QVBoxLayout(libraryPane_);
    paneLayout->setContentsMargins(0, 0, 0, 4);
    paneLayout->setSpacing(4);
    paneLayout->addWidget(sourceListArea_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 0, 4, 0);
    newDesign_ = commandButton("ButtonNewDesign", "newDocument:", libraryPane_);
    newFolder_ = commandButton("ButtonNewFolder", "newFolder:", libraryPane_);
    delete_ = commandButton("ButtonDelete", "delete:", libraryPane_);
    buttons->addWidget(newDesign_);
    buttons->addWidget(newFolder_);
    buttons->addWidget(delete_);
    paneLayout->addLayout(buttons);
    auto* listLayout = new QVBoxLayout(sourceListArea_);
    listLayout->setContentsMargins(0, 0, 0, 0);

    // At the starting 1000 by 700 the pane takes 260 of the width and the function split the other
    // 740.
    libraryPane_->setGeometry(0, 0, kInitialLibraryWidth, height());
    librarySplit_->addSubview(libraryPane_);
    functionSplit_->setGeometry(0, 0, width() - kInitialLibraryWidth, height());
    librarySplit_->addSubview(functionSplit_);
    librarySplit_->setInitialLeftWidth(kInitialLibraryWidth);

    // The function holder starts with just its header's height at the bottom, and the focus view
    // gets the rest.
    focusView_->setGeometry(0, 0, functionSplit_->width(), height() - QBFunctionHolderView::kHeaderHeight);
    functionHolder_->setGeometry(0, focusView_->height(), functionSplit_->width(),
                                 QBFunctionHolderView::kHeaderHeight);
    functionSplit_->addSubview(focusView_);
    functionSplit_->addSubview(functionHolder_);
    focusView_->setFunctionHolder(functionHolder_);
    functionHolder_->setFocusView(focusView_);
    librarySplit_->setGeometry(rect());
}

void QBiAppContentView::setSourceList(QWidget* sourceList)
{
    if (sourceList_ == sourceList)
        return;
    // The check above matters here: without it, setting the same list again would delete it and
    // then add the dead widget. Null leaves the area empty.
    delete sourceList_;
    sourceList_ = sourceList;
    if (sourceList)
        sourceListArea_->layout()->addWidget(sourceList);
}

void QBiAppContentView::resizeEvent(QResizeEvent*)
{
    librarySplit_->setGeometry(rect());
}
