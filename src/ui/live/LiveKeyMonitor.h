#pragma once

#include "model/NoteCategory.h"
#include "model/NoteEvent.h"
#include "ui/kit/EventMonitor.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QKeyEvent;
class QWidget;

namespace corvallet {

class AppState;
class CueManager;
class LiveTimeWarpBuffer;
class LiveTimeWarpCoordinator;

// The live screen's single keys: TimeWarp stepping, play, mute and cue jumps
// while scrubbing; entering TimeWarp, the quick note sheet, its department
// presets and numbered cuepoint markers while recording. One monitor per
// process, filtering the key-downs of the main window before any widget or
// menu shortcut sees them; screens created later reuse it. Main thread only.
class LiveKeyMonitor : public QObject {
    Q_OBJECT

public:
    // The components a key acts on, held weakly: a key whose rule needs one
    // that is gone does nothing.
    struct Peers {
        QPointer<AppState> appState;
        QPointer<LiveTimeWarpCoordinator> coordinator;
        QPointer<LiveTimeWarpBuffer> buffer;
        QPointer<CueManager> cueManager;
    };

    // Installs the process-wide monitor on the first call and keeps it until
    // the process ends; later calls leave it alone while its application
    // state lives. `window`: the main window whose keys it reads (none: every
    // window of the application).
    static LiveKeyMonitor* installKeyMonitor(const Peers& peers, QWidget* window);
    // The installed monitor, or none.
    static LiveKeyMonitor* installed();

    // Whether the key is taken (consumed); false lets it continue to the
    // application.
    bool handleKeyDown(const QKeyEvent& event);
    bool handleKeyDown(int qtKey, Qt::KeyboardModifiers modifiers);

    // Moves the TimeWarp playhead to the previous (-1) or next (+1) cue of the
    // take more than 0.3 s away; nothing when there is none.
    void jumpToAdjacentCue(int direction);

    // The department a digit key presets: "1" cast ... "9" props, "0"
    // wardrobe; none for anything else.
    static std::optional<NoteCategory> noteCategoryForDigitKey(const QString& characters);
    // The numbered cuepoint marker of the data model: `number` is one more
    // than the markers already in the take.
    static NoteEvent makeCuepointMarker(double takeTime, const QString& ltcText, int number, const QDateTime& now);

    const Peers& peers() const { return m_peers; }
    void setPeers(const Peers& peers) { m_peers = peers; }
    QWidget* window() const { return m_window; }

private:
    LiveKeyMonitor();
    bool takeKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& characters);
    bool takeTimeWarpKey(int macKeyCode, std::uint32_t macModifiers, const QString& characters);
    void dropCuepointMarker();
    static bool textIsBeingEdited();

    Peers m_peers;
    QPointer<QWidget> m_window;
    bool m_restricted = false;
    EventMonitor::Token m_token;
};

}  // namespace corvallet
