/*
 * Turns key-down events into playback commands through one application-local monitor. Each event
 * passes a row of guards before it is matched, first by key code for the arrows and then by
 * character for the rest. The result of handleKey() goes back to the monitor, so true consumes the
 * key and false lets it travel on to the focused window.
 */
#include "app/live/PlaybackKeyMonitor.h"

#include "ui/kit/TextEditingFocus.h"

#include "app/menus/AppPlaybackCommands.h"
#include "ui/kit/KeyMap.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>

namespace corvallet {

namespace {

bool playbackKeyIsSheet(const QWidget* window)
{
    // With no active window the cast gives null, and the answer is false.
    const auto* dialog = qobject_cast<const QDialog*>(window);
    return dialog && dialog->windowModality() == Qt::WindowModal;
}

}  // namespace

PlaybackKeyMonitor::PlaybackKeyMonitor(AppPlaybackCommands& commands) : m_commands(commands) {}

void PlaybackKeyMonitor::install()
{
    // Replacing an active token is avoided, so repeated calls leave a single handler and one press
    // acts once.
    if (m_token.isActive())
        return;
    m_token = EventMonitor::addLocalMonitor(EventMonitor::KeyDown,
                                            [this](const EventMonitor::Event& event) { return handleKey(event); });
}

bool PlaybackKeyMonitor::handleKey(const EventMonitor::Event& event)
{
    if (!m_commands.inPlayback())
        return false;
    if (playbackKeyIsSheet(QApplication::activeWindow()))
        return false;
    if (QApplication::activeModalWidget())
        return false;
    if (focusTakesTypedText(QApplication::focusWidget()))
        return false;
    // Shift is left out of the mask below, so Shift with an arrow still skips.
    const KeyMap::MacModifiers modifiers = KeyMap::fromQt(event.modifiers);
    if (modifiers & (KeyMap::Control | KeyMap::Option | KeyMap::Command))
        return false;

    if (event.macKeyCode == KeyMap::kVKRightArrow) {
        m_commands.skip(5);
        return true;
    }
    if (event.macKeyCode == KeyMap::kVKLeftArrow) {
        m_commands.skip(-5);
        return true;
    }
    const QString characters = KeyMap::charactersIgnoringModifiers(event.key, event.modifiers);
    if (characters.isEmpty())
        return false;
    if (characters == QLatin1String(" ")) {
        m_commands.togglePlayPause();
    } else if (characters == QLatin1String("<")) {
        m_commands.previousCue();
    } else if (characters == QLatin1String(">")) {
        m_commands.nextCue();
    } else if (characters == QLatin1String(",")) {
        m_commands.stepFrames(-1);
    } else if (characters == QLatin1String(".")) {
        // Both cases of the letter are accepted below, so Shift or Caps Lock makes no difference
        // to ending a loop.
        m_commands.stepFrames(1);
    } else if (characters == QLatin1String("x") || characters == QLatin1String("X")) {
        m_commands.stopLoop();
    } else {
        return false;
    }
    return true;
}

}  // namespace corvallet
