#include "kit/foundation/UndoManager.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"

#include <QTimer>

#include <utility>

namespace kit {

namespace {

constexpr char kUndoMenuItemKey[] = "UndoMenuItem";
constexpr char kUndoMenuItemFormatKey[] = "UndoMenuItemFormat";
constexpr char kRedoMenuItemKey[] = "RedoMenuItem";
constexpr char kRedoMenuItemFormatKey[] = "RedoMenuItemFormat";
constexpr char kUndoWord[] = "Undo";
constexpr char kRedoWord[] = "Redo";
constexpr char kNamePlaceholder[] = "%@";

QString menuTitle(const char* plainKey, const char* formatKey, const char* word, const QString& name)
{
    const auto bundle = Bundle::mainBundle();
    if (name.isEmpty())
        return bundle->localizedString(QLatin1String(plainKey), QLatin1String(word));
    QString format = bundle->localizedString(QLatin1String(formatKey),
                                             QLatin1String(word) + QLatin1Char(' ') + QLatin1String(kNamePlaceholder));
    if (!format.contains(QLatin1String(kNamePlaceholder)))
        format += QLatin1Char(' ') + QLatin1String(kNamePlaceholder);
    return format.replace(QLatin1String(kNamePlaceholder), name);
}

} // namespace

struct UndoManager::Entry {
    const void* target = nullptr;
    std::function<void()> action;
    std::unique_ptr<Group> group; // set for a nested group instead of an action
};

struct UndoManager::Group {
    std::vector<Entry> entries;
    QString actionName;

    bool hasActions() const
    {
        for (const Entry& e : entries) {
            if (!e.group || e.group->hasActions())
                return true;
        }
        return false;
    }

    // Runs the actions last first; nested groups likewise. An action taken
    // out meanwhile (its target went) is skipped.
    void run() const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->group)
                it->group->run();
            else if (it->action)
                it->action();
        }
    }

    // Takes out the target's actions, and nested groups left without any,
    // into `discarded`: nothing is destroyed while the entries change.
    void removeTarget(const void* target, std::vector<Entry>& discarded)
    {
        std::erase_if(entries, [target, &discarded](Entry& e) {
            if (!e.group) {
                if (e.target != target)
                    return false;
                discarded.push_back(std::move(e));
                return true;
            }
            e.group->removeTarget(target, discarded);
            if (e.group->hasActions())
                return false;
            discarded.push_back(std::move(e));
            return true;
        });
    }

    // The same for the step being run: its entries stay where they are (the
    // run walks them), only the actions are taken out.
    void blankTarget(const void* target, std::vector<Entry>& discarded)
    {
        for (Entry& e : entries) {
            if (e.group)
                e.group->blankTarget(target, discarded);
            else if (e.target == target && e.action)
                discarded.push_back(Entry{target, std::exchange(e.action, nullptr), nullptr});
        }
    }
};

