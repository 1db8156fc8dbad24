/*
 * Gives panes typed access to the settings by C-string key, with helpers that parse and format
 * numbers and test where a view sits. Setters only hand values to the object's own defaults; a
 * series of them is closed by one finishWrite.
 */
#include "plugins/panes/common/WFPaneSettings.h"

#include "common/WFQuillmarkPrefs.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

#include <QLocale>

#include <cmath>

WFPaneSettings::WFPaneSettings() : defaults_(std::make_unique<kit::Defaults>(WFQuillmarkPreferences())) {}

bool WFPaneSettings::boolForKey(const char* key) const
{
    return defaults_->boolForKey(QLatin1String(key));
}

float WFPaneSettings::floatForKey(const char* key) const
{
    return defaults_->floatForKey(QLatin1String(key));
}

qint64 WFPaneSettings::integerForKey(const char* key) const
{
    return defaults_->integerForKey(QLatin1String(key));
}

QVariant WFPaneSettings::objectForKey(const char* key) const
{
    return defaults_->objectForKey(QLatin1String(key));
}

void WFPaneSettings::setBool(bool value, const char* key)
{
    defaults_->setBool(value, QLatin1String(key));
}

void WFPaneSettings::setFloat(float value, const char* key)
{
    defaults_->setFloat(value, QLatin1String(key));
}

void WFPaneSettings::setInteger(qint64 value, const char* key)
{
    defaults_->setInteger(value, QLatin1String(key));
}

void WFPaneSettings::setObject(const QVariant& value, const char* key)
{
    defaults_->setObject(value, QLatin1String(key));
}

// The order matters: the values are written out before the standard defaults are reset, so these
// reread the new ones, and observers are told last, when both steps are done.
void WFPaneSettings::finishWrite(const char* notification, const void* object)
{
    defaults_->synchronize();
    kit::Defaults::resetStandard();
    if (notification && *notification)
        kit::NotificationCenter::defaultCenter().postNotification(QLatin1String(notification), object);
}

// The C form is tried first, so "1.234" is 1.234 even under a German locale, while "2,5" fails
// there and is then read as 2.5 by that locale. Blank text gives none.
std::optional<double> WFPaneNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    double value = QLocale::c().toDouble(t, &ok);
    if (!ok)
        value = QLocale().toDouble(t, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Seven significant digits hide the noise of a float widened to double: 0.1f is shown as 0.1, with
// the locale's decimal sign.
QString WFPaneNumberText(double value)
{
    return QLocale().toString(value, 'g', 7);
}

bool WFPaneIsInMainWindow(const QWidget* view)
{
    kit::Window* window = kit::Window::forWidget(view);
    // The null test keeps a view without a window from matching an application without a main
    // window.
    return window && kit::Application::shared().mainWindow() == window;
}
