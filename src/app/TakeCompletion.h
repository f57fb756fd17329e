#pragma once

#include <QPointer>
#include <QString>

namespace corvallet {

class AppLogManager;
class AppState;
class CueManager;
class ProjectManager;
class RecordingLibraryManager;

// What happens to a take outside its movie file when the recorder closes
// the file: a segment cut short by a fault keeps its cues, notes and show
// events; a finished take is listed in the project, which is saved. Main
// thread; every manager is held weakly and a step whose manager has gone is
// skipped.
class TakeCompletion {
public:
    struct Managers {
        QPointer<AppState> state;
        QPointer<CueManager> cues;
        QPointer<ProjectManager> project;
        // The application's log, which outlives every handler.
        AppLogManager* log = nullptr;
        // The application-wide library the finished take joins.
        QPointer<RecordingLibraryManager> library;
    };

    explicit TakeCompletion(Managers managers) : m_managers(std::move(managers)) {}

    // The recorder sealed `path` after a fault (it calls finished() for the
    // same file afterwards).
    void segmentSealed(const QString& path) const;
    // The take in `path` is finished.
    void finished(const QString& path) const;

private:
    Managers m_managers;
};

}  // namespace corvallet
