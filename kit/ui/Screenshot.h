// Pictures of widgets and views as PNG files, for tests and people.
#pragma once

#include <QString>

class QWidget;

namespace kit {

class View;

// Renders the widget as it would appear now and writes a PNG atomically;
// answers success.
bool renderWidgetToPng(QWidget* widget, const QString& path);
// Draws the view and its subviews (also a view in no window) and writes a PNG
// of its bounds atomically; answers success.
bool renderViewToPng(View* view, const QString& path, float scale = 1.0f);

} // namespace kit
