// Alerts: a message, an informative text and up to three buttons, run
// application-modal (runModal) or as a sheet on a window.
//
// Two numberings, as on the platform:
//  - alerts made with alertWithMessageText (and the beginAlertSheet /
//    runAlertPanel functions) answer 1 for the default button, 0 for the
//    alternate and -1 for the other;
//  - alerts whose buttons come from addButtonWithTitle answer 1000, 1001 and
//    1002 in the order the buttons were added.
// Return picks the default (first) button; Escape picks a button titled
// "Cancel" when there is one, else does nothing.
#pragma once

#include "kit/ui/Sheet.h"

#include <QDialog>
#include <QImage>

#include <vector>

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace kit {

class Window;

constexpr int NSAlertDefaultReturn = 1;
constexpr int NSAlertAlternateReturn = 0;
constexpr int NSAlertOtherReturn = -1;
constexpr int NSAlertErrorReturn = -2;
constexpr int NSAlertFirstButtonReturn = 1000;
constexpr int NSAlertSecondButtonReturn = 1001;
constexpr int NSAlertThirdButtonReturn = 1002;

enum AlertStyle { WarningAlertStyle = 0, InformationalAlertStyle = 1, CriticalAlertStyle = 2 };

class Alert : public QDialog {
    Q_OBJECT
public:
    explicit Alert(QWidget* parent = nullptr);
    ~Alert() override;

    // Empty button titles leave the button out; an empty default title gives "OK".
    static Alert* alertWithMessageText(const QString& messageText, const QString& defaultButton,
                                       const QString& alternateButton, const QString& otherButton,
                                       const QString& informativeText);

    // A run of more than `longest` characters without a space (a long file
    // name, say) is shown shortened in the middle, so that no alert grows
    // past the screen; the texts themselves are kept whole.
    static QString shortenedForDisplay(const QString& text, int longest = 40);
    QString messageText() const;
    void setMessageText(const QString& text);
    QString informativeText() const;
    void setInformativeText(const QString& text);
    AlertStyle alertStyle() const { return style_; }
    void setAlertStyle(AlertStyle style);
    void setIcon(const QImage& icon);

    // Adds a button answering 1000 + its position; the first is the default.
    QPushButton* addButtonWithTitle(const QString& title);
    // Buttons in the order they were added (default first).
    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    QPushButton* buttonWithReturnCode(int code) const;
    int returnCodeOfButton(const QPushButton* button) const;

    // Application-modal; answers the chosen button's code.
    int runModal();
    // As a sheet on the window; the completion gets the code.
    bool beginSheetModalForWindow(QWidget* window, SheetCompletion completion);
    bool beginSheetModalForWindow(Window* window, SheetCompletion completion);

public slots:
    void reject() override;

private:
    QPushButton* addButton(const QString& title, int code);
    void updateIcon();

    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* informative_ = nullptr;
    // The texts as given; the labels show them with long words shortened.
    QString messageText_;
    QString informativeText_;
    QHBoxLayout* buttonRow_ = nullptr;
    std::vector<QPushButton*> buttons_;
    AlertStyle style_ = WarningAlertStyle;
    QImage customIcon_;
};

// Sheets made, shown and deleted in one call; the completion gets 1, 0 or -1.
bool beginAlertSheet(const QString& title, const QString& defaultButton, const QString& alternateButton,
                     const QString& otherButton, Window* window, SheetCompletion completion,
                     const QString& message);
bool beginCriticalAlertSheet(const QString& title, const QString& defaultButton, const QString& alternateButton,
                             const QString& otherButton, Window* window, SheetCompletion completion,
                             const QString& message);
bool beginInformationalAlertSheet(const QString& title, const QString& defaultButton,
                                  const QString& alternateButton, const QString& otherButton, Window* window,
                                  SheetCompletion completion, const QString& message);
// The same on a plain widget's window.
bool beginAlertSheet(const QString& title, const QString& defaultButton, const QString& alternateButton,
                     const QString& otherButton, QWidget* window, SheetCompletion completion,
                     const QString& message, AlertStyle style = WarningAlertStyle);

// Application-modal panels; answer 1, 0 or -1.
int runAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                  const QString& alternateButton, const QString& otherButton);
int runCriticalAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                          const QString& alternateButton, const QString& otherButton);
int runInformationalAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                               const QString& alternateButton, const QString& otherButton);

} // namespace kit
