#include "recorder/FinishedTakeReports.h"

#include <algorithm>

namespace corvallet {

FinishedTakeReports::FinishedTakeReports() : m_state(std::make_shared<State>()) {}

FinishedTakeReports::~FinishedTakeReports() = default;

void FinishedTakeReports::add(const std::optional<QString>& path, std::function<void()> report)
{
    add(path, Report([report = std::move(report)](bool) {
            if (report)
                report();
        }));
}

void FinishedTakeReports::add(const std::optional<QString>& path, Report report)
{
    const quint64 id = ++m_state->nextID;
    m_state->entries.push_back(Entry{id, false, true, std::move(report)});
    if (!path || !m_finisher) {
        finished(m_state, id, true);
        return;
    }
    // A copy: a report run from within may destroy these reports. Held
    // weakly: steps still running when the recorder goes report to no one.
    const Finisher finisher = m_finisher;
    finisher(*path, [weak = std::weak_ptr<State>(m_state), id](bool saved) {
        if (const std::shared_ptr<State> state = weak.lock())
            finished(state, id, saved);
    });
}

int FinishedTakeReports::pending() const
{
    return int(m_state->entries.size());
}

void FinishedTakeReports::finished(std::shared_ptr<State> state, quint64 id, bool saved)
{
    // Held here: a report may destroy the recorder and these reports with it.
    for (Entry& entry : state->entries) {
        if (entry.id == id && !entry.done) {
            entry.done = true;
            entry.saved = saved;
            break;
        }
    }
    reportReady(*state);
}

void FinishedTakeReports::reportReady(State& state)
{
    // A report that finishes another take (a new take stopped from within
    // it) leaves that one to the loop already running here.
    if (state.reporting)
        return;
    state.reporting = true;
    for (;;) {
        // Every take whose steps are done, in the order the takes finished;
        // one whose steps still wait (its folder hung, say) holds no other.
        const auto ready = std::find_if(state.entries.begin(), state.entries.end(),
                                        [](const Entry& entry) { return entry.done; });
        if (ready == state.entries.end())
            break;
        Report report = std::move(ready->report);
        const bool saved = ready->saved;
        state.entries.erase(ready);
        if (report)
            report(saved);
    }
    state.reporting = false;
}

}  // namespace corvallet
