/*
 * Decides what happens to a session report once its PDF exists, and carries that out. handOff()
 * collects the facts from the project, the application state and the neighbour callbacks, passes
 * them to decide(), which works from those facts alone, and then acts on the answer with a toast,
 * a payload, an email offer or a delayed draft. The neighbour callbacks may be unset, so each is
 * tested before it is called. A new outcome needs both a branch in decide() and a case in
 * handOff().
 */
#include "app/live/ReportHandOff.h"

#include "appstate/AppState.h"
#include "model/CueKinds.h"
#include "foundation/Clock.h"
#include "foundation/Tasks.h"
#include "log/AppLog.h"
#include "model/NoteCategory.h"
#include "project/ProjectManager.h"

#include <QPointer>

#include <cmath>
#include <map>

namespace corvallet {

// Keeps the order and any duplicates. The only test is for an "@" somewhere in the trimmed entry,
// so blank entries and plain names drop out.
QStringList ReportHandOff::cleanRecipients(const QStringList& recipients)
{
    QStringList kept;
    for (const QString& entry : recipients) {
        const QString trimmed = entry.trimmed();
        if (trimmed.contains(QLatin1Char('@')))
            kept.append(trimmed);
    }
    return kept;
}

// Cue numbers are doubles, so they are matched within 0.001 rather than exactly: 12.5004 counts as
// 12.5, while 12.51 does not.
bool ReportHandOff::cuesContainCueNumber(const QList<CueEvent>& cues, double number)
{
    return std::any_of(cues.begin(), cues.end(),
                       [number](const CueEvent& cue) { return std::abs(cue.cueNumber - number) < 0.001; });
}

QString ReportHandOff::durationText(double seconds)
{
    // Casting NaN or infinity to an integer is undefined, so those become 0, as do negative
    // values. 3725.6 rounds to 3726 and prints as 1:02:06.
    const auto total = std::isfinite(seconds) ? static_cast<long long>(std::round(std::max(seconds, 0.0))) : 0LL;
    return QString::asprintf("%lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
}

std::optional<QString> ReportHandOff::topDepartment(const QList<NoteEvent>& notes)
{
    // Groups in the order their department is first met, so ties go to the
    // department noted first.
    QList<NoteCategory> order;
    std::map<NoteCategory, int> counts;
    for (const NoteEvent& note : notes) {
        // Markers carry no vote, so a take with nothing but markers has no top department.
        if (note.isMarker)
            continue;
        if (!counts.contains(note.category))
            order.append(note.category);
        ++counts[note.category];
    }
    std::optional<NoteCategory> best;
    int bestCount = 0;
    for (NoteCategory category : order) {
        // The strict comparison is what keeps the earlier department on a tie: with departments A,
        // B, B, A both reach 2, and A stays because B does not exceed it.
        if (counts[category] > bestCount) {
            best = category;
            bestCount = counts[category];
        }
    }
    if (!best)
        return std::nullopt;
    return displayName(*best);
}

int ReportHandOff::lightingCueCount(const QList<CueEvent>& cues)
{
    return int(std::count_if(cues.begin(), cues.end(), [](const CueEvent& cue) { return isLightingSource(cue.source); }));
}

// Tries three routes in order: a draft for the cloud, an automatic send, then an email offer. The
// first two return early, so a later route is reached only when the earlier ones do not apply.
// Where no route sets an action, the decision keeps its default one.
ReportHandOff::Decision ReportHandOff::decide(const Facts& facts)
{
    Decision decision;
    decision.recipients = cleanRecipients(facts.recipients);
    bool somewhereToSend = !decision.recipients.isEmpty();
    // The show code is copied only with the cloud enabled. With it disabled a stored code is
    // ignored, so the draft modes fall through to the routes below.
    if (facts.cloudEnabled) {
        decision.showCode = facts.cloudCode;
        somewhereToSend = somewhereToSend || (facts.cloudCode && !facts.cloudCode->isEmpty());
    }
    const bool hasCode = decision.showCode && !decision.showCode->isEmpty();
    // This comes before the test of how the take was stopped, so a draft is stored after manual
    // and automatic stops alike, and recipients play no part.
    if (hasCode && (facts.mode == ReportMode::storeDraft || facts.mode == ReportMode::storeDraftNotify)) {
        decision.action = facts.signedIn ? Action::submitDraft : Action::signInForDraft;
        decision.notify = facts.signedIn && facts.mode == ReportMode::storeDraftNotify;
        return decision;
    }
    if (!facts.stopWasManual && somewhereToSend) {
        // Nobody is prompted to sign in after an automatic stop; without a sign-in and a token the
        // default action stands.
        if (!facts.signedIn || !facts.accessToken || facts.accessToken->isEmpty())
            return decision;
        switch (facts.trigger) {
        case AutoSendTrigger::everyRecording:
            decision.action = Action::sendNow;
            break;
        case AutoSendTrigger::oncePerDayLast:
            decision.action = Action::holdDaily;
            break;
        case AutoSendTrigger::completedShow:
            // All three must hold: an end cue is set, the take contains it, and the session is a
            // show. With an end cue of 120 and a take that stopped at 119, nothing is sent.
            if (facts.showEndCue && cuesContainCueNumber(facts.cues, *facts.showEndCue)
                && facts.sessionType == SessionType::show)
                decision.action = Action::sendNow;
            break;
        }
        return decision;
    }
    // After a manual stop a show gets the offer regardless of the setting, while other session
    // types need autoEmailSessionReport.
    if (facts.stopWasManual && somewhereToSend
        && (facts.sessionType == SessionType::show || facts.autoEmailSessionReport))
        decision.action = facts.signedIn ? Action::offerEmail : Action::signInForEmail;
    return decision;
}

ReportHandOff::ReportHandOff(AppState& appState, ProjectManager& project, Scheduler& scheduler, Neighbours neighbours)
    : m_appState(appState), m_project(project), m_scheduler(scheduler), m_neighbours(std::move(neighbours))
{
}

ReportHandOff::Facts ReportHandOff::gatherFacts(const QList<CueEvent>& cues) const
{
    Facts facts;
    facts.recipients = m_project.sessionReportRecipients();
    facts.cloudEnabled = m_project.liveNotesCloudEnabled();
    facts.cloudCode = m_project.liveNotesCloudCode();
    facts.mode = m_project.reportMode();
    facts.trigger = m_project.autoSendTrigger();
    // An unset callback counts as signed out; calling an empty std::function would throw.
    facts.signedIn = m_neighbours.isSignedIn && m_neighbours.isSignedIn();
    if (m_neighbours.storedAccessToken)
        facts.accessToken = m_neighbours.storedAccessToken();
    facts.stopWasManual = m_appState.stopWasManual;
    facts.sessionType = m_appState.sessionType();
    facts.autoEmailSessionReport = m_appState.autoEmailSessionReport();
    facts.showEndCue = m_project.showEndCue();
    facts.cues = cues;
    return facts;
}

void ReportHandOff::toast(const QString& text) const
{
    if (m_neighbours.showCloudSyncToast)
        m_neighbours.showCloudSyncToast(text);
}

// Returns the decision as made, even when the callback needed to carry it out is unset, so the
// result does not prove that a report was sent.
ReportHandOff::Decision ReportHandOff::handOff(const QUrl& pdfURL, const QUrl& videoURL, const QList<CueEvent>& cues,
                                               const QList<NoteEvent>& notes, const QString& showName,
                                               const QString& sessionLabel)
{
    const Facts facts = gatherFacts(cues);
    const Decision decision = decide(facts);
    const double duration = m_neighbours.recorderDuration ? m_neighbours.recorderDuration() : 0.0;
    switch (decision.action) {
    case Action::nothing:
        break;
    case Action::submitDraft: {
        // The code has a value here, because decide() picks submitDraft only with a non-empty one.
        submitReportDraft(*decision.showCode, decision.notify);
        break;
    }
    case Action::signInForDraft:
        toast(signInForDraftText());
        break;
    case Action::sendNow:
    case Action::holdDaily: {
        AutoReportPayload payload;
        payload.pdfURL = pdfURL;
        payload.recipients = decision.recipients;
        payload.showName = showName;
        payload.sessionType = sessionLabel;
        payload.showCode = decision.showCode;
        payload.summary = QVariantMap{{QStringLiteral("duration"), durationText(duration)},
                                      {QStringLiteral("cues"), int(cues.size())},
                                      {QStringLiteral("lxCues"), lightingCueCount(cues)},
                                      {QStringLiteral("notes"), int(notes.size())}};
        // decide() reaches these two actions only with a non-empty token, so the empty fallback is
        // not used on this path.
        payload.accessToken = facts.accessToken.value_or(QString());
        if (decision.action == Action::holdDaily) {
            if (m_neighbours.holdDaily)
                m_neighbours.holdDaily(payload);
        } else if (m_neighbours.sendReport) {
            // The closure copies the callback and the payload, so it refers neither to this object
            // nor to the locals of handOff().
            spawnOnMain([send = m_neighbours.sendReport, payload]() -> QCoro::Task<void> {
                QCoro::Task<void> sending = send(payload);
                co_await std::move(sending);
            });
        }
        break;
    }
    case Action::offerEmail: {
        auto offer = std::make_shared<PendingReportEmail>();
        offer->pdfURL = pdfURL;
        offer->videoURL = videoURL;
        offer->recipients = decision.recipients;
        offer->showName = showName;
        offer->sessionType = sessionLabel;
        offer->showCode = decision.showCode;
        offer->isShow = facts.sessionType == SessionType::show;
        offer->cueCount = int(cues.size());
        offer->lxCueCount = lightingCueCount(cues);
        offer->noteCount = int(notes.size());
        // Stays empty when the take has no notes besides markers, whereas noteCount above includes
        // the markers.
        offer->topDepartment = topDepartment(notes);
        offer->durationText = durationText(duration);
        m_appState.setPendingSessionReport(offer);
        break;
    }
    case Action::signInForEmail:
        toast(signInForEmailText());
        break;
    }
    return decision;
}

// Waits kDraftDelayMs before doing anything. The token and the take's start are read when the
// delay ends, not at the hand-off, so they reflect the state at that later moment.
void ReportHandOff::submitReportDraft(const QString& showCode, bool notify)
{
    // Copies: the answer may come after the hand-off is gone.
    m_scheduler.schedule(std::chrono::milliseconds(kDraftDelayMs), [neighbours = m_neighbours, showCode, notify] {
        const auto show = [neighbours](const QString& text) {
            if (neighbours.showCloudSyncToast)
                neighbours.showCloudSyncToast(text);
        };
        const std::optional<QString> token =
            neighbours.storedAccessToken ? neighbours.storedAccessToken() : std::nullopt;
        // No start reads as 0, which no take's start is.
        const double started =
            neighbours.lastRecordingStartedAtEpoch ? neighbours.lastRecordingStartedAtEpoch().value_or(0.0) : 0.0;
        // A draft needs a token, a start above 0 and a way to post it. If one is missing, the user
        // sees the not-ready text and no request is made.
        if (!token || token->isEmpty() || started <= 0 || !neighbours.postReportDraft) {
            show(draftNotReadyText());
            return;
        }
        // The token is unwrapped into the capture only after the check above has ruled out an
        // empty one.
        spawnOnMain([neighbours, show, showCode, notify, token = *token, started]() -> QCoro::Task<void> {
            QCoro::Task<QString> request = neighbours.postReportDraft(showCode, notify, token, started);
            const QString answer = co_await request;
            show(answer);
        });
    });
}

}  // namespace corvallet
