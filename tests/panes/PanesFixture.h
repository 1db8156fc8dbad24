// What the pane suites share: the preferences window over the real pane
// bundles, a pane's controls by name, and the settings as stored on disk.
#pragma once

#include "shell/WFPollwiseController.h"
#include "shell/WFPrefsController.h"

#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Defaults.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/PreferencePane.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace qmtest {

inline constexpr int kEdit = 0, kPaper = 1, kSharing = 2, kUpdate = 3, kDotMac = 4;

class PanesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::Defaults::resetStandard();
        WFPrefsController::setAnimationDurationForTesting(0);
    }
    void TearDown() override
    {
        kit::NotificationCenter::defaultCenter().removeObserver(this);
        WFPrefsController::resetForTesting();
        WFPollwiseController::resetForTesting();
        WFPollwiseController::setApplicationWindowProviderForTesting({});
        WFPrefsController::setAnimationDurationForTesting(150);
        kit::Bundle::setMainBundle(nullptr);
        kit::Defaults::resetStandard();
    }
    WFPrefsController* open(int pane)
    {
        WFPrefsController* prefs = WFPrefsController::init();
        prefs->showPreferencePaneWithIndex(pane);
        return prefs;
    }
    template <class T>
    T* control(WFPrefsController* prefs, int pane, const char* name)
    {
        kit::PreferencePane* p = prefs->preferencePanes()[size_t(pane)].get();
        return p ? p->mainView()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // What is stored in the domain on disk.
    static kit::Defaults stored() { return kit::Defaults(WFQuillmarkPreferences()); }
    // Leaves the shown pane by showing another.
    static void leaveTo(WFPrefsController* prefs, int pane) { prefs->showPreferencePaneWithIndex(pane); }
};

} // namespace qmtest
