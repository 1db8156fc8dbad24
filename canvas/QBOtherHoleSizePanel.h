// The sheet for a centre hole of the user's own size: the inner and outer
// insets in millimetres, and a pop-up of preset sizes that follows what is
// typed. Millimetres convert at 2.8345 points each in this sheet.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QBEditFunctionView;

namespace kit {
class PopUpButton;
}

// Insets of the presets, millimetres, by preset tag 1, 2, 3.
extern const float QBOtherHoleSizePanelInnerInset[3];
extern const float QBOtherHoleSizePanelOuterInset[3];

class QBOtherHoleSizePanel : public QDialog {
    Q_OBJECT
public:
    static constexpr float kPointsPerMillimetre = 2.8345f;
    // Entries beyond this are refused: an inset of more than a disc's radius.
    static constexpr float kMaximumInsetMillimetres = 60.0f;

    explicit QBOtherHoleSizePanel(QWidget* parent = nullptr);

    // Shows the insets (points) and begins the sheet on the view's window;
    // OK sends the result to the view's setOtherHoleSize.
    void doOtherHoleSizeInView(QBEditFunctionView* view, float inside, float outside);
    void ok();
    void cancel();
    void boundaryPopUpChanged(int tag);
    void textChanged();
    void sheetDidEnd(int returnCode);

    // Points; -1 after a cancel.
    float innerHoleResult() const { return innerHoleResult_; }
    float outerHoleResult() const { return outerHoleResult_; }

    QLineEdit* innerTextField() const { return innerTextField_; }
    QLineEdit* outerTextField() const { return outerTextField_; }
    kit::PopUpButton* boundaryPopup() const { return boundaryPopup_; }
    QPushButton* okButton() const { return okButton_; }
    // The tag of the checked preset (0: the entries match none).
    int checkedPresetTag() const;
    // Whether both fields hold usable millimetres.
    bool entriesAreValid() const;

private:
    static bool readMillimetres(const QLineEdit* field, float* value);

    QLineEdit* outerTextField_ = nullptr;
    QLineEdit* innerTextField_ = nullptr;
    kit::PopUpButton* boundaryPopup_ = nullptr;
    QPushButton* okButton_ = nullptr;
    float innerHoleResult_ = -1.0f;
    float outerHoleResult_ = -1.0f;
    QBEditFunctionView* sendResultTo_ = nullptr;
};
