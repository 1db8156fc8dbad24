// The Edit pane: the nudge step, the rotation step with Shift and the grid
// spacing. Values are written when the pane is left; entries that would
// stall the canvas (not a number, 0 or less) are refused with a message and
// the field shows the stored value again.
#pragma once

#include "kit/ui/PreferencePane.h"

class QLabel;
class QLineEdit;

class WFEditPreferences : public kit::PreferencePane {
public:
    void initWithBundle(std::shared_ptr<kit::Bundle> bundle) override;
    void mainViewDidLoad() override;
    void didSelect() override;
    void didUnselect() override;
    // Settings to fields.
    void updatePrefs();

protected:
    QWidget* makeMainView() override;

private:
    struct Field {
        const char* key;
        QLineEdit* edit = nullptr;
        QLabel* message = nullptr;
    };
    Field fields_[3] = {{"keyboardIncrement"}, {"constrainAngle"}, {"gridlineEvery"}};
};
