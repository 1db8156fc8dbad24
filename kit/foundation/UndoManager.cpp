#include "kit/foundation/UndoManager.h"

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"

#include <QTimer>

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

    // Runs the actions last first; nested groups likewise.
    void run() const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->group)
                it->group->run();
            else if (it->action)
                it->action();
        }
    }

    void removeTarget(const void* target)
    {
        std::erase_if(entries, [target](Entry& e) {
            if (!e.group)
                return e.target == target;
            e.group->removeTarget(target);
            return !e.group->hasActions();
        });
    }
};

UndoManager::UndoManager() : alive_(std::make_shared<bool>(true)) {}

UndoManager::~UndoManager() = default;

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
        redoStack_.clear();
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
    stack.push_back(std::move(group));
    trim(stack);
}

void UndoManager::trim(std::vector<std::unique_ptr<Group>>& stack)
{
    if (levelsOfUndo_ > 0 && int(stack.size()) > levelsOfUndo_)
        stack.erase(stack.begin(), stack.begin() + (int(stack.size()) - levelsOfUndo_));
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
    std::unique_ptr<Group> step = std::move(stack.back());
    stack.pop_back();

    (undo ? undoing_ : redoing_) = true;
    openGroup(); // collects the inverse of the step
    performLevel_ = groupingLevel();
    step->run();
    while (groupingLevel() > performLevel_) {
        log(QStringLiteral("Undo manager: an undo action left a group open; closed"));
        closeGroup();
    }
    if (Group* collecting = openTopGroup(); collecting && collecting->actionName.isEmpty())
        collecting->actionName = step->actionName;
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
    levelsOfUndo_ = qMax(0, levels);
    trim(undoStack_);
    trim(redoStack_);
}

void UndoManager::removeAllActions()
{
    undoStack_.clear();
    redoStack_.clear();
    for (auto& group : openGroups_)
        group->entries.clear();
    disableCount_ = 0;
}

void UndoManager::removeAllActionsWithTarget(const void* target)
{
    for (auto* stack : {&undoStack_, &redoStack_}) {
        for (auto& group : *stack)
            group->removeTarget(target);
        std::erase_if(*stack, [](const std::unique_ptr<Group>& g) { return !g->hasActions(); });
    }
    for (auto& group : openGroups_)
        group->removeTarget(target);
}

} // namespace kit
