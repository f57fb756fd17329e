/*
 * Ties the show chat to the notes server, the stage display and the alert flash, feeds the
 * cuepoint caller, and offers the chat window. The notes server's PIN guards the mesh links, while
 * a stage message arriving over the mesh is checked again, against the stage display's own PIN,
 * before it is carried out. In the other direction, a new operator text on the stage display is
 * sent to the peers. The caller and the chat panel pull their values through closures that mostly
 * hold weak pointers and give a neutral answer once a manager is gone. Hooks are set before the
 * mesh is updated or the caller's timer starts.
 */
#include "app/wiring/AppWiringShowChat.h"

#include "app/managers/AppManagers.h"
#include "app/menus/AppMenuBar.h"
#include "appstate/AppState.h"
#include "audio/AudioOutputRouter.h"
#include "audio/AudioSetupManager.h"
#include "audio/CallerBusOutput.h"
#include "chat/CuepointCaller.h"
#include "chat/ChatManager.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "model/NoteEvent.h"
#include "notesserver/NotesServer.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "shared-client/mesh/TlsPeerChatMesh.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "ui/chat/ChatPanelView.h"
#include "ui/chat/MacAlertFlash.h"
#include "ui/kit/WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>
#include <memory>
#include <vector>

namespace corvallet {

namespace {

// Takes a field as text only if it really is a string. A missing key, a number or a map gives
// empty text, so a PIN sent as the number 1234 reads as empty, not as "1234".
QString stageText(const QVariantMap& message, const char* key)
{
    const QVariant value = message.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

// Every refusal for an echo or a PIN comes before the stage is touched. The map comes from another
// station, so each field is checked for its type or range at the point where it is used.
bool applyMeshStageMessage(CorvalletLiveServer& stage, const QVariantMap& message)
{
    // The mark must be a real boolean: the text "true" does not count as an echo and goes on to
    // the PIN check.
    const QVariant current = message.value(QStringLiteral("current"));
    if (current.typeId() == QMetaType::Bool && current.toBool())
        return false;
    // Until the PIN is known nothing from a peer is taken; then only with
    // the stage display's PIN (none set: nothing, as no peer is verified).
    // The peer is named by the mesh link it came over, counted on its own.
    if (!stage.isPinLoaded()
        || !stage.acceptsPeerPin(stageText(message, "pin"), stageText(message, CorvalletKit::PeerChatMesh::stagePeerKey)))
        return false;
    const QString action = stageText(message, "action");
    if (action == QLatin1String("preset")) {
        const QString preset = stageText(message, "preset");
        if (preset.isEmpty())
            return false;
        stage.applyPreset(preset);
    } else if (action == QLatin1String("custom")) {
        // Blank text, such as three spaces, is an order to clear and counts as carried out, unlike
        // an empty preset name, which is refused.
        const QString text = stageText(message, "text").trimmed();
        if (text.isEmpty()) {
            stage.clearOperatorMessage();
            return true;
        }
        // Exactly six hex digits must follow the sign: "#FF8800" is kept, while "#F80" or "red"
        // becomes an empty colour and the text is shown all the same.
        static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
        const QString given = stageText(message, "color");
        const QString color = colour.match(given).hasMatch() ? given : QString();
        // The duration stays unset unless a finite number above zero was given: 8 gives 8.0, while
        // 0, -5, infinity or a missing field gives none. QVariant also converts numeric text, so
        // "8" counts as 8.0.
        std::optional<double> duration;
        bool numeric = false;
        const double seconds = message.value(QStringLiteral("duration")).toDouble(&numeric);
        if (numeric && std::isfinite(seconds) && seconds > 0)
            duration = seconds;
        const QVariant flashes = message.value(QStringLiteral("flashes"));
        stage.showOperatorText(text, color, duration, flashes.typeId() == QMetaType::Bool && flashes.toBool(),
                               std::nullopt);
    } else if (action == QLatin1String("clear")) {
        stage.clearOperatorMessage();
    } else if (action == QLatin1String("mask-on")) {
        stage.setOutputMasked(true);
    } else if (action == QLatin1String("mask-off")) {
        // A display that is not masked is left alone, yet the order still counts as carried out.
        if (stage.outputMasked())
            stage.setOutputMasked(false);
    } else {
        return false;
    }
    return true;
}

void wireShowChat(AppManagers& managers)
{
    ChatManager& chat = managers.chatManager();
    const QPointer<ChatManager> weakChat(&chat);

    const QPointer<NotesServer> notes(&managers.notesServer());
    // A factory set earlier is kept. Otherwise the discovery setting is read here, once, as the
    // options are filled in, and a missing key means on.
    if (!chat.hasMeshFactory()) {
        CorvalletKit::TlsPeerChatMesh::Options mesh;
        mesh.identityFile = CorvalletKit::TlsPeerChatMesh::defaultIdentityFile();
        mesh.discovery = managers.defaults().boolValue(QStringLiteral("crew.discovery")).value_or(true);
        chat.setMeshFactory(CorvalletKit::TlsPeerChatMesh::factory(mesh));
    }
    // A new PIN ends every link of the running mesh made under the old one,
    // as it ends the pages' sessions, whoever made the mesh.
    QObject::connect(notes.data(), &NotesServer::pinChanged, &chat, [weakChat] {
        if (weakChat)
            weakChat->meshPinChanged();
    });
    // The show's chat is the crew's: a peer station is heard once it proved
    // the Live Notes PIN, its tries counted by the pages' own guard and budget.
    chat.setMeshPin(
        [notes]() -> std::optional<QString> {
            // No value means the PIN is not known, either not loaded yet or unreadable. Empty text
            // means that none is set, so the two must stay apart: the hook below accepts a peer
            // without counting its try when the PIN is empty.
            if (!notes || !notes->isPinLoaded() || notes->isPinUnreadable())
                return std::nullopt;
            return notes->pin();
        },
        [notes](const QString& peer, CorvalletKit::PeerChatMesh::PinTry tried) {
            if (!notes)
                return false;
            // No PIN set: nothing to guess, nothing counted.
            return notes->pin().isEmpty() || notes->peerPinTry(peer, tried);
        },
        // The stations lend each other the tries their shares hold.
        [notes](const QString& peer, CorvalletKit::PeerChatMesh::PinShare what, int quanta) {
            return notes && !notes->pin().isEmpty() ? notes->peerPinShare(peer, what, quanta) : 0;
        });
    // The count is optional: a chat without a count and a chat that is gone both report 0.
    managers.notesCloudClient().setMeshPeerCountProvider([weakChat] {
        return weakChat ? weakChat->meshPeerCount().value_or(0) : 0;
    });
    QObject::connect(&chat, &ChatManager::alertArrived, &chat,
                     [](const ChatManager::Message& message) { MacAlertFlash::shared().flash(message.authorName); });
    // The flash beeps once with the desktop's alert sound (tests set their own).
    if (!MacAlertFlash::shared().hasBeep())
        MacAlertFlash::shared().setBeep([] { QApplication::beep(); });

    // Stage messages: a peer's is carried out on this computer's stage
    // display; the operator's message text goes to the peers when it changes.
    const QPointer<CorvalletLiveServer> stage(&managers.stageDisplay());
    QObject::connect(&chat, &ChatManager::meshStageMessage, stage.data(), [stage](const QVariantMap& message) {
        if (stage)
            applyMeshStageMessage(*stage, message);
    });
    // The changed signal does not say what changed, so the last text is remembered and compared.
    // Starting from the text now on display means it is not sent at wiring time, and a new colour
    // with the same text sends nothing. The value is shared because the slot must write to it and
    // find it again on its next run.
    auto lastText = std::make_shared<QString>(stage->operatorMessageText());
    QObject::connect(stage.data(), &CorvalletLiveServer::changed, &chat, [stage, weakChat, lastText] {
        if (!stage || !weakChat || stage->operatorMessageText() == *lastText)
            return;
        *lastText = stage->operatorMessageText();
        // The "current" mark makes applyMeshStageMessage at a receiving station drop this message,
        // so a text cannot circle between stations that each announce their changes.
        weakChat->meshSendStageMessage({{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                        {QStringLiteral("current"), true},
                                        {QStringLiteral("text"), *lastText},
                                        {QStringLiteral("color"), stage->operatorMessageColor()},
                                        {QStringLiteral("flashes"), stage->operatorMessageFlashes()}});
    });
    // The switches were copied before the mesh could be made.
    chat.updateMesh();
}

// Hands the caller closures rather than values, so a changed switch, another loaded file or an
// edited cuepoint is seen the next time the caller asks, with no new wiring. The sources are set
// before the timer starts so that its ticks find them.
void wireCuepointCaller(AppManagers& managers)
{
    CuepointCaller& caller = managers.caller();
    const QPointer<AppState> state(&managers.appState());
    const QPointer<PlayerManager> player(&managers.player());
    const QPointer<CueManager> cues(&managers.cueManager());
    const QPointer<ProjectManager> project(&managers.projectManager());
    const QPointer<AudioSetupManager> audio(&managers.audioSetup());
    // The closure that plays on this output shares its ownership, which keeps it alive after this
    // function returns.
    auto busOutput = std::make_shared<CallerBusOutput>(managers.audioSystem());

    CuepointCaller::Sources sources;
    // A missing project gives no value, which the caller can tell apart from a project whose
    // caller is switched off.
    sources.enabled = [project]() -> std::optional<bool> {
        if (!project)
            return std::nullopt;
        return project->callerEnabled();
    };
    sources.leadSeconds = [project] { return project ? project->callerLeadSeconds() : 0.0; };
    sources.thirty = [project] { return project && project->callerThirty(); };
    sources.isLive = [state] { return state && state->modeState() == AppMode::live; };
    // Without a loaded file there is no clock at all; 0.0 would look like a real position at the
    // start of a file.
    sources.playerClock = [player]() -> std::optional<double> {
        if (!player || !player->loadedURL())
            return std::nullopt;
        return player->currentTime();
    };
    sources.ltcLocked = [state] { return state && state->ltcStatus() == LTCStatus::locked; };
    sources.currentLTC = [state] { return state ? state->timecodeClock().currentLTC() : QString(); };
    // Builds a fresh list on each call, in the order of the notes, and skips markers of other
    // kinds.
    sources.cuepoints = [cues] {
        QList<CuepointCaller::Cuepoint> found;
        if (!cues)
            return found;
        for (const NoteEvent& note : cues->notes()) {
            if (note.markerKind != NoteEvent::MarkerKind::cuepoint)
                continue;
            CuepointCaller::Cuepoint cuepoint;
            cuepoint.id = note.id;
            cuepoint.text = note.text;
            cuepoint.videoTimestamp = note.videoTimestamp;
            cuepoint.ltcTimecode = note.ltcTimecode;
            // A note without an anchor mode keeps the default of the Cuepoint type; a set mode
            // other than video becomes the timecode anchor.
            if (note.anchorMode)
                cuepoint.anchor = *note.anchorMode == NoteEvent::MarkerAnchor::video ? CuepointCaller::Cuepoint::Anchor::video
                                                                                    : CuepointCaller::Cuepoint::Anchor::ltc;
            cuepoint.callerLeadSeconds = note.callerLeadSeconds;
            cuepoint.pronunciation = note.pronunciation;
            found.append(cuepoint);
        }
        return found;
    };
    sources.videoTimeForTimecode = [cues](double seconds) -> std::optional<double> {
        return cues ? cues->videoTimeForTimecode(seconds) : std::nullopt;
    };
    // The application mode, the audio setup and the player must all agree. A paused player gives
    // false even in playback mode.
    sources.playsIntoMix = [state, audio, player] {
        return state && audio && player && state->modeState() == AppMode::playback && audio->isPlaybackMode()
            && player->isPlaying();
    };
    sources.appendToMix = [audio](const std::vector<float>& samples) {
        if (audio)
            audio->outputRouter().appendCallerSamples(samples);
    };
    sources.playOnCallerBus = [audio, busOutput](const std::vector<float>& samples) {
        if (!audio)
            return;
        // The route is worked out anew for each sound, so a change to the matrix, the sends or the
        // buses applies from the next one.
        busOutput->play(samples, CallerBusOutput::route(audio->outputMatrix(), audio->outputSends(), audio->outputBuses()));
    };
    caller.setSources(std::move(sources));
    caller.startTimer();
}

// Window and menu item each have their own guard, so a repeated call adds neither twice, and a
// missing View menu still leaves the window registered.
void installShowChatWindow(AppMenuBar& menus, WindowRegistry& registry, AppManagers& managers)
{
    const QString id = ChatPanelView::windowID();
    if (!registry.isRegistered(id)) {
        // The factory runs later, when the registry needs the window, and holds a plain pointer,
        // so the managers must outlive it.
        AppManagers* all = &managers;
        registry.registerWindow(id, [all]() -> QWidget* {
            const QPointer<ProjectManager> project(&all->projectManager());
            const QPointer<AppState> state(&all->appState());
            const QPointer<PlayerManager> player(&all->player());
            const QPointer<CueManager> cues(&all->cueManager());
            const QPointer<NotesCloudClient> cloud(&all->notesCloudClient());
            ChatPanelView::Sources sources;
            sources.chat = &all->chatManager();
            sources.defaults = &all->defaults();
            sources.chatEnabled = [project] { return project && project->chatEnabled(); };
            sources.chatStoreEnabled = [project] { return project && project->chatStoreEnabled(); };
            sources.isPlayback = [state] { return state && state->modeState() == AppMode::playback; };
            sources.recordingStart = [cues]() -> std::optional<double> {
                const std::optional<QDateTime> date = cues ? cues->recordingDate() : std::nullopt;
                if (!date || !date->isValid())
                    return std::nullopt;
                // Converts milliseconds to seconds and keeps the fraction: 1700000000500 becomes
                // 1700000000.5.
                return double(date->toMSecsSinceEpoch()) / 1000.0;
            };
            sources.currentTime = [player] { return player ? player->currentTime() : 0.0; };
            sources.fetchReplay = [cloud](const QString& recordingId,
                                          std::function<void(QList<ChatPanelView::Message>)> done) {
                // The fetch is awaited without blocking the main thread. With no cloud client the
                // callback still runs, with an empty list, so the panel is not left waiting.
                spawnOnMain([cloud, recordingId, done]() -> QCoro::Task<void> {
                    QList<ChatPanelView::Message> stored;
                    if (cloud)
                        stored = co_await cloud->fetchChatReplay(recordingId);
                    done(stored);
                });
            };
            auto* panel = new ChatPanelView(std::move(sources));
            // The panel is the receiver of these connections, so Qt removes them when it is
            // destroyed and a later panel starts with its own.
            QObject::connect(project.data(), &ProjectManager::chatEnabledChanged, panel, &ChatPanelView::refresh);
            QObject::connect(project.data(), &ProjectManager::chatStoreEnabledChanged, panel, &ChatPanelView::refresh);
            QObject::connect(state.data(), &AppState::modeStateChanged, panel, &ChatPanelView::refresh);
            QObject::connect(player.data(), &PlayerManager::loadedURLChanged, panel, &ChatPanelView::recordingChanged);
            QObject::connect(player.data(), &PlayerManager::currentTimeChanged, panel, &ChatPanelView::positionChanged);
            return panel;
        });
    }
    // The crew's alerts flash over the crew monitor window.
    QPointer<WindowRegistry> windows(&registry);
    QObject::connect(&registry, &WindowRegistry::windowOpened, &registry, [windows](const QString& opened) {
        // Any other window name gives null here and is ignored. The search for an existing overlay
        // keeps a window that is opened again from getting a second one.
        QWidget* window = windows && opened == QStringLiteral("show-monitor") ? windows->window(opened) : nullptr;
        if (window && !window->findChild<MacAlertFlashOverlay*>())
            new MacAlertFlashOverlay(MacAlertFlash::shared(), *window);
    });

    QMenu* view = menus.menu(QStringLiteral("View"));
    // The object name given to the action below is what marks the item as already installed.
    if (!view || view->findChild<QAction*>(QStringLiteral("showChatAction")))
        return;
    auto* open = new QAction(QStringLiteral("Show Chat"), view);
    open->setObjectName(QStringLiteral("showChatAction"));
    view->addAction(open);
    QObject::connect(open, &QAction::triggered, view, [windows, id] {
        if (windows)
            windows->open(id);
    });
}

}  // namespace corvallet
