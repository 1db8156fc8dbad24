// The Update pane: whether and how often the application checks for a newer
// version, the outcome and time of the last check, and Check Now. The check
// itself belongs to the application's version checker, reached through
// notifications.
#pragma once

#include "kit/ui/PreferencePane.h"

#include <QDateTime>
#include <QVariant>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

inline constexpr char WFPollwiseControllerDoUpdateNotification[] = "WFPollwiseControllerDoUpdateNotification";
inline constexpr char WFPollwiseControllerUpdateStatusNotification[] = "WFPollwiseControllerUpdateStatusNotification";
inline constexpr char WFPollwiseControllerLastUpdatePreference[] = "applastupdated";
inline constexpr char WFPollwiseControllerLastStatusPreference[] = "applaststatus";

class WFUpdatePreferences : public kit::PreferencePane {
public:
    ~WFUpdatePreferences() override;

    void mainViewDidLoad() override;
    void didSelect() override;
    void didUnselect() override;
    void updatePrefs();

    // Actions.
    void checkNow();
    void checkForUpdatesToggled();
    // The status fields from a result (invalid for none) and a date.
    void updateStatusResult(const QVariant& result, const QVariant& time);

    // The heading's text for a bundle name: every "quillmark" replaced by
    // the name unless the name begins with it.
    static QString adaptedHeading(const QString& text, const QString& bundleName);

protected:
    QWidget* makeMainView() override;

private:
    QLabel* heading_ = nullptr;
    QCheckBox* checkForUpdates_ = nullptr;
    QComboBox* checkUpdateFrequency_ = nullptr;
    QLabel* lastCheckStatus_ = nullptr;
    QLabel* lastCheckTime_ = nullptr;
    QPushButton* checkNowButton_ = nullptr;
    bool observing_ = false;
};
