#include "ui/recordings/LibraryRemovals.h"

#include "project/LibrarySessions.h"
#include "project/ProjectManager.h"
#include "project/RecordingRemoval.h"
#include "ui/kit/UndoManager.h"

#include <QHash>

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

void removalTakeOut(const QPointer<ProjectManager>& project, const QPointer<UndoManager>& undo, const QUuid& id);

void removalRegisterRestore(const QPointer<ProjectManager>& project, const QPointer<UndoManager>& undo,
                            const RecordingRemoval& removal)
{
    const quint64 epoch = removalEpoch(*project);
    undo->registerUndo(QStringLiteral("Remove Recording"), [project, undo, removal, epoch] {
        if (!project || removalEpoch(*project) != epoch)
            return;
        if (!project->restoreRecording(removal))
            return;
        // Undoing registers the redo: the take goes again, as a new removal.
        if (undo && undo->isUndoing()) {
            const QUuid id = removal.recording.id;
            undo->registerUndo(QStringLiteral("Remove Recording"), [project, undo, id] {
                removalTakeOut(project, undo, id);
            });
        }
    });
}

void removalTakeOut(const QPointer<ProjectManager>& project, const QPointer<UndoManager>& undo, const QUuid& id)
{
    if (!project)
        return;
    const std::optional<RecordingRemoval> removal = project->takeOutRecording(id);
    if (removal && undo)
        removalRegisterRestore(project, undo, *removal);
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
    removalTakeOut(m_project, m_undo, id);
    if (m_undo) {
        m_undo->setActionName(QStringLiteral("Remove Recording"));
        m_undo->endUndoGrouping();
    }
}

void LibraryRemovals::removeSession(const QString& sessionKey)
{
    if (!m_project)
        return;
    QList<QUuid> ids;
    for (const ProjectRecording& recording : m_project->recordings()) {
        if (LibrarySessions::sessionKey(recording) == sessionKey)
            ids.append(recording.id);
    }
    if (ids.isEmpty())
        return;
    if (m_undo)
        m_undo->beginUndoGrouping();
    for (const QUuid& id : ids)
        removalTakeOut(m_project, m_undo, id);
    if (m_undo) {
        m_undo->setActionName(QStringLiteral("Remove Session"));
        m_undo->endUndoGrouping();
    }
    // The session's title and note go too, outside the undo step.
    m_project->setSessionDetail(std::nullopt, sessionKey);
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
