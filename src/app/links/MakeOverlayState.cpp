/*
 * Gathers what the app state, the cue and project managers and the optional link readers currently
 * know into one overlay state value. The main builder calls the smaller helpers here for tracker
 * values, cue progress, running cues and the show phase; some of these can also be called on their
 * own. Elapsed times are measured against the instant the caller passes in, while the show phase
 * uses the app state's own wall clock. Missing links, cues or project leave empty or default
 * values, not errors.
 */
#include "app/links/MakeOverlayState.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "cues/CueText.h"
#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "model/RecordText.h"
#include "model/SessionType.h"
#include "model/ShowStateCalculator.h"
#include "project/ProjectManager.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

constexpr double kRadiansToDegrees = 57.295784;  // one 32-bit step above 180/π

double overlaySecondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

// "LX 12.5 - Go", "LX 12" or an en dash for cue 0 without a label.
QString overlayTrackCueLine(const LXCue& cue)
{
    // The label is trimmed first, so one made only of spaces counts as no label and the number
    // alone is shown.
    const QString label = trimmedText(cue.label);
    if (!label.isEmpty())
        return QStringLiteral("LX ") + formatG(cue.cueNumber) + QStringLiteral(" - ") + label;
    return cue.cueNumber != 0 ? QStringLiteral("LX ") + formatG(cue.cueNumber) : QStringLiteral("\u2013");
}

QString overlayShowType(SessionType type)
{
    // A custom name wins over the fixed short names below.
    if (const std::optional<QString> own = customName(type))
        return *own;
    switch (type) {
    case SessionType::offVenueRehearsal: return QStringLiteral("Off Venue");
    case SessionType::techRehearsal: return QStringLiteral("Tech");
    case SessionType::dressRehearsal: return QStringLiteral("Dress");
    case SessionType::show: return QStringLiteral("Show");
    }
    return builtInShortLabel(type);
}

// Flattens the trackers into keys of the id and an axis: tracker 3 yields "3:x", "3:y" and "3:z"
// for position and "3:rx", "3:ry" and "3:rz" for rotation in degrees. With neither reader
// installed the result is empty.
QHash<QString, float> overlayPSNValues(const OverlayLinks& links)
{
    QHash<QString, float> values;
    if (!links.psnCachedTrackers && !links.psnLiveTrackers)
        return values;
    QMap<int, OverlayLinks::Tracker> trackers;
    if (links.psnCachedTrackers)
        for (const OverlayLinks::Tracker& tracker : links.psnCachedTrackers())
            trackers.insert(tracker.id, tracker);
    // Live trackers go in second because inserting an existing id replaces its entry; swapping the
    // two loops would let remembered positions hide current ones.
    if (links.psnLiveTrackers)
        for (const OverlayLinks::Tracker& tracker : links.psnLiveTrackers())
            trackers.insert(tracker.id, tracker);
    for (const OverlayLinks::Tracker& tracker : std::as_const(trackers)) {
        const QString id = QString::number(tracker.id);
        values.insert(id + QStringLiteral(":x"), tracker.position.x());
        values.insert(id + QStringLiteral(":y"), tracker.position.y());
        values.insert(id + QStringLiteral(":z"), tracker.position.z());
        // A tracker without orientation still gets its three rotation keys, set to 0, so a lookup
        // finds them.
        const QVector3D turn = tracker.orientation.value_or(QVector3D());
        const float k = float(kRadiansToDegrees);
        values.insert(id + QStringLiteral(":rx"), tracker.orientation ? turn.x() * k : 0.0f);
        values.insert(id + QStringLiteral(":ry"), tracker.orientation ? turn.y() * k : 0.0f);
        values.insert(id + QStringLiteral(":rz"), tracker.orientation ? turn.z() * k : 0.0f);
    }
    return values;
}

}  // namespace

// An end at or before the start gives none, which also keeps the division below away from zero.
// For a cue from 10 s to 14 s whose lighting cue was updated 1 s ago the result is 1 / 4 = 0.25;
// past the end it stays at 1.
std::optional<double> cueProgressFraction(const AppState& state, const CueEvent& cue, const QDateTime& now)
{
    const double start = cue.videoTimestamp;
    if (!cue.endVideoTimestamp || *cue.endVideoTimestamp <= start)
        return std::nullopt;
    // The wall clock since the last lighting cue update is preferred. Without such an update the
    // take's own position is used: at 13 s in a cue that starts at 10 s, 3 s have elapsed.
    const double elapsed = state.lightingCueUpdatedAt()
                               ? overlaySecondsBetween(*state.lightingCueUpdatedAt(), now)
                               : state.recordingTimestamp - start;
    return std::clamp(elapsed / (*cue.endVideoTimestamp - start), 0.0, 1.0);
}

