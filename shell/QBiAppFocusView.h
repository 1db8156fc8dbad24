// The document host of the main window (view tag 101): hosts the current
// function's editor, hands it the focused design and the view type, and
// switches to Edit when an ordinary design is focused in Templates or
// Factory.
#pragma once

#include "model/QBiAppDocument.h"
#include "shell/QBiAppDocumentViewInterface.h"

#include <QString>
#include <QWidget>

class QBFunctionHolderView;

class QBiAppFocusView : public QWidget, public QBiAppDocumentViewInterface {
public:
    static constexpr int kTag = 101;
    // The surround colour of the work area.
    static constexpr float kSurroundWhite = 0.95f;

    explicit QBiAppFocusView(QWidget* parent = nullptr);

    // The hosted editor, or none.
    QWidget* subview() const { return subview_; }
    void setSubview(QWidget* editor);
    // Takes the editor out (telling it to release its focus); it keeps its
    // document and becomes a hidden child of `stash`.
    void removeSubview(QWidget* stash = nullptr);

    int viewType() const override { return viewType_; }
    void setViewType(int viewType);
    QString preferredElementType() const override { return preferredElementType_; }
    void setPreferredElementType(const QString& type) override { preferredElementType_ = type; }

    QBiAppDocumentPtr document() const override { return document_; }
    void setDocument(const QBiAppDocumentPtr& document) override;

    // The function holder beside it (set by the content view).
    void setFunctionHolder(QBFunctionHolderView* holder) { holder_ = holder; }
    QWidget* viewForPrinting() { return subview_ ? subview_ : this; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void setSubviewViewType();
    void setSubviewDocument(const QBiAppDocumentPtr& document);
    void layoutSubview();

    QWidget* subview_ = nullptr;
    QBiAppDocumentPtr document_;
    int viewType_ = -1;
    QString preferredElementType_ = QStringLiteral("Disc");
    QBFunctionHolderView* holder_ = nullptr;
};
