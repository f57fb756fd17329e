// The stage display server's links: the show half of its state document from
// the application state, the show phase and operator messages it hands back
// (StageDisplayLinks), a push to the screens whenever the show state changes,
// and its start (when enabled) and its stop as the application quits.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "app/StageDisplayLinks.h"
#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "platform/media/StillImageEncoder.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "stagedisplay/CorvalletLiveServer.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvallet {

namespace {

// With no default label, a compiler can warn when a status is added to the enum; noSignal leaves
// the switch and takes the final return.
QString stageLTCStatusText(LTCStatus status)
{
    switch (status) {
    case LTCStatus::locked: return QStringLiteral("LTC LOCKED");
    case LTCStatus::weakSignal: return QStringLiteral("LTC WEAK");
    case LTCStatus::noSignal: break;
    }
    return QStringLiteral("NO LTC");
}

// An absent request stays absent and is passed on as such, which is different from a preshow
// request.
std::optional<ShowPhase> stageShowPhase(const std::optional<CorvalletLiveServer::ShowPhaseRequest>& request)
{
    if (!request)
        return std::nullopt;
    // The request counts seconds as a fraction and Qt wants whole milliseconds: 1700000000.5
    // becomes 1700000000500.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(request->startedAt * 1000.0), Qt::UTC);
    if (request->phase == QLatin1String("act"))
        return ShowPhase::act(request->number, at);
    if (request->phase == QLatin1String("interval"))
        return ShowPhase::interval(request->number, at, request->plannedDuration);
    // The request's number is not used for this phase; 0 is passed in its place.
    if (request->phase == QLatin1String("finished"))
        return ShowPhase::finished(0, at);
    // Any phase word not matched above ends here, and its start time is dropped.
    return ShowPhase::preshow();
}

}  // namespace

void AppDelegate::wireStageDisplay()
{
    CorvalletLiveServer& server = m_managers.stageDisplay();
    QPointer<AppState> state(&m_managers.appState());
    QPointer<CueManager> cues(&m_managers.cueManager());
    QPointer<CorvalletLiveServer> live(&server);

    server.showFields = [state]() -> QJsonObject {
        QJsonObject show;
        // Once the state is gone, the document simply gets no show fields.
        if (!state)
            return show;
        show.insert(QStringLiteral("showName"), state->showName());
        show.insert(QStringLiteral("ltc"), state->timecodeClock().currentLTC());
        show.insert(QStringLiteral("ltcStatus"), stageLTCStatusText(state->ltcStatus()));
        show.insert(QStringLiteral("isRecording"), state->isRecording());
        show.insert(QStringLiteral("isFinalizing"), state->isFinalizingRecording());
        // The three lighting keys are present only while there is a cue, so readers must cope with
        // their absence.
        if (const auto cue = state->lightingCue()) {
            show.insert(QStringLiteral("lightingCue"), cue->displayText());
            // The %g format drops trailing zeros: cue 12.0 reads "LX12" and cue 12.5 reads
            // "LX12.5".
            show.insert(QStringLiteral("lightingCueNumber"),
                        QStringLiteral("LX") + QString::asprintf("%g", cue->cueNumber));
            show.insert(QStringLiteral("lightingCueName"), cue->label);
        }
        return show;
    };
    server.onSetShowPhase = [state](const std::optional<CorvalletLiveServer::ShowPhaseRequest>& request) {
        if (state)
            StageDisplayLinks::applyShowPhase(*state, stageShowPhase(request));
    };
    // The handler's second argument is ignored; only the text is recorded.
    server.onOperatorMessage = [state, cues](const QString& text, const QString&) {
        if (state && cues)
            StageDisplayLinks::recordOperatorMessage(*state, *cues, text);
    };

    // Every change the screens show reaches them within 0.2 s, coalesced.
    const auto push = [live] {
        if (live)
            live->scheduleSSEBroadcast();
    };
    AppState& appState = m_managers.appState();
    QObject::connect(&appState, &AppState::showNameChanged, &server, push);
    QObject::connect(&appState, &AppState::isRecordingChanged, &server, push);
    QObject::connect(&appState, &AppState::ltcStatusChanged, &server, push);
    QObject::connect(&appState, &AppState::lightingCueChanged, &server, push);
    QObject::connect(&appState.timecodeClock(), &TimecodeClock::currentLTCChanged, &server, push);

    // The programme picture: camera frames, or NDI frames while the chosen
    // video source is NDI, each tested before it is converted.
    server.programSourceIsNDI = appState.videoSourceMode() == VideoSourceMode::ndi;
    // The signal reports only later changes, which is why the flag is also set once directly
    // above.
    QObject::connect(&appState, &AppState::videoSourceModeChanged, &server, [state, live] {
        if (state && live)
            live->programSourceIsNDI = state->videoSourceMode() == VideoSourceMode::ndi;
    });
    // Makes one tap per source. Each captures the shared entry instead of the server and reaches
    // the server only under the entry's mutex, which stays locked until the frame has been handed
    // over.
    const auto frameTap = [entry = server.frameEntry()](bool fromNDI) {
        return [entry, fromNDI](const VideoSample& sample) {
            std::lock_guard lock(entry->mutex);
            CorvalletLiveServer* target = entry->server;
            // The cheap tests come first, so a frame from the source not chosen costs neither a
            // clock reading nor a conversion.
            if (!target || target->programSourceIsNDI.load() != fromNDI || !sample.image)
                return;
            const auto now = SystemClock::shared().now();
            // Asked before the conversion, so unwanted frames are never scaled; the same time is
            // then passed along with the picture.
            if (!target->wantsPreviewFrame(now))
                return;
            target->previewFrame(StillImageEncoder::toImage(*sample.image, 720), now);
        };
    };
    // Both taps stay installed whichever source is chosen. The flag lets just one of them through,
    // so switching sources needs no new registration.
    m_managers.cameraManager().addPreviewTap(&server, frameTap(false));
    m_managers.ndiManager().addPreviewTap(&server, frameTap(true));

    // Comes after the hooks, the source flag and the taps, so that they are in place by the time
    // the server can start.
    server.attach();
    // The server is the context object, so the quit handler goes away if the server is destroyed
    // first.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &server, [live] {
            if (live)
                live->stop();
        });
}

}  // namespace corvallet
