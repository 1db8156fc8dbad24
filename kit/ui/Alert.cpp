/*
 * Builds alert dialogs out of Qt widgets and runs them in a blocking loop or as a sheet. The
 * constructor lays out the icon, the two texts and an empty button row; addButton then fills the
 * row and ties each button to a return code, which a click passes to done(). The code comes back
 * from exec() in runModal, or through the completion of a sheet. Buttons have to be in place
 * before the alert runs, else a single OK is supplied. The free functions at the end build a whole
 * alert from strings and also delete it.
 */
#include "kit/ui/Alert.h"

#include "kit/ui/Window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kit {

namespace {
// Name of the dynamic property in which addButton stores each button's code; both lookups below
// read it back, so the code travels with the button and needs no table beside buttons_.
const char kReturnCodeProperty[] = "kitAlertReturnCode";
const QString kCancelTitle = QStringLiteral("Cancel");
const QString kDefaultTitle = QStringLiteral("OK");
}

Alert::Alert(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString());
    setModal(true);
    auto* outer = new QHBoxLayout(this);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    outer->addWidget(icon_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    outer->addLayout(column, 1);
    message_ = new QLabel(this);
    QFont bold = message_->font();
    bold.setBold(true);
    message_->setFont(bold);
    message_->setWordWrap(true);
    // Plain text keeps a message with angle brackets or an ampersand from being read as rich text;
    // it appears just as it was given.
    message_->setTextFormat(Qt::PlainText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    informative_ = new QLabel(this);
    informative_->setWordWrap(true);
    informative_->setTextFormat(Qt::PlainText);
    informative_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Starts hidden because a layout gives a hidden widget no room; setInformativeText shows the
    // label once there is text.
    informative_->hide();
    column->addWidget(message_);
    column->addWidget(informative_);
    column->addSpacing(12);
    buttonRow_ = new QHBoxLayout;
    // This stretch pushes the buttons to the right edge. It is item 0 of the row, and addButton's
    // insert positions count on it being there.
    buttonRow_->addStretch(1);
    column->addLayout(buttonRow_);
    // A word-wrapped label can be squeezed very narrow, so this minimum keeps the text column at
    // least 320 wide.
    message_->setMinimumWidth(320);
    updateIcon();
}

Alert::~Alert() = default;

// Adds the buttons in the order default, alternate, other, since addButton makes the first one the
// default and places the rest by their order. The alert has no parent, so the caller owns it and
// has to delete it.
Alert* Alert::alertWithMessageText(const QString& messageText, const QString& defaultButton,
                                   const QString& alternateButton, const QString& otherButton,
                                   const QString& informativeText)
{
    auto* alert = new Alert;
    alert->setMessageText(messageText);
    alert->setInformativeText(informativeText);
    alert->addButton(defaultButton.isEmpty() ? kDefaultTitle : defaultButton, NSAlertDefaultReturn);
    if (!alternateButton.isEmpty())
        alert->addButton(alternateButton, NSAlertAlternateReturn);
    // With no alternate title the other button is the second one added, so it sits beside the
    // default instead of at the far left, but it still answers -1.
    if (!otherButton.isEmpty())
        alert->addButton(otherButton, NSAlertOtherReturn);
    return alert;
}

// Copies the text word by word, cutting the middle out of words that are too long. Every space,
// tab and line break is kept as it is, so the wrapping and the paragraphs stay the same.
QString Alert::shortenedForDisplay(const QString& text, int longest)
{
    // Below 3 there is no room for a character on each side of the ellipsis, so the text is
    // returned whole.
    if (longest < 3)
        return text;
    QString out;
    qsizetype start = 0;
    // Appends the word that runs from start up to, but not including, end. An empty word, as
    // between two spaces, adds nothing.
    auto flush = [&](qsizetype end) {
        const QString word = text.mid(start, end - start);
        if (word.size() <= longest) {
            out += word;
            return;
        }
        // One place goes to the ellipsis and the odd one to the tail: for 40, head is 19 and tail
        // is 39 - 19 = 20, so the result is exactly 40 long. The end of a file name, with its
        // extension, stays readable.
        const qsizetype head = (longest - 1) / 2;
        const qsizetype tail = longest - 1 - head;
        out += word.left(head) + QChar(0x2026) + word.right(tail);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            flush(i);
            out += text.at(i);
            start = i + 1;
        }
    }
    // The last word has no space after it to trigger a flush, so it is flushed here.
    flush(text.size());
    return out;
}

