// The dialog that sets the member account: the member name and the store
// folder (typed, or chosen with a folder panel). OK is enabled only for a
// valid account, which is then saved.
#pragma once

class QWidget;

namespace kit::dotmac {

class AccountDialog {
public:
    // Runs the dialog over `parent`; answers whether an account was saved.
    static bool run(QWidget* parent);
};

} // namespace kit::dotmac
