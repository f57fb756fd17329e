#pragma once

#include <QList>
#include <QString>
#include <QUuid>

class QAction;
class QObject;

namespace corvallet {

class LibraryRemovals;
class ProjectManager;

// The items a project take's row adds to its context menu: "Move to
// Session…" (through LibraryMoveState), "Return to Its Own Session" while
// the take carries a session of its own choosing, and, with the custom order
// shown unfiltered, a divider and "Move Up" / "Move Down" (a take alone in
// its session moves the whole session).
class LibraryRowMenuItems {
public:
    ProjectManager* projectManager = nullptr;
    QUuid recordingID;
    bool customMoves = false;

    QList<QAction*> actions(QObject* owner) const;
};

// "Move Session Up" and "Move Session Down" in the custom order.
class SessionMoveItems {
public:
    ProjectManager* projectManager = nullptr;
    QString sessionKey;

    QList<QAction*> actions(QObject* owner) const;
};

// A divider, then "Remove Session from Library": every take of the session
// leaves the library in one undo step named "Remove Session"; the files stay.
class SessionRemoveItem {
public:
    LibraryRemovals* removals = nullptr;
    QString sessionKey;

    QList<QAction*> actions(QObject* owner) const;
};

}  // namespace corvallet
