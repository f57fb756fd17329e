#include "ui/recordings/LibraryRemovals.h"

#include "project/LibrarySessions.h"
#include "project/ProjectManager.h"
#include "project/RecordingRemoval.h"
#include "ui/kit/UndoManager.h"

#include <QHash>

#include <algorithm>

namespace corvallet {

namespace {

// Which document a project manager holds: bumped each time another one is
// opened, so an undo step never restores into a document other than its own
// (two untitled documents share the absent location).
QHash<const ProjectManager*, quint64>& removalEpochs()
{
    static QHash<const ProjectManager*, quint64> epochs;
    return epochs;
}

quint64 removalEpoch(ProjectManager& project)
{
    auto& epochs = removalEpochs();
    if (!epochs.contains(&project)) {
        epochs.insert(&project, 0);
        const ProjectManager* key = &project;
        QObject::connect(&project, &ProjectManager::projectURLChanged, &project, [key] { ++removalEpochs()[key]; });
        QObject::connect(&project, &QObject::destroyed, [key] { removalEpochs().remove(key); });
    }
    return epochs.value(&project);
}

// The project's own removal undo, registered with the window's undo manager;
// each step (and the redo it registers) does nothing once another document
// is open.
ProjectManager::UndoRegistrar removalRegistrar(const QPointer<ProjectManager>& project, const QPointer<UndoManager>& undo)
{
    if (!project || !undo)
        return {};
    const quint64 epoch = removalEpoch(*project);
    return [project, undo, epoch](const QString& name, std::function<void()> action) {
        if (!undo)
            return;
        undo->registerUndo(name, [project, epoch, action = std::move(action)] {
            if (project && removalEpoch(*project) == epoch)
                action();
        });
    };
}

}  // namespace

LibraryRemovals::LibraryRemovals(ProjectManager& project, UndoManager* undo, QObject* parent)
    : QObject(parent), m_project(&project), m_undo(undo)
{
    m_epoch = removalEpoch(project);
}

void LibraryRemovals::removeRecording(const QUuid& id)
{
    if (!m_project)
        return;
    if (m_undo)
        m_undo->beginUndoGrouping();
    m_project->removeRecording(id, removalRegistrar(m_project, m_undo));
    if (m_undo) {
        m_undo->setActionName(QStringLiteral("Remove Recording"));
        m_undo->endUndoGrouping();
    }
}

void LibraryRemovals::removeSession(const QString& sessionKey)
{
    if (!m_project)
        return;
    const bool any = std::any_of(m_project->recordings().cbegin(), m_project->recordings().cend(),
                                 [&](const ProjectRecording& recording) {
                                     return LibrarySessions::sessionKey(recording) == sessionKey;
                                 });
    if (!any)
        return;
    if (m_undo)
        m_undo->beginUndoGrouping();
    // Its takes as one step; the session's title and note go too, outside it.
    m_project->removeSession(sessionKey, removalRegistrar(m_project, m_undo));
    if (m_undo) {
        m_undo->setActionName(QStringLiteral("Remove Session"));
        m_undo->endUndoGrouping();
    }
}

bool LibraryRemovals::restore(const RecordingRemoval& removal)
{
    return m_project && m_project->restoreRecording(removal);
}

quint64 LibraryRemovals::documentEpoch() const
{
    return m_project ? removalEpoch(*m_project) : 0;
}

}  // namespace corvallet
