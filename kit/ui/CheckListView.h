// A column of text rows, some with a check box at their left whose state is
// on (1), off (0) or mixed (-1).
//
// The user toggles a box by clicking inside it (press and release within the
// box, like a real check box; the row's selection stays as it is) or with the
// space bar on the selected row. A toggle turns on from off and from mixed,
// and off from on; the onToggle callback follows. Every key first goes to the
// key filter with its event timestamp and modifiers, so a column can do its
// own typing-select.
#pragma once

#include <QListWidget>
#include <QListWidgetItem>
#include <QVariant>

#include <functional>

namespace kit {

// One row. Without a check box unless made with one.
class CheckRow : public QListWidgetItem {
public:
    static constexpr int kOn = 1;
    static constexpr int kOff = 0;
    static constexpr int kMixed = -1;

    explicit CheckRow(const QString& text, bool checkBox = false, int state = kOff);

    bool hasCheckBox() const { return checkBox_; }
    int checkState() const;
    void setCheckState(int state);
    // 0 when on, else 1; answers the new state.
    int toggleCheckState();

    // The value the row stands for (its text shows it); defaults to the text.
    QVariant objectValue() const { return data(kObjectValueRole); }
    void setObjectValue(const QVariant& value) { setData(kObjectValueRole, value); }
    QVariant representedObject() const { return data(kRepresentedRole); }
    void setRepresentedObject(const QVariant& value) { setData(kRepresentedRole, value); }

    static constexpr int kObjectValueRole = Qt::UserRole + 1;
    static constexpr int kRepresentedRole = Qt::UserRole + 2;

private:
    bool checkBox_;
};

class CheckListView : public QListWidget {
public:
    // What a key filter sees of a key press.
    struct KeyPress {
        int key = 0;
        QString text;
        Qt::KeyboardModifiers modifiers;
        double timestamp = 0; // seconds, from the event
    };

    explicit CheckListView(QWidget* parent = nullptr);

    // Takes the row; its tool tip is its text.
    void addRow(CheckRow* row);
    CheckRow* rowAt(int row) const;
    int numberOfRows() const { return count(); }
    // -1 when none.
    int selectedRow() const;
    void selectRow(int row);

    // Where the row's box is drawn, in viewport coordinates; empty without a box.
    QRect checkBoxRect(int row) const;
    // Toggles the row's box as a click on it does (callback included).
    void toggleRow(int row);

    // After the user toggled a box: the row and its new state.
    std::function<void(int row, int state)> onToggle;
    // Sees every key press first; answers true when it took it.
    std::function<bool(const KeyPress&)> keyFilter;
    // Every mouse press, before it is handled.
    std::function<void()> onMouseDown;

    static KeyPress keyPressOf(const QKeyEvent& event);
    // Shift, control, option (alt) or command (meta).
    static bool hasCommandModifiers(Qt::KeyboardModifiers modifiers)
    {
        return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int pressedBox_ = -1;
};

} // namespace kit
