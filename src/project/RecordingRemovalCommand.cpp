/*
 * Steps a library removal back and forth through the project manager, and does nothing once that
 * manager is gone.
 */
#include "project/RecordingRemovalCommand.h"

#include "project/ProjectManager.h"

namespace corvallet {

RecordingRemovalCommand::RecordingRemovalCommand(ProjectManager* manager, const RecordingRemoval& removal)
    : QUndoCommand(QStringLiteral("Remove Recording")), m_manager(manager), m_removal(removal)
{
}

void RecordingRemovalCommand::undo()
{
    if (m_manager) {
        m_manager->restoreRecording(m_removal);
    }
}

void RecordingRemovalCommand::redo()
{
    if (!m_pushed) {
        m_pushed = true;
        return;
    }
    if (!m_manager) {
        return;
    }
    // The fresh removal replaces the old one because the neighbours may have changed; if none
    // comes back, the old one stays.
    if (auto removal = m_manager->takeOutRecording(m_removal.recording.id)) {
        m_removal = *removal;
    }
}

}  // namespace corvallet
