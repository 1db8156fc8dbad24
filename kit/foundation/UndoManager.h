// Undo and redo with the platform's undo manager rules.
//
// An undo action is a closure registered together with a target (an identity
// used only to remove a target's actions, never dereferenced). Actions are
// collected in groups; a top-level group is one step of Undo or Redo, and
// nested groups become part of the step that holds them. What is registered
// while undoing goes to the redo stack, while redoing to the undo stack, and
// otherwise to the undo stack, clearing the redo stack. Undoing a step runs
// its actions in the reverse order of their registration.
//
// Grouping by event (on by default): a registration made while no group is
// open opens a group that closes by itself at the end of the current pass of
// the Qt event loop, so each user gesture is one step without its code
// opening a group. When code keeps nested groups open past that point, the
// event group closes at the end of the pass in which they are all closed.
//
// Main thread only. Notifications go to kit::NotificationCenter's default
// centre with the manager as the object.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace kit {

class UndoManager {
public:
    static constexpr const char* kCheckpointNotification = "NSUndoManagerCheckpointNotification";
    static constexpr const char* kDidUndoChangeNotification = "NSUndoManagerDidUndoChangeNotification";
    static constexpr const char* kDidRedoChangeNotification = "NSUndoManagerDidRedoChangeNotification";
    static constexpr const char* kWillCloseUndoGroupNotification = "NSUndoManagerWillCloseUndoGroupNotification";
    static constexpr const char* kDidOpenUndoGroupNotification = "NSUndoManagerDidOpenUndoGroupNotification";

    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Registers `action` with `target` in the open group (opening a group by
    // event when none is open and groupsByEvent is on). Ignored while
    // registration is disabled. Without an open group and without grouping by
    // event the registration is refused and logged.
    void registerUndo(const void* target, std::function<void()> action);

    // Groups. beginUndoGrouping opens a group inside the open one; with no
    // group open it opens a top-level group, which while grouping by event
    // is nested in the event's group. endUndoGrouping closes the innermost. A closed group
    // without actions is dropped. An end without a matching begin is refused
    // and logged.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const;

    bool groupsByEvent() const { return groupsByEvent_; }
    void setGroupsByEvent(bool groupsByEvent) { groupsByEvent_ = groupsByEvent; }
    // Closes the open by-event group now, as the end of the event-loop pass
    // would (nothing when none is open or inner groups are still open).
    void endEventGroupingNow();

    // Undoes the last step. An open top-level group is closed first. Refused
    // (and logged) while undoing or redoing, or while nested groups are open.
    void undo();
    // Redoes the last undone step, with the same refusals as undo.
    void redo();
    // True when there is a step to undo (an open top-level group with actions
    // counts) / to redo.
    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // The name of the step being built (the open top-level group), or when no
    // group is open of the last step on the undo stack (while undoing: of the
    // step being built on the redo side).
    void setActionName(const QString& name);
    QString undoActionName() const;
    QString redoActionName() const;
    // "Undo <name>" and "Redo <name>" from the main bundle's string table
    // (keys "UndoMenuItemFormat" and "RedoMenuItemFormat", %@ standing for
    // the name), or just "Undo" / "Redo" when the step has no name.
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;

    // Disabling nests: registration is enabled again when every disable has
    // been matched by an enable. An enable without a disable is refused.
    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return disableCount_ == 0; }

    // The number of steps kept on each stack; 0 keeps all. Lowering it drops
    // the oldest steps at once.
    int levelsOfUndo() const { return levelsOfUndo_; }
    void setLevelsOfUndo(int levels);

    // Empties both stacks and the open groups (which stay open, so that the
    // code that opened them can close them) and enables registration again.
    // Both removals may be called from anywhere, also while the manager is
    // itself removing, undoing or going (from the destruction of an action's
    // captures): the actions they take out are destroyed once the manager
    // is whole again, and a step being undone or redone skips them.
    void removeAllActions();
    // Removes every action of `target` from both stacks and the open groups;
    // steps left without actions disappear.
    void removeAllActionsWithTarget(const void* target);

private:
    struct Group;
    struct Entry;
    class Change;

    // Hands what a change takes out to the outermost change to destroy.
    void discard(std::unique_ptr<Group> group);
    void discard(std::vector<std::unique_ptr<Group>>& groups);

    void openGroup();
    void closeGroup();
    void pushStep(std::vector<std::unique_ptr<Group>>& stack, std::unique_ptr<Group> group);
    void trim(std::vector<std::unique_ptr<Group>>& stack);
    void scheduleEventGroupEnd();
    bool prepareUndoOrRedo(const char* what);
    void perform(bool undoing);
    void post(const char* name);
    Group* openTopGroup() const;
    // Whether the step being built has actions, in any of its open groups.
    bool openStepHasActions() const;

    std::vector<std::unique_ptr<Group>> undoStack_;
    std::vector<std::unique_ptr<Group>> redoStack_;
    // Open groups, outermost first.
    std::vector<std::unique_ptr<Group>> openGroups_;
    bool groupsByEvent_ = true;
    bool eventGroupOpen_ = false;
    bool eventGroupEndScheduled_ = false;
    bool undoing_ = false;
    bool redoing_ = false;
    // While undoing or redoing, the level of the group that collects the
    // actions registered meanwhile; the actions may not close it.
    int performLevel_ = 0;
    int disableCount_ = 0;
    int levelsOfUndo_ = 0;
    // The step being undone or redone.
    Group* running_ = nullptr;
    // Changes under way (nested through callbacks), and what they took out.
    int changing_ = 0;
    std::vector<Entry> discarded_;
    // Pending end-of-pass closes die with the manager.
    std::shared_ptr<bool> alive_;
};

} // namespace kit
