/*
 * Builds a modal form, fills it from the stored account and saves the two fields when OK is
 * pressed. The fields themselves hold the state: current() reads them afresh for the OK button's
 * check and for the save, so both judge the same trimmed text.
 */
#include "kit/dotmac/AccountDialog.h"

#include "kit/dotmac/Account.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace kit::dotmac {

bool AccountDialog::run(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dotMacAccountDialog"));
    dialog.setWindowTitle(QObject::tr("Member Account"));
    // The widgets and layouts made with new end up owned by the dialog and go with it when it
    // leaves the stack.
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLineEdit(&dialog);
    name->setObjectName(QStringLiteral("memberName"));
    auto* folder = new QLineEdit(&dialog);
    folder->setObjectName(QStringLiteral("storeFolder"));
    auto* choose = new QPushButton(QObject::tr("Choose…"), &dialog);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(choose);
    form->addRow(QObject::tr("Member name:"), name);
    form->addRow(QObject::tr("Shared folder:"), folderRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    if (std::optional<Account> account = Account::load()) {
        name->setText(account->memberName);
        folder->setText(account->storeFolder);
    }
    const auto current = [&] {
        Account a;
        a.memberName = name->text().trimmed();
        a.storeFolder = folder->text().trimmed();
        return a;
    };
    const auto check = [&] { buttons->button(QDialogButtonBox::Ok)->setEnabled(current().isValid()); };
    QObject::connect(name, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(folder, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(choose, &QPushButton::clicked, &dialog, [&] {
        const QString chosen = QFileDialog::getExistingDirectory(&dialog, QString(),
                                                                 folder->text().isEmpty() ? QDir::homePath()
                                                                                          : folder->text());
        // Empty when the panel was cancelled, so the typed text stays. setText() emits
        // textChanged, which runs check() for a chosen folder too.
        if (!chosen.isEmpty())
            folder->setText(chosen);
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Run once by hand: the setText() calls above came before the connections, and without a
    // stored account OK would start enabled over empty fields.
    check();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return current().save();
}

} // namespace kit::dotmac
