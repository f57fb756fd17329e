#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

namespace corvallet {

class ProjectManager;
class UndoManager;
struct RecordingRemoval;

// Removing takes and sessions from the project's library with the window's
// undo manager: "Remove Recording" for one take, "Remove Session" for a
// whole session as one step. The files stay on disk. An undo only restores
// into the document the take was removed from: opening another project (or
// another untitled one) turns the pending undo steps into no-ops, so a take
// never moves between projects. Main thread only.
class LibraryRemovals : public QObject {
    Q_OBJECT

public:
    LibraryRemovals(ProjectManager& project, UndoManager* undo, QObject* parent = nullptr);

    void removeRecording(const QUuid& id);
    void removeSession(const QString& sessionKey);
    // The banner's Undo: puts the removal back outside the undo stack.
    bool restore(const RecordingRemoval& removal);

    // Bumped whenever another document is opened.
    quint64 documentEpoch() const;

private:
    QPointer<ProjectManager> m_project;
    QPointer<UndoManager> m_undo;
    quint64 m_epoch = 0;
};

}  // namespace corvallet
