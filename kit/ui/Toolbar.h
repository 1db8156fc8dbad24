// A window toolbar: items with an identifier, a label, an image, a tag and
// an action, shown with icon and label, one of them marked as selected.
// Users cannot customise it (no palette, no saved configuration).
#pragma once

#include <QImage>
#include <QString>
#include <QToolBar>

#include <functional>
#include <vector>

class QAction;
class QActionGroup;

namespace kit {

class Window;
class Toolbar;

class ToolbarItem {
public:
    QString itemIdentifier() const { return identifier_; }
    QString label() const;
    int tag() const { return tag_; }
    bool isEnabled() const;
    void setEnabled(bool enabled);
    QAction* action() const { return action_; }

private:
    friend class Toolbar;
    QString identifier_;
    int tag_ = 0;
    QAction* action_ = nullptr;
};

class Toolbar : public QToolBar {
    Q_OBJECT
public:
    using Action = std::function<void(ToolbarItem& sender)>;

    explicit Toolbar(const QString& identifier, QWidget* parent = nullptr);
    ~Toolbar() override;

    QString identifier() const { return identifier_; }

    // Appends an item; its action runs when it is clicked (enabled only).
    // Selectable items take the selected mark when clicked.
    ToolbarItem* addItem(const QString& identifier, const QString& label, const QImage& image, int tag,
                         Action action, bool selectable = true);
    const std::vector<ToolbarItem*>& items() const { return items_; }
    ToolbarItem* itemWithIdentifier(const QString& identifier) const;

    // The item carrying the selected mark (empty for none).
    QString selectedItemIdentifier() const;
    // Marks the item; an unknown identifier clears the mark.
    void setSelectedItemIdentifier(const QString& identifier);

    // Clicks an item as the user would (tests).
    void performClick(const QString& identifier);

    // Puts the toolbar at the top of the window, above its content.
    void attachToWindow(Window* window);

private:
    QString identifier_;
    std::vector<ToolbarItem*> items_;
    QActionGroup* group_ = nullptr;
};

} // namespace kit
