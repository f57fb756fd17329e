#pragma once

#include "project/RecordingRemoval.h"

#include <QPointer>
#include <QUndoCommand>

namespace corvallet {

class ProjectManager;

// The undo step of one removal: undoing puts the take back, redoing takes it
// out again (a fresh removal, which the next undo restores). The removal has
// already happened when the step is pushed, so its first redo does nothing.
class RecordingRemovalCommand : public QUndoCommand {
public:
    RecordingRemovalCommand(ProjectManager* manager, const RecordingRemoval& removal);

    void undo() override;
    void redo() override;

private:
    QPointer<ProjectManager> m_manager;
    RecordingRemoval m_removal;
    bool m_pushed = false;
};

}  // namespace corvallet
