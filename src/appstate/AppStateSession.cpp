// AppState: the session: its label, its takes' names (worked out by
// TakeNamer) and its lighting cue fires with the reset of a finished show.
#include "appstate/AppState.h"

#include "model/ShowStateCalculator.h"


namespace corvallet {

// Without recording info the label is the type's name alone. With base number 3 and no letter
// index it is that name followed by " 3"; a letter index adds its suffix with no space.
QString AppState::sessionTypeLabel() const
{
    QString label = displayName(m_sessionType);
    if (m_currentRecordingInfo) {
        label += QLatin1Char(' ') + QString::number(m_currentRecordingInfo->baseNumber);
        if (m_currentRecordingInfo->letterIndex)
            label += SessionFilename::letterSuffix(*m_currentRecordingInfo->letterIndex);
    }
    return label;
}

// Gathers the inputs without changing any state, so preview and take work from the same rules. A
// custom label of spaces only is trimmed to the same empty text as no label.
TakeNameRequest AppState::nextTakeNameRequest() const
{
    return TakeNameRequest{m_showName,
                           m_sessionType,
                           m_recordingFolder.toLocalFile(),
                           recordingFileExtension(),
                           pendingCustomTypeLabel.value_or(QString()).trimmed(),
                           pendingSessionNumber};
}

// Leaves the pending label and number in place, so it can be repeated without using them up.
SessionFilename AppState::previewSessionFilename()
{
    return m_takeNamer.preview(nextTakeNameRequest());
}

SessionFilename AppState::takeSessionFilename()
{
    // The request must be built before the two resets, since it copies the pending values. They
    // count for one take only, and the next take finds them empty.
    const TakeNameRequest request = nextTakeNameRequest();
    pendingCustomTypeLabel.reset();
    pendingSessionNumber.reset();
    return m_takeNamer.take(request);
}

// The record goes under the show name and session type in force at this call, not under any taken
// from info.
void AppState::commitSessionRecord(const SessionFilename& info)
{
    m_takeNamer.commit(m_showName, m_sessionType, info);
}

void AppState::recordLightingCueFire(double cueNumber, const QDateTime& firedAt)
{
    // Sent before the fire is in the list and outside any ChangeBatch. A directly connected slot
    // gets the number at once but does not find this fire in the stored list yet.
    emit spineCueFired(cueNumber);
    // In place: the list is not copied for every fire.
    m_sessionLightingCueFires.append(LightingCueFire{cueNumber, firedAt});
    // Drops the oldest fires from the front: one above the limit removes one entry, and the newest
    // always stays.
    if (m_sessionLightingCueFires.size() > maxSessionLightingCueFires)
        m_sessionLightingCueFires.remove(0, m_sessionLightingCueFires.size() - maxSessionLightingCueFires);
    announce(&AppState::sessionLightingCueFiresChanged);
}

// The hold lasts for the lifetime of the object. Give the batch a name in its scope, since an
// unnamed temporary would release the hold at the end of its own statement.
AppState::ChangeBatch::ChangeBatch(AppState& state) : m_state(&state)
{
    state.m_announcements.hold();
}

// Releasing in the destructor covers early returns and exceptions too, so a hold cannot be left
// behind by a path out of the scope.
AppState::ChangeBatch::~ChangeBatch()
{
    HeldAnnouncements<AppState>::release(m_state, &AppState::m_announcements);
}

// The signal is passed as a member pointer without arguments, so it can be kept and sent later;
// listeners read the current field instead of a value from the time of the change.
void AppState::announce(void (AppState::*signal)())
{
    m_announcements.announce(*this, signal);
}

void AppState::resetFinishedShow(std::optional<double> showStartCue, const QList<ShowIntervalTiming>& intervals,
                                        std::optional<double> showEndCue, bool autoAdvance)
{
    QList<ShowStateCalculator::CueFire> fires;
    fires.reserve(m_sessionLightingCueFires.size());
    for (const LightingCueFire& fire : m_sessionLightingCueFires)
        fires.append({fire.cueNumber, fire.firedAt});
    // The manual phase and the recorded fires both feed this result, so both are cleared below
    // once the show is finished. In any other phase neither is touched.
    const ShowPhase phase = ShowStateCalculator::phase(
        autoAdvance, m_oscManualShowPhase, ShowStateCalculator::markers(showStartCue, intervals, showEndCue), fires);
    if (!phase.isFinished())
        return;
    setOscManualShowPhase(std::nullopt);
    setSessionLightingCueFires({});
}

}  // namespace corvallet