// Destroying an action may call back into the manager: its captures may hold
// the last reference to an object (a design element, a text view) that
// removes its own actions as it goes. So whatever a change of the manager
// takes out is destroyed only once the outermost change is over and the
// stacks are whole again.
class UndoManager::Change {
public:
    explicit Change(UndoManager& manager) : manager_(manager) { ++manager_.changing_; }
    ~Change()
    {
        if (--manager_.changing_ > 0)
            return;
        // What the destruction takes out in turn is destroyed by the change
        // that takes it out.
        std::vector<Entry> gone = std::move(manager_.discarded_);
        manager_.discarded_.clear();
        gone.clear();
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

private:
    UndoManager& manager_;
};

void UndoManager::discard(std::unique_ptr<Group> group)
{
    if (group)
        discarded_.push_back(Entry{nullptr, {}, std::move(group)});
}

void UndoManager::discard(std::vector<std::unique_ptr<Group>>& groups)
{
    std::vector<std::unique_ptr<Group>> taken = std::move(groups);
    groups.clear();
    for (auto& group : taken)
        discard(std::move(group));
}

UndoManager::UndoManager() : alive_(std::make_shared<bool>(true)) {}

UndoManager::~UndoManager()
{
    // Actions destroyed here may still call back (removing their targets'
    // actions): they find the manager empty but whole.
    Change change(*this);
    discard(undoStack_);
    discard(redoStack_);
    discard(openGroups_);
}

void UndoManager::post(const char* name)
{
    NotificationCenter::defaultCenter().postNotification(QLatin1String(name), this);
}

UndoManager::Group* UndoManager::openTopGroup() const
{
    return openGroups_.empty() ? nullptr : openGroups_.front().get();
}

int UndoManager::groupingLevel() const
{
    return int(openGroups_.size());
}

void UndoManager::registerUndo(const void* target, std::function<void()> action)
{
    if (disableCount_ > 0)
        return;
    Change change(*this);
    if (!action) {
        log(QStringLiteral("Undo manager: refused to register an empty undo action"));
        return;
    }
    if (openGroups_.empty()) {
        if (!groupsByEvent_) {
            log(QStringLiteral("Undo manager: undo action registered outside any group while grouping by event is off; ignored"));
            return;
        }
        openGroup();
        eventGroupOpen_ = true;
        scheduleEventGroupEnd();
    }
    openGroups_.back()->entries.push_back(Entry{target, std::move(action), nullptr});
    // A new change outside undo and redo makes the undone steps unreachable.
    if (!undoing_ && !redoing_)
        discard(redoStack_);
}

void UndoManager::openGroup()
{
    // A checkpoint marks every change of grouping but the opening of a step.
    if (!openGroups_.empty())
        post(kCheckpointNotification);
    openGroups_.push_back(std::make_unique<Group>());
    post(kDidOpenUndoGroupNotification);
}

void UndoManager::closeGroup()
{
    post(kWillCloseUndoGroupNotification);
    post(kCheckpointNotification);
    // A handler may have emptied or closed groups meanwhile.
    if (openGroups_.empty())
        return;
    std::unique_ptr<Group> group = std::move(openGroups_.back());
    openGroups_.pop_back();
    if (!openGroups_.empty()) {
        if (group->hasActions())
            openGroups_.back()->entries.push_back(Entry{nullptr, {}, std::move(group)});
        return;
    }
    eventGroupOpen_ = false;
    if (!group->hasActions())
        return;
    // While undoing, the collected actions redo the step; otherwise (and
    // while redoing) they undo it.
    pushStep(undoing_ ? redoStack_ : undoStack_, std::move(group));
}

void UndoManager::pushStep(std::vector<std::unique_ptr<Group>>& stack, std::unique_ptr<Group> group)
{
    Change change(*this);
    stack.push_back(std::move(group));
    trim(stack);
}

void UndoManager::trim(std::vector<std::unique_ptr<Group>>& stack)
{
    if (levelsOfUndo_ <= 0 || int(stack.size()) <= levelsOfUndo_)
        return;
    const auto oldest = stack.begin() + (int(stack.size()) - levelsOfUndo_);
    for (auto it = stack.begin(); it != oldest; ++it)
        discard(std::move(*it));
    stack.erase(stack.begin(), oldest);
}

void UndoManager::beginUndoGrouping()
{
    // As on the platform, an explicit group opened while grouping by event
    // nests inside the event's group, so that what the same pass registers
    // after the group closes still belongs to the same step.
    if (openGroups_.empty() && groupsByEvent_ && !undoing_ && !redoing_) {
        openGroup();
        eventGroupOpen_ = true;
        scheduleEventGroupEnd();
    }
    openGroup();
}

void UndoManager::endUndoGrouping()
{
    if (openGroups_.empty()) {
        log(QStringLiteral("Undo manager: endUndoGrouping without a matching beginUndoGrouping; ignored"));
        return;
    }
    if ((undoing_ || redoing_) && groupingLevel() <= performLevel_) {
        log(QStringLiteral("Undo manager: an undo action tried to close a group it did not open; ignored"));
        return;
    }
    closeGroup();
    // Inner groups held the event group open past its pass; now that they
    // are closed it ends with the current pass.
    if (eventGroupOpen_ && groupingLevel() == 1)
        scheduleEventGroupEnd();
}

void UndoManager::scheduleEventGroupEnd()
{
    if (eventGroupEndScheduled_)
        return;
    eventGroupEndScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [alive, this] {
        if (alive.expired())
            return;
        eventGroupEndScheduled_ = false;
        endEventGroupingNow();
    });
}

void UndoManager::endEventGroupingNow()
{
    if (!eventGroupOpen_ || groupingLevel() != 1 || undoing_ || redoing_)
        return;
    endUndoGrouping();
}

