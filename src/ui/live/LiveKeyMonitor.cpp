/*
 * Turns single key presses on the live screen into calls on the application state, the TimeWarp
 * buffer, its coordinator and the cue manager. The one monitor registers a key-down callback,
 * which checks the window and passes the key through handleKeyDown to takeKey. There, text entry
 * comes first, then the TimeWarp keys while scrubbing, then the recording keys; the first rule
 * that fits decides. The result true consumes the key, false lets it travel on.
 */
#include "ui/live/LiveKeyMonitor.h"

#include "ui/kit/TextEditingFocus.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/CueEvent.h"
#include "ui/kit/KeyMap.h"
#include "ui/live/LiveTimeWarpBuffer.h"
#include "ui/live/LiveTimeWarpCoordinator.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Null until the first installKeyMonitor call; from then on it marks the callback as registered,
// so a second one is not added.
LiveKeyMonitor* g_liveKeyMonitorSlot = nullptr;

}  // namespace

LiveKeyMonitor::LiveKeyMonitor() : QObject(nullptr) {}

LiveKeyMonitor* LiveKeyMonitor::installed()
{
    return g_liveKeyMonitorSlot;
}

LiveKeyMonitor* LiveKeyMonitor::installKeyMonitor(const Peers& peers, QWidget* window)
{
    if (g_liveKeyMonitorSlot) {
        // The application-wide managers outlive every screen; only when the
        // state or the window it was given is gone (a new set of managers, a
        // new main window) does a later screen's set take its place.
        LiveKeyMonitor* slot = g_liveKeyMonitorSlot;
        // If neither condition holds, the peers and window passed in are ignored and the caller
        // gets the monitor with its earlier ones; setPeers can replace the peers.
        if (!slot->m_peers.appState || (slot->m_restricted && !slot->m_window)) {
            g_liveKeyMonitorSlot->m_peers = peers;
            g_liveKeyMonitorSlot->m_window = window;
            // Remembered separately because a QPointer to a destroyed window reads as null, just
            // like "no window given", which would widen the monitor to every window.
            g_liveKeyMonitorSlot->m_restricted = window != nullptr;
        }
        return g_liveKeyMonitorSlot;
    }
    auto* monitor = new LiveKeyMonitor();
    monitor->m_peers = peers;
    monitor->m_window = window;
    monitor->m_restricted = window != nullptr;
    // The callback reads the peers and the window from the monitor at each key, so replacing those
    // members is enough and it need not be registered again.
    monitor->m_token = EventMonitor::addLocalMonitor(EventMonitor::KeyDown, [monitor](const EventMonitor::Event& e) {
        // Once its window is destroyed, a restricted monitor lets all keys pass.
        if (monitor->m_restricted && (!monitor->m_window || e.window != monitor->m_window.data()))
            return false;
        // The cast relies on the registration above asking for key-downs alone.
        const auto* key = static_cast<const QKeyEvent*>(e.event);
        return key && monitor->handleKeyDown(*key);
    });
    g_liveKeyMonitorSlot = monitor;
    return monitor;
}

bool LiveKeyMonitor::textIsBeingEdited()
{
    return focusTakesTypedText(QApplication::focusWidget());
}

bool LiveKeyMonitor::handleKeyDown(const QKeyEvent& event)
{
    return takeKey(event.key(), event.modifiers(), KeyMap::charactersIgnoringModifiers(event));
}

bool LiveKeyMonitor::handleKeyDown(int qtKey, Qt::KeyboardModifiers modifiers)
{
    return takeKey(qtKey, modifiers, KeyMap::charactersIgnoringModifiers(qtKey, modifiers));
}

bool LiveKeyMonitor::takeKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& characters)
{
    // Typing is never taken.
    if (textIsBeingEdited())
        return false;

    // Flags outside these four are dropped, so they do not make a key count as modified.
    const std::uint32_t mac = KeyMap::fromQt(modifiers)
                              & (KeyMap::Shift | KeyMap::Control | KeyMap::Option | KeyMap::Command);
    const bool noModifier = mac == 0;
    AppState* state = m_peers.appState;

    // A key that TimeWarp does not take falls through, so the note, marker and department keys
    // still work while scrubbing during a recording.
    if (state && state->timeshiftScrubbing() && m_peers.buffer) {
        if (takeTimeWarpKey(KeyMap::macKeyCode(qtKey, modifiers), mac, characters))
            return true;
    }
    if (!state)
        return false;

    // "D" and "d" count as the same key, though with Shift held the noModifier test still turns it
    // away.
    const QString key = characters.toLower();
    const bool recording = state->isRecording();

    // The key is consumed even when scrubbing is refused; the refusal text goes to the state
    // instead.
    if (key == QLatin1String("d") && noModifier && recording && !state->timeshiftScrubbing() && m_peers.coordinator) {
        if (const std::optional<QString> refusal = m_peers.coordinator->beginScrub())
            state->setScrubEntryError(*refusal);
        return true;
    }
    if (key == QLatin1String("n") && noModifier && recording) {
        state->setShowNoteCapture(true);
        return true;
    }
    // With a modifier the key is left alone at once, so the usual copy shortcut still reaches the
    // application.
    if (key == QLatin1String("c")) {
        if (!noModifier)
            return false;
        if (recording && !state->showNoteCapture() && m_peers.cueManager) {
            dropCuepointMarker();
            return true;
        }
    }
    if (noModifier && recording && !state->showNoteCapture()) {
        if (const std::optional<NoteCategory> department = noteCategoryForDigitKey(characters)) {
            // Set before the sheet is asked for, so whatever reacts to the request already finds
            // the department.
            state->setPendingNoteCategory(*department);
            state->setShowNoteCapture(true);
            return true;
        }
    }
    return false;
}

