/*
 * Gathers cue times from the shared state and leaves the arithmetic to CueTimingPill; both classes
 * consist of static functions and keep nothing between calls.
 */
#include "ui/overlays/CueTimingWidgetViews.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "cues/CueText.h"

namespace corvallet {

CueTimingPill::ElapsedInputs CueElapsedWidgetView::inputs(const AppState& state, const CueManager& cues)
{
    CueTimingPill::ElapsedInputs in;
    in.lightingCueUpdatedAt = state.lightingCueUpdatedAt();
    in.isRecording = state.isRecording();
    in.recordingTimestamp = state.recordingTimestamp;
    // last() needs a non-empty list; without cues lastLightingCue stays as constructed.
    if (!cues.lightingCues().isEmpty())
        in.lastLightingCue = cues.lightingCues().last();
    return in;
}

QString CueElapsedWidgetView::text(const CueTimingPill::ElapsedInputs& inputs, const QDateTime& now)
{
    // Either step can come back without a value, and both cases end in an empty text.
    const std::optional<double> seconds = CueTimingPill::elapsedSeconds(inputs, now);
    return seconds ? formatCompactDuration(*seconds).value_or(QString()) : QString();
}

QString PrevCueDurationWidgetView::text(const AppState& state)
{
    QList<QDateTime> times;
    for (const LightingCueFire& fire : state.sessionLightingCueFires())
        times.append(fire.firedAt);
    return CueTimingPill::previousDurationText(times);
}

}  // namespace corvallet
