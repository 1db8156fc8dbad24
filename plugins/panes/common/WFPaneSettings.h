// How every pane reads and writes the application's settings: through a
// fresh defaults object over the shared domain for each occasion. A write
// ends with synchronize (the values reach the file), then the standard
// defaults are made to read the domain again, then the pane's notification.
//
// Compiled into each pane bundle; it holds no process-wide state.
#pragma once

#include "kit/foundation/Defaults.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QWidget;

class WFPaneSettings {
public:
    // A new defaults object over WFQuillmarkPreferences().
    WFPaneSettings();

    bool boolForKey(const char* key) const;
    float floatForKey(const char* key) const;
    qint64 integerForKey(const char* key) const;
    QVariant objectForKey(const char* key) const;

    void setBool(bool value, const char* key);
    void setFloat(float value, const char* key);
    void setInteger(qint64 value, const char* key);
    void setObject(const QVariant& value, const char* key);

    // Synchronises, resets the standard defaults, then posts `notification`
    // (none when empty) with `object` as sender.
    void finishWrite(const char* notification = nullptr, const void* object = nullptr);

private:
    std::unique_ptr<kit::Defaults> defaults_;
};

// Reads a number typed by the user: the C form ("2.5") or the user's
// locale's; none for anything else, NaN and infinities included.
std::optional<double> WFPaneNumber(const QString& text);
// True when the view lies in the application's main window.
bool WFPaneIsInMainWindow(const QWidget* view);
// A number as a field shows it.
QString WFPaneNumberText(double value);
