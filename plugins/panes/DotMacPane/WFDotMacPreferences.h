// The .Mac pane: publishing My Templates to chosen members (the
// subscribers) and receiving the templates of others (the publishers). The
// check boxes announce at once; the settings and the lists are written when
// the pane is left, and a list is announced then only when it changed.
#pragma once

#include "kit/ui/PreferencePane.h"

#include <QStringList>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;

inline constexpr char WFDotMacPreferencesDidChange[] = "WFDotMacPreferencesDidChange";

class WFDotMacPreferences : public kit::PreferencePane {
public:
    ~WFDotMacPreferences() override;

    void initWithBundle(std::shared_ptr<kit::Bundle> bundle) override;
    void mainViewDidLoad() override;
    void didSelect() override;
    void didUnselect() override;
    void updatePrefs();
    void buttonToggled(QCheckBox* sender);

    // Names split at every ",", each trimmed of spaces and tabs; nothing
    // else is dropped.
    static QStringList commaDelimitedItemsFrom(const QString& text);

protected:
    QWidget* makeMainView() override;

private:
    QCheckBox* shareTemplatesButton_ = nullptr;
    QLineEdit* subscribers_ = nullptr;
    QCheckBox* accessTemplatesButton_ = nullptr;
    QLineEdit* publishers_ = nullptr;
    QPushButton* accountButton_ = nullptr;
    std::optional<QStringList> lastSubscribers_;
    std::optional<QStringList> lastPublishers_;
    bool observing_ = false;
};