bool UndoManager::prepareUndoOrRedo(const char* what)
{
    if (undoing_ || redoing_) {
        log(QStringLiteral("Undo manager: %1 refused while an undo or redo is running").arg(QLatin1String(what)));
        return false;
    }
    if (groupingLevel() > 1) {
        log(QStringLiteral("Undo manager: %1 refused while nested undo groups are open").arg(QLatin1String(what)));
        return false;
    }
    if (groupingLevel() == 1)
        endUndoGrouping();
    return true;
}

void UndoManager::perform(bool undo)
{
    if (!prepareUndoOrRedo(undo ? kUndoWord : kRedoWord))
        return;
    std::vector<std::unique_ptr<Group>>& stack = undo ? undoStack_ : redoStack_;
    if (stack.empty())
        return;
    post(kCheckpointNotification);
    // The step and whatever the run takes out go once the run is over.
    Change change(*this);
    std::unique_ptr<Group> step = std::move(stack.back());
    stack.pop_back();
    Group* const running = step.get();
    discard(std::move(step));

    (undo ? undoing_ : redoing_) = true;
    running_ = running;
    openGroup(); // collects the inverse of the step
    performLevel_ = groupingLevel();
    running->run();
    running_ = nullptr;
    while (groupingLevel() > performLevel_) {
        log(QStringLiteral("Undo manager: an undo action left a group open; closed"));
        closeGroup();
    }
    if (Group* collecting = openTopGroup(); collecting && collecting->actionName.isEmpty())
        collecting->actionName = running->actionName;
    if (!openGroups_.empty())
        closeGroup();
    performLevel_ = 0;
    (undo ? undoing_ : redoing_) = false;
    post(undo ? kDidUndoChangeNotification : kDidRedoChangeNotification);
}

void UndoManager::undo()
{
    perform(true);
}

void UndoManager::redo()
{
    perform(false);
}

bool UndoManager::canUndo() const
{
    if (!undoStack_.empty())
        return true;
    return !undoing_ && !redoing_ && openStepHasActions();
}

bool UndoManager::openStepHasActions() const
{
    // Inner groups still open hold their actions until they close.
    for (const auto& group : openGroups_)
        if (group->hasActions())
            return true;
    return false;
}

bool UndoManager::canRedo() const
{
    return !redoStack_.empty();
}

void UndoManager::setActionName(const QString& name)
{
    if (Group* open = openTopGroup())
        open->actionName = name;
    else if (!undoStack_.empty())
        undoStack_.back()->actionName = name;
}

QString UndoManager::undoActionName() const
{
    const Group* open = openTopGroup();
    if (open && !undoing_ && !redoing_ && openStepHasActions())
        return open->actionName;
    return undoStack_.empty() ? QString() : undoStack_.back()->actionName;
}

QString UndoManager::redoActionName() const
{
    return redoStack_.empty() ? QString() : redoStack_.back()->actionName;
}

QString UndoManager::undoMenuItemTitle() const
{
    return menuTitle(kUndoMenuItemKey, kUndoMenuItemFormatKey, kUndoWord, undoActionName());
}

QString UndoManager::redoMenuItemTitle() const
{
    return menuTitle(kRedoMenuItemKey, kRedoMenuItemFormatKey, kRedoWord, redoActionName());
}

void UndoManager::disableUndoRegistration()
{
    ++disableCount_;
}

void UndoManager::enableUndoRegistration()
{
    if (disableCount_ == 0) {
        log(QStringLiteral("Undo manager: enableUndoRegistration without a matching disable; ignored"));
        return;
    }
    --disableCount_;
}

void UndoManager::setLevelsOfUndo(int levels)
{
    Change change(*this);
    levelsOfUndo_ = qMax(0, levels);
    trim(undoStack_);
    trim(redoStack_);
}

void UndoManager::removeAllActions()
{
    Change change(*this);
    discard(undoStack_);
    discard(redoStack_);
    for (auto& group : openGroups_) {
        for (Entry& e : group->entries)
            discarded_.push_back(std::move(e));
        group->entries.clear();
    }
    disableCount_ = 0;
}

void UndoManager::removeAllActionsWithTarget(const void* target)
{
    Change change(*this);
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (auto& group : *stack)
            group->removeTarget(target, discarded_);
        std::erase_if(*stack, [this](std::unique_ptr<Group>& g) {
            if (g->hasActions())
                return false;
            discard(std::move(g));
            return true;
        });
    }
    for (auto& group : openGroups_)
        group->removeTarget(target, discarded_);
    // The step being undone or redone does not run them either.
    if (running_)
        running_->blankTarget(target, discarded_);
}

} // namespace kit