QString Alert::messageText() const
{
    return messageText_;
}

void Alert::setMessageText(const QString& text)
{
    messageText_ = text;
    message_->setText(shortenedForDisplay(text));
}

QString Alert::informativeText() const
{
    return informativeText_;
}

void Alert::setInformativeText(const QString& text)
{
    informativeText_ = text;
    informative_->setText(shortenedForDisplay(text));
    // An empty text hides the label again, which closes the gap it would leave above the buttons.
    informative_->setVisible(!text.isEmpty());
}

void Alert::setAlertStyle(AlertStyle style)
{
    style_ = style;
    updateIcon();
}

// A custom image takes precedence over the style's icon, whichever was set last. Setting a null
// image brings the style's icon back.
void Alert::setIcon(const QImage& icon)
{
    customIcon_ = icon;
    updateIcon();
}

void Alert::updateIcon()
{
    if (!customIcon_.isNull()) {
        // The image fits inside 48 by 48 with its proportions kept: one of 96 by 48 becomes 48 by
        // 24.
        icon_->setPixmap(QPixmap::fromImage(customIcon_).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        return;
    }
    const QStyle::StandardPixmap which = style_ == CriticalAlertStyle ? QStyle::SP_MessageBoxCritical
                                         : style_ == InformationalAlertStyle ? QStyle::SP_MessageBoxInformation
                                                                            : QStyle::SP_MessageBoxWarning;
    icon_->setPixmap(style()->standardIcon(which).pixmap(48, 48));
}

// Adds the button to the row and to buttons_, whose order is the order of adding and not the order
// on screen. With three buttons the row reads, from the left: third, stretch, second, first.
QPushButton* Alert::addButton(const QString& title, int code)
{
    auto* button = new QPushButton(title, this);
    button->setProperty(kReturnCodeProperty, code);
    // In a dialog, push buttons are auto-default, so one that has the focus would take over
    // Return. Turning that off leaves Return to the button made default below.
    button->setAutoDefault(false);
    // The first button is the default, at the right end; later ones go to its left,
    // and a third one (the "other" button) to the far left.
    if (buttons_.empty()) {
        button->setDefault(true);
        buttonRow_->addWidget(button);
    } else if (buttons_.size() == 1) {
        buttonRow_->insertWidget(buttonRow_->indexOf(buttons_[0]), button);
    } else {
        buttonRow_->insertWidget(0, button);
        buttonRow_->insertStretch(1, 1);
    }
    buttons_.push_back(button);
    // done() closes the dialog and makes the code the result of exec(), so runModal can return it
    // as it is.
    connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
    return button;
}

QPushButton* Alert::addButtonWithTitle(const QString& title)
{
    // The size is read before the button is added, so the first gets 1000 + 0 and the second 1001.
    // Buttons already there count too, whatever their codes.
    return addButton(title, NSAlertFirstButtonReturn + int(buttons_.size()));
}

QPushButton* Alert::buttonWithReturnCode(int code) const
{
    for (QPushButton* b : buttons_)
        if (b->property(kReturnCodeProperty).toInt() == code)
            return b;
    return nullptr;
}

int Alert::returnCodeOfButton(const QPushButton* button) const
{
    // A null button answers -2, which is none of the codes handed out in this code.
    return button ? button->property(kReturnCodeProperty).toInt() : NSAlertErrorReturn;
}

// QDialog calls this for Escape and also when the window is closed. It finishes with the code of
// the Cancel button, as a click on it would; the title is compared without regard to case.
void Alert::reject()
{
    for (QPushButton* b : buttons_)
        if (b->text().compare(kCancelTitle, Qt::CaseInsensitive) == 0) {
            done(returnCodeOfButton(b));
            return;
        }
    // No Cancel button: the alert stays until a button is chosen.
}

int Alert::runModal()
{
    // An alert without buttons could not be answered, as reject() does nothing without a Cancel
    // button. The OK added here answers 1000.
    if (buttons_.empty())
        addButtonWithTitle(kDefaultTitle);
    setWindowModality(Qt::ApplicationModal);
    adjustSize();
    return exec();
}

bool Alert::beginSheetModalForWindow(QWidget* window, SheetCompletion completion)
{
    if (buttons_.empty())
        addButtonWithTitle(kDefaultTitle);
    return Sheet::beginSheet(this, window, std::move(completion));
}

bool Alert::beginSheetModalForWindow(Window* window, SheetCompletion completion)
{
    // The conditional has the type QWidget*, even for a null window, so this calls the widget
    // overload and not itself.
    return beginSheetModalForWindow(window ? window->widget() : nullptr, std::move(completion));
}

// The alert lives until its completion has run. The caller's completion goes first, and the
// QPointer covers the case that the alert is gone by the time it returns.
bool beginAlertSheet(const QString& title, const QString& defaultButton, const QString& alternateButton,
                     const QString& otherButton, QWidget* window, SheetCompletion completion,
                     const QString& message, AlertStyle style)
{
    Alert* alert = Alert::alertWithMessageText(title, defaultButton, alternateButton, otherButton, message);
    alert->setAlertStyle(style);
    QPointer<Alert> p(alert);
    const bool begun = alert->beginSheetModalForWindow(window, [p, completion](int code) {
        if (completion)
            completion(code);
        if (p)
            p->deleteLater();
    });
    // When no sheet was begun, the alert is deleted at once instead of waiting for a completion.
    if (!begun)
        delete alert;
    return begun;
}

bool beginAlertSheet(const QString& title, const QString& defaultButton, const QString& alternateButton,
                     const QString& otherButton, Window* window, SheetCompletion completion,
                     const QString& message)
{
    return beginAlertSheet(title, defaultButton, alternateButton, otherButton,
                           window ? window->widget() : nullptr, std::move(completion), message,
                           WarningAlertStyle);
}

bool beginCriticalAlertSheet(const QString& title, const QString& defaultButton, const QString& alternateButton,
                             const QString& otherButton, Window* window, SheetCompletion completion,
                             const QString& message)
{
    return beginAlertSheet(title, defaultButton, alternateButton, otherButton,
                           window ? window->widget() : nullptr, std::move(completion), message,
                           CriticalAlertStyle);
}

bool beginInformationalAlertSheet(const QString& title, const QString& defaultButton,
                                  const QString& alternateButton, const QString& otherButton, Window* window,
                                  SheetCompletion completion, const QString& message)
{
    return beginAlertSheet(title, defaultButton, alternateButton, otherButton,
                           window ? window->widget() : nullptr, std::move(completion), message,
                           InformationalAlertStyle);
}

namespace {
// Shared by the three panel functions. The unique_ptr deletes the alert after runModal has
// returned its code, so nothing outlives the call.
int runPanel(AlertStyle style, const QString& title, const QString& message, const QString& defaultButton,
             const QString& alternateButton, const QString& otherButton)
{
    std::unique_ptr<Alert> alert(
        Alert::alertWithMessageText(title, defaultButton, alternateButton, otherButton, message));
    alert->setAlertStyle(style);
    return alert->runModal();
}
} // namespace

int runAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                  const QString& alternateButton, const QString& otherButton)
{
    return runPanel(WarningAlertStyle, title, message, defaultButton, alternateButton, otherButton);
}

int runCriticalAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                          const QString& alternateButton, const QString& otherButton)
{
    return runPanel(CriticalAlertStyle, title, message, defaultButton, alternateButton, otherButton);
}

int runInformationalAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                               const QString& alternateButton, const QString& otherButton)
{
    return runPanel(InformationalAlertStyle, title, message, defaultButton, alternateButton, otherButton);
}

} // namespace kit