std::optional<QString> previousCueDurationText(const AppState& state)
{
    QList<QDateTime> times;
    for (const LightingCueFire& fire : state.sessionLightingCueFires())
        times.append(fire.firedAt);
    // An empty text from the formatter becomes none, so callers need only one test for "nothing to
    // show".
    const QString text = CueTimingPill::previousDurationText(times);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QList<QLabRunningCue> gatherRunningCues(const OverlayLinks& links, bool numberedOnly, const QDateTime& now)
{
    QList<QLabRunningCue> cues;
    if (links.qlabRunningCues) {
        // Each cue is taken by value because its elapsed time and share are corrected here before
        // it is listed.
        for (QLabRunningCue cue : links.qlabRunningCues()) {
            // The filter concerns QLab cues alone: a cue of another source in this list stays even
            // without a number.
            if (numberedOnly && cue.source == CueSource::qlab && cue.number.trimmed().isEmpty())
                continue;
            // A cue that reports no elapsed time gets it from its start: started 2.5 s before
            // `now` gives 2.5. A start in the future or an invalid one gives 0.
            if (cue.elapsed <= 0)
                cue.elapsed = cue.startedAt.isValid() ? std::max(0.0, overlaySecondsBetween(cue.startedAt, now)) : 0.0;
            cue.percentElapsed = std::clamp(cue.percentElapsed, 0.0, 1.0);
            cues.append(cue);
        }
    }
    // These links' cues are appended unchanged, after QLab's: no number filter and no clamping
    // applies to them. A reader that is not installed is skipped, since calling an empty function
    // would throw.
    for (const auto* reader : {&links.milluminRunningCues, &links.pixeraRunningCues, &links.disguiseRunningCues})
        if (*reader)
            cues.append((*reader)());
    return cues;
}

namespace {

// Shared by the burnt-in display and the widget, which differ in two places: the manual phase
// passed to the calculator and the hiding outside a show session. Without a project, automatic
// advance counts as on and there are no markers.
ShowStateDisplay showStateDisplayOf(const ProjectManager* project, const AppState& state, bool widget)
{
    // The widget does not honour the remote-control override.
    QList<ShowStateCalculator::CueFire> fires;
    for (const LightingCueFire& fire : state.sessionLightingCueFires())
        fires.append({fire.cueNumber, fire.firedAt});
    const ShowPhase phase = ShowStateCalculator::phase(
        project ? project->showStateAutoAdvance() : true, widget ? std::nullopt : state.oscManualShowPhase(),
        project ? ShowStateCalculator::markers(project->showStartCue(), project->timingIntervals(),
                                               project->showEndCue())
                : QList<ShowStateCalculator::Marker>(),
        fires);
    const QDateTime wallClock = state.currentWallClockDate();
    // Before the show the display counts down to the next curtain instead of using the general
    // display, and it copes with having no curtain time.
    ShowStateDisplay display =
        phase.kind == ShowPhase::Kind::preshow
            ? ShowStateCalculator::preshowCountdown(project ? project->nextCurtainTime() : std::nullopt, wallClock)
            : ShowStateCalculator::display(phase, wallClock, project ? int(project->timingIntervals().size()) : 0);
    if (!widget && state.sessionType() != SessionType::show)
        display.hidden = true;
    return display;
}

}  // namespace

ShowStateDisplay makeShowStateDisplay(const ProjectManager* project, const AppState& state)
{
    return showStateDisplayOf(project, state, false);
}

ShowStateDisplay computeShowStateWidgetDisplay(const ProjectManager* project, const AppState& state)
{
    return showStateDisplayOf(project, state, true);
}

OverlayState makeOverlayState(AppState& state, const CueManager& cues, const ProjectManager* project,
                              const OverlayLinks& links, const UserDefaults& defaults, const QDateTime& now)
{
    OverlayState s;
    s.psnValues = overlayPSNValues(links);

    const std::optional<LXCue> lighting = state.lightingCue();
    const QList<CueEvent>& lightingEvents = cues.lightingCues();
    const std::optional<CueEvent> lastEvent =
        lightingEvents.isEmpty() ? std::nullopt : std::optional<CueEvent>(lightingEvents.last());

    // The current lighting cue takes precedence over the take's last recorded one; with neither,
    // the text stays empty.
    if (lighting)
        s.cueString = lighting->displayText();
    else if (lastEvent)
        s.cueString = lastEvent->titleWithLabel();
    const auto [prefix, rest] = splitTitleAtDash(s.cueString);
    if (lighting) {
        s.lightingCueNumber = lighting->cueNumber;
        // The part before the dash serves as the number text when the title has one; otherwise it
        // is built from the cue number, so cue 12 reads "LX 12".
        s.cueNumber = prefix ? *prefix : QStringLiteral("LX ") + formatG(lighting->cueNumber);
        s.cueLabel = lighting->label;
    } else {
        s.cueNumber = prefix ? *prefix : (lastEvent ? lastEvent->displayTitle() : QString());
        s.cueLabel = lastEvent ? lastEvent->cleanLabel() : rest;
    }

    // Held in a local so that both iterators below belong to the same container.
    const QHash<QString, LXCue> byTrack = state.lightingCueByTrack();
    for (auto it = byTrack.cbegin(); it != byTrack.cend(); ++it)
        s.lightingCueByTrack.insert(it.key(), overlayTrackCueLine(it.value()));
    s.lxTrackDisplayNames = state.lxTrackDisplayNames();

    // Progress needs a recorded event, as only that carries a start and an end; a current lighting
    // cue alone gives none.
    s.cueProgress = lastEvent ? cueProgressFraction(state, *lastEvent, now) : std::nullopt;
    s.prevCueDuration = previousCueDurationText(state);
    s.cueElapsedInputs.lightingCueUpdatedAt = state.lightingCueUpdatedAt();
    s.cueElapsedInputs.isRecording = state.isRecording();
    s.cueElapsedInputs.recordingTimestamp = state.recordingTimestamp;
    s.cueElapsedInputs.lastLightingCue = lastEvent;
    if (const std::optional<double> elapsed = CueTimingPill::elapsedSeconds(s.cueElapsedInputs, now))
        s.cueElapsed = formatCompactDuration(*elapsed);

    s.wallClock = now.toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss"));
    s.wallClockDate = now;
    s.showName = state.showName();
    s.showType = overlayShowType(state.sessionType());
    s.layoutPreset = state.activeOverlayPreset();
    // Between takes the number is the next take's, as the recording folder
    // last answered it (looked at off this thread): only asked for when the
    // layout shows it.
    const bool numberShown = std::any_of(s.layoutPreset.widgets.cbegin(), s.layoutPreset.widgets.cend(),
                                         [](const OverlayWidgetConfig& widget) {
                                             // A show-number widget that is in the layout but
                                             // hidden does not count.
                                             return widget.kind == OverlayWidgetKind::showNumber && widget.isVisible;
                                         });
    // A running take's own number is used whenever there is one, shown or not. A base number of 7
    // gives "7", followed by the letters when the take has a letter index.
    if (state.currentRecordingInfo() || numberShown) {
        const SessionFilename info = state.currentRecordingInfo() ? *state.currentRecordingInfo()
                                                                  : state.previewSessionFilename();
        s.showNumber = QString::number(info.baseNumber)
                       + (info.letterIndex ? SessionFilename::letterSuffix(*info.letterIndex) : QString());
    }
    s.ltcString = state.timecodeClock().currentLTC();
    s.ltcStatus = state.ltcStatus();
    s.timecodeSource = state.timecodeSource();
    s.audioScene = state.currentAudioScene();
    s.cueScrollTime = state.recordingTimestamp;
    // Set whatever the app state says; the actual recording state travels in the elapsed-time
    // inputs above.
    s.isRecording = true;

    s.qlabRunningCues = gatherRunningCues(links, defaults.boolFor(LinksSettingsKeys::qlabNumberedOnly), now);
    // The reader is tested before it is called, so an absent link reads as false.
    s.qlabShowRemainingTime = links.qlabShowRemainingTime && links.qlabShowRemainingTime();
    s.qlabIsPanicking = links.qlabIsPanicking && links.qlabIsPanicking();
    s.showStateDisplay = makeShowStateDisplay(project, state);
    s.theatremixCue = links.theatremixCue ? links.theatremixCue() : QString();
    if (links.companionValues) {
        const std::optional<QHash<QString, QString>> values = links.companionValues();
        // Being connected is judged by whether there is a set of values at all: a connected link
        // with no variables still counts as connected, with an empty table.
        s.companionConnected = values.has_value();
        s.companionValues = values.value_or(QHash<QString, QString>());
    }
    return s;
}

}  // namespace corvallet
