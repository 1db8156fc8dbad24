/*
 * Runs the announcement sheet around one lazily made dialog kept in a file-level pointer. The
 * constructor puts the announcement view above the button row and connects each button to a slot,
 * which ends the dialog with that button's return code.
 */
#include "shell/QBNagPanel.h"

#include "common/QBLocalizedString.h"
#include "shell/QBNagView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit/ui/Window.h"

namespace {
QBNagPanel* gPanel = nullptr;
} // namespace

QBNagPanel* QBNagPanel::panel()
{
    if (!gPanel)
        gPanel = new QBNagPanel;
    return gPanel;
}

void QBNagPanel::resetForTesting()
{
    // Deleting null is harmless. Clearing the pointer makes the next panel() build a new dialog
    // instead of returning the deleted one.
    delete gPanel;
    gPanel = nullptr;
}

QBNagPanel::QBNagPanel()
{
    setWindowTitle(QBLocalizedString(QStringLiteral("TemplatePacksTitle")));
    auto* layout = new QVBoxLayout(this);
    view_ = new QBNagView(this);
    layout->addWidget(view_, 1);
    auto* buttons = new QHBoxLayout;
    auto* cancelButton = new QPushButton(QBLocalizedString(QStringLiteral("TemplatePacksCancel")), this);
    auto* laterButton = new QPushButton(QBLocalizedString(QStringLiteral("TemplatePacksLater")), this);
    auto* okButton = new QPushButton(QBLocalizedString(QStringLiteral("TemplatePacksOK")), this);
    kit::setWidgetTag(okButton, 1);
    okButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(laterButton);
    buttons->addWidget(okButton);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &QBNagPanel::ok);
    connect(cancelButton, &QPushButton::clicked, this, &QBNagPanel::cancel);
    connect(laterButton, &QPushButton::clicked, this, &QBNagPanel::later);
}

void QBNagPanel::ok()
{
    done(kOKReturn);
}

void QBNagPanel::cancel()
{
    done(kCancelReturn);
}

void QBNagPanel::later()
{
    done(kLaterReturn);
}

void QBNagPanel::reject()
{
    // QDialog sends Escape here, and its own version would end with 0, the code of Cancel.
    later();
}
