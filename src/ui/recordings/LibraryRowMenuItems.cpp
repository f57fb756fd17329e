/*
 * Builds context-menu actions for the library as new QAction objects that belong to the given
 * owner. Each `actions` call copies the ids and keys it needs into lambdas and holds the
 * long-lived manager in a QPointer. Building the list changes nothing in the project: a move or
 * removal runs only when its action is triggered. By then the small value object that built the
 * menu may be gone, and the guarded pointer may have turned null.
 */
#include "ui/recordings/LibraryRowMenuItems.h"

#include "library/LibraryMoveState.h"
#include "project/LibrarySessions.h"
#include "project/ProjectManager.h"
#include "ui/recordings/LibraryRemovals.h"
#include "ui/recordings/SessionEditingModifier.h"
#include "ui/kit/PlainLabel.h"

#include <QAction>
#include <QPointer>

#include <functional>

namespace corvallet {

namespace {

// The owner is both the action's parent and the connection's context, so the action and the
// captured lambda go away with it. It must not be null, as connect makes no connection without a
// context object.
QAction* menuItem(QObject* owner, const QString& text, std::function<void()> run)
{
    auto* action = new QAction(plainButtonText(text), owner);
    QObject::connect(action, &QAction::triggered, owner, std::move(run));
    return action;
}

}  // namespace

QList<QAction*> LibraryRowMenuItems::actions(QObject* owner) const
{
    QList<QAction*> actions;
    if (!projectManager)
        return actions;
    const QUuid id = recordingID;
    QPointer<ProjectManager> project(projectManager);
    actions.append(menuItem(owner, QStringLiteral("Move to Session…"), [id] { LibraryMoveState::shared().setTarget(id); }));
    for (const ProjectRecording& recording : projectManager->recordings()) {
        if (recording.id != id || !recording.sessionKey)
            continue;
        // Only the filename is set, so the key is worked out as for a take with no session of its
        // own choosing. It is computed now, while the menu is built, and the lambda carries the
        // result.
        ProjectRecording plain;
        plain.filename = recording.filename;
        const QString natural = LibrarySessions::sessionKey(plain);
        actions.append(menuItem(owner, QStringLiteral("Return to Its Own Session"), [project, id, natural] {
            if (project)
                project->moveRecordingToSession(id, natural);
        }));
        break;
    }
    if (customMoves) {
        actions.append(libraryMenuDivider(owner));
        actions.append(menuItem(owner, QStringLiteral("Move Up"), [project, id] {
            if (project)
                project->moveRecordingWithinSession(id, -1);
        }));
        actions.append(menuItem(owner, QStringLiteral("Move Down"), [project, id] {
            if (project)
                project->moveRecordingWithinSession(id, 1);
        }));
    }
    return actions;
}

QList<QAction*> SessionMoveItems::actions(QObject* owner) const
{
    // Tested when an item fires, not here: without a ProjectManager both items are still listed
    // and do nothing.
    QPointer<ProjectManager> project(projectManager);
    const QString key = sessionKey;
    return {menuItem(owner, QStringLiteral("Move Session Up"),
                     [project, key] {
                         if (project)
                             project->moveSession(key, -1);
                     }),
            menuItem(owner, QStringLiteral("Move Session Down"), [project, key] {
                if (project)
                    project->moveSession(key, 1);
            })};
}

QList<QAction*> SessionRemoveItem::actions(QObject* owner) const
{
    // `this->` is needed because the new local hides the member of the same name, even inside its
    // own initialiser.
    QPointer<LibraryRemovals> removals(this->removals);
    const QString key = sessionKey;
    return {libraryMenuDivider(owner), menuItem(owner, QStringLiteral("Remove Session from Library"), [removals, key] {
                if (removals)
                    removals->removeSession(key);
            })};
}

}  // namespace corvallet
