#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// The reports of finished takes. Before a take is reported, the
// application's own finishing steps for its movie run (the cue metadata
// written into it): they work off the main thread and may take minutes on a
// long take, so the main thread never waits for them; it is told when they
// are done, and a take is reported once its own steps are done, whatever an
// earlier take's steps still wait on (takes whose steps end together are
// reported in the order they finished). The report learns whether the steps
// saved what they had to: a take whose cues were not saved keeps what the
// next launch recovers them from. Main thread only.
class FinishedTakeReports {
public:
    // Called once, on the main thread, when the finishing steps are done:
    // `saved` false when they failed (the movie itself is finished either
    // way, and the take is reported all the same).
    using Proceed = std::function<void(bool saved)>;
    // Starts the finishing steps of the movie at `path`.
    using Finisher = std::function<void(const QString& path, Proceed proceed)>;
    // A take's report; `saved` true when there was nothing to save.
    using Report = std::function<void(bool saved)>;

    FinishedTakeReports();
    ~FinishedTakeReports();
    FinishedTakeReports(const FinishedTakeReports&) = delete;
    FinishedTakeReports& operator=(const FinishedTakeReports&) = delete;

    // Reaches the takes added from now on; none: reported as they finish.
    void setFinisher(Finisher finisher) { m_finisher = std::move(finisher); }

    // A take finished: its movie at `path` (none when it was not finished
    // and there is nothing to finish). The finisher starts at once; `report`
    // runs once it is done, possibly within this call. A `proceed` that
    // comes after these reports are destroyed does nothing.
    void add(const std::optional<QString>& path, Report report);
    void add(const std::optional<QString>& path, std::function<void()> report);

    // Takes added and not reported yet.
    int pending() const;

private:
    struct Entry {
        quint64 id = 0;
        bool done = false;
        bool saved = true;
        Report report;
    };
    struct State {
        std::deque<Entry> entries;
        quint64 nextID = 0;
        bool reporting = false;
    };
    static void finished(std::shared_ptr<State> state, quint64 id, bool saved);
    static void reportReady(State& state);

    Finisher m_finisher;
    std::shared_ptr<State> m_state;
};

}  // namespace corvallet
