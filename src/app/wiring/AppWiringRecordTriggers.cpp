// Record triggers outside the operator's hands: a desk's DMX control channel
// and the show-start and show-end cues of the main lighting sequence start
// and stop takes. They only ever
// raise the record request or submit a stop, so the application's stop rules
// apply to them as to any other source.

#include "app/wiring/AppWiringRecordTriggers.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "appstate/StopReason.h"
#include "foundation/Subscriptions.h"
#include "links/DMXRecordTrigger.h"
#include "log/AppLogManager.h"
#include "project/ProjectManager.h"

#include <cmath>

namespace corvallet {

// A cue number as the log shows it: the shortest text that reads back as the
// same number, always with a fraction ("12.0", "12.5").
QString mainSequenceCueText(double cueNumber)
{
    QString text = QString::number(cueNumber, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(cueNumber) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

void wireRecordTriggers(AppManagers& managers, Subscriptions& subscriptions)
{
    AppState& state = managers.appState();
    QPointer<AppState> weakState(&state);
    QPointer<ProjectManager> weakProject(&managers.projectManager());
    AppLogManager* log = &managers.log();

    // A start while a take records, or a stop while none does, is nothing.
    DMXRecordTrigger& dmx = managers.dmxRecordTrigger();
    // A second wiring replaces the first.
    QObject::disconnect(&dmx, &DMXRecordTrigger::startRequested, &dmx, nullptr);
    QObject::disconnect(&dmx, &DMXRecordTrigger::stopRequested, &dmx, nullptr);
    QObject::connect(&dmx, &DMXRecordTrigger::startRequested, &dmx, [weakState] {
        if (weakState && !weakState->isRecording())
            weakState->raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
    });
    QObject::connect(&dmx, &DMXRecordTrigger::stopRequested, &dmx, [weakState] {
        if (weakState && weakState->isRecording())
            weakState->submitStopRequest(StopReason::desk(QStringLiteral("DMX record trigger")), QStringLiteral("dmx"),
                                         __FILE__, __LINE__);
    });

    // The start test comes first, so one cue set as both start and end
    // starts a take while none records and ends the one that does.
    subscriptions.add(QObject::connect(&state, &AppState::spineCueFired, &state,
                                       [weakState, weakProject, log](double cueNumber) {
        if (!weakState || !weakProject || !weakProject->recordWithMainSequence()
            || weakState->modeState() != AppMode::live)
            return;
        // Below a thousandth as the numbers are written: 12.001 stands for
        // a cue of its own, though its binary value lies a hair closer.
        constexpr double sameCue = 0.001 - 1e-9;
        const std::optional<double> start = weakProject->showStartCue();
        const std::optional<double> end = weakProject->showEndCue();
        if (start && !weakState->isRecording() && std::abs(cueNumber - *start) < sameCue) {
            log->info(QStringLiteral("seqtrigger"), QStringLiteral("Show-start cue ") + mainSequenceCueText(cueNumber)
                                                        + QStringLiteral(" fired, starting recording"));
            weakState->raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
            return;
        }
        if (end && weakState->isRecording() && std::abs(cueNumber - *end) < sameCue) {
            log->info(QStringLiteral("seqtrigger"), QStringLiteral("Show-end cue ") + mainSequenceCueText(cueNumber)
                                                        + QStringLiteral(" fired, stopping recording"));
            weakState->submitStopRequest(StopReason::showEndCue(), QStringLiteral("seqtrigger"), __FILE__, __LINE__);
        }
    }));
}

}  // namespace corvallet
