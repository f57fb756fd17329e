#pragma once

#include "model/AppStateTypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace corvallet {

class AppLogManager;

// Lets components act at a mode change without the mode switch knowing
// them: prepare handlers run before the mode changes, swap handlers while the
// published mode takes the new value, finalize handlers on the next turn of
// the main thread. Each run is logged in "mode.transition". Main thread only.
class ModeTransitionCoordinator : public QObject {
    Q_OBJECT

public:
    struct Handler {
        QString name;  // for the log only
        std::function<void(AppMode)> run;
    };

    explicit ModeTransitionCoordinator(AppLogManager* log = nullptr, QObject* parent = nullptr);

    // Append to register; each transition reads the lists as they are then.
    QList<Handler> prepareHandlers;
    QList<Handler> swapHandlers;
    QList<Handler> finalizeHandlers;

    // Subscribes to the state's mode changes: `modeWillChange(AppMode)` runs
    // the prepare phase, `modeStateAboutToChange(AppMode)` (sent with each
    // assigned value just before the property holds it; `modeStateChanged`
    // when the state has no such signal) the swap phase, with repeats of the
    // current mode ignored. Call once. The connections end with this object.
    template <typename State>
    void bind(State& state)
    {
        m_currentMode = state.modeState();
        connect(&state, &State::modeWillChange, this, [this](AppMode mode) { modeWillChange(mode); });
        if constexpr (requires { &State::modeStateAboutToChange; }) {
            connect(&state, &State::modeStateAboutToChange, this,
                    [this](AppMode mode) { modeAboutToBeAssigned(mode); });
        } else {
            // Without an about-to-change signal the swap phase follows the
            // assignment in the same turn, right after the property changed.
            connect(&state, &State::modeStateChanged, this,
                    [this, s = &state] { modeAboutToBeAssigned(s->modeState()); });
        }
    }

    // The two inputs bind() connects; public for states other than AppState.
    void modeWillChange(AppMode target);
    void modeAboutToBeAssigned(AppMode mode);

private:
    void runPhase(const QString& phase, const QList<Handler>& handlers, AppMode mode);
    AppLogManager& log() const;

    AppLogManager* m_log = nullptr;
    std::optional<AppMode> m_currentMode;
};

}  // namespace corvallet
