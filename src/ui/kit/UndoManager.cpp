/*
 * Keeps undo and redo as two stacks of groups of closures, and gathers new registrations in one
 * open group until its nesting level drops to zero. Closing that group pushes it on the stack that
 * the current state selects. undo() and redo() share run(), which pops a group and calls its
 * actions inside a fresh group, so the inverses they register land as one step on the opposite
 * stack.
 */
#include "UndoManager.h"

#include <QMetaObject>

namespace corvallet {

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

std::vector<UndoManager::Group>& UndoManager::targetStack()
{
    return m_state == State::Undoing ? m_redo : m_undo;
}

void UndoManager::openGroup()
{
    if (m_level == 0) {
        m_open = Group{};
        m_hasOpen = true;
    }
    ++m_level;
}

void UndoManager::closeGroup()
{
    if (m_level == 0)
        return;
    --m_level;
    if (m_level > 0)
        return;
    m_automatic = false;
    m_hasOpen = false;
    if (m_open.actions.empty())
        return;  // an empty group leaves no step behind
    if (m_state == State::Undoing || m_state == State::Redoing) {
        if (!m_nameSetDuringRun && m_open.name.isEmpty())
            m_open.name = m_carriedName;
    }
    std::vector<Group>& stack = targetStack();
    // A new edit makes the redo steps obsolete; a redo run must leave the remaining ones in place.
    if (m_state == State::Normal)
        m_redo.clear();
    stack.push_back(std::move(m_open));
    trim(stack);
    m_open = Group{};
    emit changed();
}

// The queued call may come after undo() or redo() has closed the group; if no other was opened
// since, m_automatic is false and nothing happens.
void UndoManager::closeAutomaticGroup()
{
    if (m_automatic && m_level == 1)
        closeGroup();
}

void UndoManager::beginUndoGrouping()
{
    openGroup();
}

void UndoManager::endUndoGrouping()
{
    if (m_level == 0) {
        qWarning("UndoManager: endUndoGrouping without a matching begin");
        return;
    }
    closeGroup();
}

void UndoManager::registerUndo(Action action)
{
    if (!action || m_disabled > 0)
        return;
    if (m_level == 0) {
        openGroup();
        // With groupsByEvent off no close is queued, so the group keeps gathering until undo(),
        // redo() or endUndoGrouping() closes it.
        if (m_state == State::Normal && m_groupsByEvent) {
            m_automatic = true;
            QMetaObject::invokeMethod(this, &UndoManager::closeAutomaticGroup, Qt::QueuedConnection);
        } else {
            // Inside undo()/redo() the run closes the group itself.
            m_automatic = m_state == State::Normal;
        }
    }
    m_open.actions.push_back(std::move(action));
}

void UndoManager::registerUndo(const QString& actionName, Action action)
{
    registerUndo(std::move(action));
    setActionName(actionName);
}

void UndoManager::setActionName(const QString& name)
{
    if (m_hasOpen) {
        m_open.name = name;
        // Tells closeGroup() that a handler chose the name, so even an empty one is kept instead
        // of the carried name.
        if (m_state != State::Normal)
            m_nameSetDuringRun = true;
    } else {
        std::vector<Group>& stack = targetStack();
        if (!stack.empty())
            stack.back().name = name;
    }
    emit changed();
}

// A pending automatic group counts before it reaches the stack, because undo() closes it first.
bool UndoManager::canUndo() const
{
    return !m_undo.empty() || (m_hasOpen && m_automatic && !m_open.actions.empty());
}

bool UndoManager::canRedo() const
{
    return !m_redo.empty();
}

QString UndoManager::undoActionName() const
{
    if (m_hasOpen && m_automatic && !m_open.actions.empty())
        return m_open.name;
    return m_undo.empty() ? QString() : m_undo.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redo.empty() ? QString() : m_redo.back().name;
}

QString UndoManager::undoMenuItemTitle() const
{
    const QString name = undoActionName();
    return name.isEmpty() ? tr("Undo") : tr("Undo %1").arg(name);
}

QString UndoManager::redoMenuItemTitle() const
{
    const QString name = redoActionName();
    return name.isEmpty() ? tr("Redo") : tr("Redo %1").arg(name);
}

// Precondition: `from` is not empty and no group is open; undo() and redo() check both.
void UndoManager::run(std::vector<Group>& from, State state)
{
    Group group = std::move(from.back());
    from.pop_back();
    const State previous = m_state;
    m_state = state;
    m_carriedName = group.name;
    m_nameSetDuringRun = false;
    // Whatever the actions register forms one group on the other stack.
    openGroup();
    m_automatic = false;
    // Actions registered as A, B, C run as C, B, A, since later changes may rest on earlier ones.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it)
        (*it)();
    // Must come before m_state is restored: closeGroup() reads it to pick the stack and apply the
    // carried name.
    closeGroup();
    m_state = previous;
    m_carriedName.clear();
    emit changed();
}

void UndoManager::undo()
{
    if (m_state != State::Normal)
        return;
    closeAutomaticGroup();
    if (m_level > 0) {
        qWarning("UndoManager: undo with an open group");
        return;
    }
    if (m_undo.empty())
        return;
    run(m_undo, State::Undoing);
    emit didUndo();
}

void UndoManager::redo()
{
    if (m_state != State::Normal)
        return;
    // A pending group with actions is pushed as a new edit, which clears m_redo, so the check
    // below then ends the call.
    closeAutomaticGroup();
    if (m_level > 0 || m_redo.empty())
        return;
    // Redo's registrations go on the undo stack without clearing redo.
    run(m_redo, State::Redoing);
    emit didRedo();
}

void UndoManager::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    m_open = Group{};
    m_hasOpen = false;
    m_automatic = false;
    m_level = 0;
    emit changed();
}

void UndoManager::setLevelsOfUndo(int levels)
{
    m_levels = std::max(0, levels);
    trim(m_undo);
    trim(m_redo);
}

// The oldest group is at the front: with a limit of 3 and 5 groups, the first 2 are erased.
void UndoManager::trim(std::vector<Group>& stack)
{
    if (m_levels > 0 && static_cast<int>(stack.size()) > m_levels)
        stack.erase(stack.begin(), stack.begin() + (static_cast<int>(stack.size()) - m_levels));
}

void UndoManager::enableUndoRegistration()
{
    if (m_disabled > 0)
        --m_disabled;
}

}  // namespace corvallet