// Uses the buffer without a check, so the caller has to make sure that it exists.
bool LiveKeyMonitor::takeTimeWarpKey(int macKeyCode, std::uint32_t mac, const QString& characters)
{
    LiveTimeWarpBuffer* buffer = m_peers.buffer;
    if (macKeyCode == KeyMap::kVKLeftArrow || macKeyCode == KeyMap::kVKRightArrow) {
        // Plain arrows step 1 frame, Option 10, and Shift about one second: 30 frames at 29.97,
        // and at least 1 if the rate is 0. Other combinations are not taken.
        int frames = 0;
        if (mac == 0)
            frames = 1;
        else if (mac == KeyMap::Option)
            frames = 10;
        else if (mac == KeyMap::Shift)
            frames = std::max(1, static_cast<int>(std::lround(buffer->segmentFrameRate())));
        else
            return false;
        buffer->stepFrames(macKeyCode == KeyMap::kVKLeftArrow ? -frames : frames);
        return true;
    }
    if (macKeyCode == KeyMap::kVKEscape) {
        // Taken even when the coordinator is gone.
        if (m_peers.coordinator)
            m_peers.coordinator->endScrub();
        return true;
    }
    if (macKeyCode == KeyMap::kVKSpace) {
        if (buffer->playerRate() != 0)
            buffer->pause();
        else
            buffer->play();
        return true;
    }
    if (characters == QLatin1String(",") || characters == QLatin1String("<") || characters == QLatin1String("[")) {
        jumpToAdjacentCue(-1);
        return true;
    }
    if (characters == QLatin1String(".") || characters == QLatin1String(">") || characters == QLatin1String("]")) {
        jumpToAdjacentCue(+1);
        return true;
    }
    // The characters are not lower-cased on this path, so both cases are listed.
    if (characters == QLatin1String("m") || characters == QLatin1String("M")) {
        buffer->setUserMuted(!buffer->userMuted());
        return true;
    }
    return false;
}

void LiveKeyMonitor::jumpToAdjacentCue(int direction)
{
    LiveTimeWarpBuffer* buffer = m_peers.buffer;
    CueManager* cues = m_peers.cueManager;
    if (!buffer || !cues)
        return;
    const double now = buffer->currentTakeTime();
    QList<double> times;
    times.reserve(cues->cues().size());
    for (const CueEvent& cue : cues->cues())
        times.append(cue.videoTimestamp);
    // Both searches below depend on ascending times.
    std::sort(times.begin(), times.end());
    std::optional<double> target;
    if (direction < 0) {
        // Runs through the whole list and keeps the last match, the nearest earlier cue. With cues
        // at 4 and 10 and the playhead at 10.1, 10 is not below 9.8, so the target is 4; without
        // the 0.3 gap, repeated presses during playback would keep returning to the cue just
        // reached.
        for (double t : times)
            if (t < now - 0.3)
                target = t;
    } else {
        for (double t : times)
            if (t > now + 0.3) {
                // In ascending order the first match is the nearest later cue.
                target = t;
                break;
            }
    }
    if (target)
        buffer->seek(*target);
}

std::optional<NoteCategory> LiveKeyMonitor::noteCategoryForDigitKey(const QString& characters)
{
    // isDigit also accepts digits of other scripts; the upper bound leaves just 0 to 9.
    if (characters.size() != 1 || !characters.at(0).isDigit() || characters.at(0).unicode() > '9')
        return std::nullopt;
    const int digit = characters.at(0).unicode() - '0';
    // Follows the keyboard row, where 0 comes after 9: "1" gives index 0 and "0" gives index 9, so
    // the list needs at least ten categories.
    const int position = digit == 0 ? 10 : digit;
    return allNoteCategories().at(position - 1);
}

NoteEvent LiveKeyMonitor::makeCuepointMarker(double takeTime, const QString& ltcText, int number, const QDateTime& now)
{
    NoteEvent marker;
    marker.id = QUuid::createUuid();
    marker.videoTimestamp = takeTime;
    marker.ltcTimecode = ltcText;
    const QString trimmed = ltcText.trimmed();
    // A text of nothing but spaces is kept as it came; otherwise the locked time loses its outer
    // spaces, while ltcTimecode keeps them.
    marker.lockedTime = trimmed.isEmpty() ? ltcText : trimmed;
    marker.text = QStringLiteral("Cuepoint ") + QString::number(number);
    marker.category = NoteCategory::general;
    marker.wallClock = now;
    marker.isMarker = true;
    marker.markerKind = MarkerKind::cuepoint;
    marker.anchorMode = MarkerAnchor::video;
    return marker;
}

void LiveKeyMonitor::dropCuepointMarker()
{
    CueManager* cues = m_peers.cueManager;
    // Without a buffer the marker is placed at take time 0.
    const double takeTime = m_peers.buffer ? m_peers.buffer->currentTakeTime() : 0.0;
    const QString ltc = m_peers.appState ? m_peers.appState->timecodeClock().currentLTC() : QString();
    // Numbered within the live take: while a library recording is open its
    // notes are not the take's, so the count reads the same list the marker
    // joins.
    const QList<NoteEvent>& notes = cues->liveNotes();
    // Markers of every kind count, so after two cuepoints and one other marker the next is
    // "Cuepoint 4". Counting comes before addNote, or the new marker would count itself.
    const auto markers = std::count_if(notes.cbegin(), notes.cend(), [](const NoteEvent& n) { return n.isMarker; });
    cues->addNote(makeCuepointMarker(takeTime, ltc, static_cast<int>(markers) + 1, cues->now()),
                  {.inWallClockOrder = false, .announce = false});
}

}  // namespace corvallet
