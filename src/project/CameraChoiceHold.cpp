/*
 * Passes a camera choice straight to the selection, or keeps it in m_held while a take records.
 * The end of recording triggers applyHeld, which can also be called directly. Changes to m_held go
 * through setHeld, which announces them.
 */
#include "project/CameraChoiceHold.h"

#include "appstate/AppState.h"

namespace corvallet {

CameraChoiceHold::CameraChoiceHold(AppState& appState, Camera camera, QObject* parent)
    : QObject(parent), m_appState(appState), m_camera(std::move(camera))
{
    connect(&m_appState, &AppState::isRecordingChanged, this, [this] {
        if (!m_appState.isRecording())
            applyHeld();
    });
}

bool CameraChoiceHold::choose(const QString& uid)
{
    const QString selected = m_camera.selectedUID ? m_camera.selectedUID() : QString();
    if (m_appState.isRecording()) {
        // Choosing the camera already selected leaves nothing to wait for, so the hold is cleared
        // and the result is true.
        setHeld(uid == selected ? std::nullopt : std::optional<QString>(uid));
        return !m_held;
    }
    setHeld(std::nullopt);
    if (uid != selected && m_camera.select)
        m_camera.select(uid);
    return true;
}

bool CameraChoiceHold::applyHeld()
{
    // Nothing held, or a take still recording: the hold stays as it is.
    if (!m_held || m_appState.isRecording())
        return false;
    // Selected before the hold is let go, so what a picker shows never
    // falls back to the take's camera in between.
    const QString uid = *m_held;
    const QString selected = m_camera.selectedUID ? m_camera.selectedUID() : QString();
    if (uid != selected && m_camera.select)
        m_camera.select(uid);
    setHeld(std::nullopt);
    return true;
}

QString CameraChoiceHold::shownUID() const
{
    if (m_held)
        return *m_held;
    return m_camera.selectedUID ? m_camera.selectedUID() : QString();
}

QString CameraChoiceHold::heldText()
{
    return QStringLiteral("The camera is recording a take. Your choice becomes the camera when the take ends.");
}

void CameraChoiceHold::setHeld(std::optional<QString> uid)
{
    // Setting the same choice again sends no signal.
    if (m_held == uid)
        return;
    m_held = std::move(uid);
    emit heldChanged();
}

}  // namespace corvallet
