#pragma once

#include "model/SidecarData.h"
#include "project/ProjectRecording.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace corvallet {

class AppLogManager;
class AppState;
class CueManager;
class ProjectManager;
class RecordingLibraryManager;
class SerialQueue;
class TakeRunTimes;

// What happens to a take outside its movie file when the recorder closes
// the file: a segment cut short by a fault keeps its cues, notes and show
// events; a finished take is listed in the project, which is saved. Main
// thread; every manager is held weakly and a step whose manager has gone is
// skipped. The finished take's file is bookmarked and checked on a queue of
// its own; the entries are made on the main thread afterwards, in the order
// the takes finished.
class TakeCompletion {
public:
    struct Managers {
        QPointer<AppState> state{};
        QPointer<CueManager> cues{};
        QPointer<ProjectManager> project{};
        // The application's log, which outlives every handler.
        AppLogManager* log = nullptr;
        // The application-wide library the finished take joins.
        QPointer<RecordingLibraryManager> library{};
        // The run times measured once per take, shared with the after-take
        // chain; none: measured here alone.
        std::shared_ptr<TakeRunTimes> runTimes{};
    };

    // `fileQueue`: where the finished takes' files are read; none: a queue of
    // this completion's own (copies share it, so their takes stay in order).
    explicit TakeCompletion(Managers managers, std::shared_ptr<SerialQueue> fileQueue = {});

    // The recorder sealed `path` after a fault (it calls finished() for the
    // same file afterwards).
    void segmentSealed(const QString& path) const;
    // The take in `path` is finished. `record`: the take's own record, which
    // its entry's facts and run times are read from; none: the cue manager's
    // (the take it holds).
    void finished(const QString& path, const std::optional<SidecarData>& record = std::nullopt) const;

private:
    // Main thread: lists the take read on the file queue (`entry`: none when
    // it could not be bookmarked), saves the project and adds it to the library.
    static void applyFinished(const Managers& managers, const QString& take,
                              const std::optional<ProjectRecording>& entry, bool exists);

    Managers m_managers;
    std::shared_ptr<SerialQueue> m_fileQueue;
};

}  // namespace corvallet
