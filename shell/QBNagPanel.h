// The template-pack announcement sheet: the announcement view and the
// buttons OK (tag 1, the default), Later and Cancel, ending the sheet with 1,
// -1 and 0.
#pragma once

#include <QDialog>

class QBNagView;

class QBNagPanel : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOKReturn = 1;
    static constexpr int kCancelReturn = 0;
    static constexpr int kLaterReturn = -1;

    // The shared panel, made on first use.
    static QBNagPanel* panel();
    // Tests: drops the shared panel.
    static void resetForTesting();

    QBNagView* view() const { return view_; }

public slots:
    void ok();
    void cancel();
    void later();
    // Escape is Later: nothing is recorded.
    void reject() override;

private:
    QBNagPanel();
    QBNagView* view_ = nullptr;
};
