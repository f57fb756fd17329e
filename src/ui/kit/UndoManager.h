#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace corvallet {

// A window's undo manager with the macOS semantics:
// - Registrations made while neither undoing nor redoing go on the undo stack
//   and clear the redo stack.
// - Registrations made while undoing go on the redo stack; while redoing, on
//   the undo stack (without clearing redo). So an undo handler that registers
//   its inverse makes redo work, and so on back and forth.
// - Grouping: beginUndoGrouping()/endUndoGrouping() nest; with groupsByEvent
//   (the default) a registration outside any group opens one that closes at
//   the end of the current event-loop turn, so everything registered in one
//   turn undoes as one step.
// - undo() closes a pending automatic group first, then runs the newest
//   group's actions newest first. The group's action name carries over to the
//   group its handlers register (unless they name it themselves).
class UndoManager : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    // Adds `action` to the current group (opening one if needed).
    void registerUndo(Action action);
    void registerUndo(const QString& actionName, Action action);
    // Names the group being built (or the newest one when none is open).
    void setActionName(const QString& name);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_level; }
    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool on) { m_groupsByEvent = on; }

    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }
    QString undoActionName() const;
    QString redoActionName() const;
    // "Undo <name>" / "Redo <name>" (plain "Undo" / "Redo" without a name).
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;

    void undo();
    void redo();
    void removeAllActions();

    // 0 means unlimited; older groups beyond the limit are dropped.
    int levelsOfUndo() const { return m_levels; }
    void setLevelsOfUndo(int levels);

    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    int undoCount() const { return static_cast<int>(m_undo.size()); }
    int redoCount() const { return static_cast<int>(m_redo.size()); }

signals:
    // After any change of the stacks or names (menus refresh their titles).
    void changed();
    void didUndo();
    void didRedo();

private:
    enum class State { Normal, Undoing, Redoing };
    struct Group {
        QString name;
        std::vector<Action> actions;
    };

    std::vector<Group>& targetStack();
    void openGroup();
    void closeGroup();
    void closeAutomaticGroup();
    void trim(std::vector<Group>& stack);
    void run(std::vector<Group>& from, State state);

    std::vector<Group> m_undo;
    std::vector<Group> m_redo;
    Group m_open;
    bool m_hasOpen = false;
    bool m_automatic = false;
    int m_level = 0;
    int m_disabled = 0;
    int m_levels = 0;
    bool m_groupsByEvent = true;
    State m_state = State::Normal;
    QString m_carriedName;
    bool m_nameSetDuringRun = false;
};

}  // namespace corvallet
