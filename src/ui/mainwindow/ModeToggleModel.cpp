/*
 * Holds the wording and widths of the mode segments and decides how each one looks. The only state
 * is the hovered segment, set and cleared by pointer calls; the current mode is passed in with
 * each question.
 */
#include "ModeToggleModel.h"

namespace corvallet {

QString ModeToggleModel::title(AppMode mode)
{
    switch (mode) {
    case AppMode::live:
        return QStringLiteral("Live");
    case AppMode::playback:
        return QStringLiteral("Playback");
    case AppMode::director:
        break;
    }
    return QStringLiteral("Director");
}

QString ModeToggleModel::toolTip(AppMode mode)
{
    switch (mode) {
    case AppMode::live:
        return QStringLiteral("The camera, the audio and the cues coming in from the desk. Recording happens here.");
    case AppMode::playback:
        return QStringLiteral("Play a recording back with its cues, notes and timecode, and fire cues from it.");
    case AppMode::director:
        break;
    }
    return QStringLiteral("Follow a recording cue by cue, with what is happening now and what is next on screen.");
}

int ModeToggleModel::width(AppMode mode)
{
    return mode == AppMode::live ? 70 : 84;
}

void ModeToggleModel::pointerLeft(AppMode segment)
{
    // If Playback is entered before Live's leave arrives, the hover is already Playback, the test
    // fails and it stays.
    if (m_hovered == segment)
        m_hovered.reset();
}

ModeToggleModel::Look ModeToggleModel::look(AppMode segment, AppMode current) const
{
    // Tested first, so the current mode's segment looks selected even under the pointer.
    if (segment == current)
        return Look::selected;
    return m_hovered == segment ? Look::hovered : Look::plain;
}

}  // namespace corvallet
