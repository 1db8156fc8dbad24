// A progress sheet: a message, a progress bar and a Cancel button, shown as
// a sheet over a window. The bar is indeterminate until it is given a
// maximum. Cancel calls the cancel handler; ending the sheet is left to
// whoever began it.
#pragma once

#include "kit/ui/Sheet.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kit {

class Window;

class ProgressSheet : public QDialog {
    Q_OBJECT
public:
    explicit ProgressSheet(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;
    void setCancelTitle(const QString& title);

    // Indeterminate: a moving bar without a value.
    bool isIndeterminate() const;
    void setIndeterminate(bool indeterminate);
    // A determinate bar from 0 to `maximum`; the value is clamped to it.
    void setMaxValue(double maximum);
    double maxValue() const { return max_; }
    void setDoubleValue(double value);
    double doubleValue() const { return value_; }

    void setCancelHandler(std::function<void()> handler) { cancel_ = std::move(handler); }
    // What the Cancel button does (also Escape).
    void cancel();

    // Whether the sheet is shown or waits to be shown on a window.
    bool isSheetVisible() const { return Sheet::isSheet(this); }
    bool beginSheet(Window* window, SheetCompletion completion = {});
    bool beginSheet(QWidget* window, SheetCompletion completion = {});
    void endSheet(int returnCode = 0);

    QProgressBar* progressBar() const { return bar_; }
    QPushButton* cancelButton() const { return cancelButton_; }

public slots:
    void reject() override;

private:
    void applyValue();

    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::function<void()> cancel_;
    bool indeterminate_ = true;
    double max_ = 0;
    double value_ = 0;
};

} // namespace kit
