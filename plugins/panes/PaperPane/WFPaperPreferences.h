// The Paper pane: the print bleed in millimetres. Leaving the pane writes
// it and posts "WFPrintPaperViewBleedDidChange", changed or not. A bleed that
// is not a number, or negative, is refused with a message; an empty field
// keeps the stored value.
#pragma once

#include "kit/ui/PreferencePane.h"

class QComboBox;
class QLabel;

inline constexpr char WFPrintPaperViewBleedDidChange[] = "WFPrintPaperViewBleedDidChange";

class WFPaperPreferences : public kit::PreferencePane {
public:
    void mainViewDidLoad() override;
    void didSelect() override;
    void didUnselect() override;
    void updatePrefs();

protected:
    QWidget* makeMainView() override;

private:
    QComboBox* bleedBox_ = nullptr;
    QLabel* message_ = nullptr;
};
