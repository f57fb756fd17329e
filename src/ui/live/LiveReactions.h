#pragma once

#include "foundation/Subscriptions.h"
#include "ui/live/LaterChange.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace corvallet {

class AppState;
class CueManager;
class IntervalProjection;
class LiveNotes;
class LiveScreenWiring;
class MainCueListPrompts;
class RecordingManager;
class UserDefaults;

// The change handlers of the live screen, attached when it is shown: each
// acts only on later changes of what it observes, never on the value found
// at that moment. Covers the notes sheet, the recorder's error, the main
// lighting list question, the encoder-restart toast and the cue panel's
// openers and dock inset; further handlers (the running media cues, the low
// storage message) are attached by whoever owns their values through
// observe(). Main thread.
class LiveReactions : public QObject {
    Q_OBJECT

public:
    // What the reactions need of the screen's view side.
    struct Screen {
        std::function<void(const QString&)> showCloudSyncToast;
        // Sets the cue panel shown inside the screen's standard animation.
        std::function<void(bool open)> animateCuePanel;
        std::function<bool()> showCuePanel;
    };

    static constexpr double dockedPanelWidth = 320;

    LiveReactions(AppState& state, CueManager& cues, RecordingManager& recorder, UserDefaults& defaults,
                  LiveNotes& notes, MainCueListPrompts& prompts, IntervalProjection& intervals,
                  LiveScreenWiring& wiring, Screen screen, QObject* parent = nullptr);
    ~LiveReactions() override;

    // The screen is shown: the start-up wiring runs, the dock inset is
    // reported, and every change handler starts from the values found now.
    void attach();
    // The screen is taken off the window.
    void detach();
    bool isAttached() const { return !m_connections.isEmpty(); }

    // A change handler on `read`, checked on each `signal` of `sender` while
    // the screen is shown.
    template <typename T, typename Sender, typename Signal>
    void observe(const Sender* sender, Signal signal, std::function<T()> read,
                 typename LaterChange<T>::Handler handler)
    {
        auto change = std::make_shared<LaterChange<T>>(std::move(read), std::move(handler));
        m_connections += connect(sender, signal, this, [change] { change->check(); });
    }

    // 320 while live, the panel shown and docked; 0 otherwise.
    double dockInset() const;
    // The view calls this when the panel is shown or hidden.
    void cuePanelVisibilityChanged();

private:
    bool storedFlag(const char* key, bool fallback) const;

    AppState& m_state;
    CueManager& m_cues;
    RecordingManager& m_recorder;
    UserDefaults& m_defaults;
    LiveNotes& m_notes;
    MainCueListPrompts& m_prompts;
    IntervalProjection& m_intervals;
    LiveScreenWiring& m_wiring;
    Screen m_screen;

    Subscriptions m_connections;
    std::shared_ptr<LaterChange<double>> m_dockInset;
};

}  // namespace corvallet
