// Where the main window gets the panel and the editor of each function
// (0 Templates, 1 Factory, 2 Edit, 3 Paper, 4 Store). The subsystems that own
// the functions register their makers at start-up; a function without a
// maker gets an empty view, and Edit without one gets a preview that draws
// the focused design and edits nothing.
#pragma once

#include <QWidget>
#include <functional>

class QBFunctionRegistry {
public:
    using Maker = std::function<QWidget*()>;

    static void registerPanel(int function, Maker maker);
    static void registerEditor(int function, Maker maker);
    // Tests: forget every maker.
    static void reset();

    // A new panel or editor (owned by the caller); never null.
    static QWidget* makePanel(int function);
    static QWidget* makeEditor(int function);
    // Whether a subsystem registered one.
    static bool hasPanel(int function);
    static bool hasEditor(int function);
};
