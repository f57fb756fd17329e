// The live notes server's links: the application state and the cue manager,
// the providers it reads (show logo, application icon, cloud show code,
// timecode sections, the take's still folder, the stage display's port and
// show state, QLab's running cue), the show chat, and the note stills of crew
// drafts. It starts itself when enabled; a start that failed at launch is
// tried again shortly after, and it stops as the application quits.

#include "app/wiring/AppWiringNotesServer.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "chat/ChatManager.h"
#include "cues/CueManager.h"
#include "foundation/AppPaths.h"
#include "foundation/MainThread.h"
#include "links/LinksSettingsKeys.h"
#include "notesserver/NoteSnapshotManager.h"
#include "cloudnotes/CloudSnapshotFolder.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"
#include "foundation/UserDefaults.h"
#include "links/QLabManager.h"
#include "model/QLabRunningCue.h"
#include "stagedisplay/CorvalletLiveServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace corvallet {

namespace {
// The application icon as PNG, made once on the main thread.
NotesChatMessage notesChatMessage(const ChatManager::Message& m)
{
    NotesChatMessage out;
    out.id = m.id;
    out.authorName = m.authorName;
    out.authorRole = m.authorRole;
    out.department = m.department;
    out.body = m.body;
    out.createdAtEpoch = m.createdAtEpoch;
    out.recordingId = m.recordingId;
    out.videoT = m.videoT;
    out.needsAck = m.needsAck;
    out.pinned = m.pinned;
    out.acks = m.acks;
    return out;
}

// The crew pages' chat routes reach the one chat manager, held weakly: a
// missing manager reads as a disabled, empty chat and takes nothing.
void installNotesChat(NotesServer& notes, ChatManager& chat)
{
    QPointer<ChatManager> weak(&chat);
    notes.setChatProvider([weak]() -> NotesChat {
        NotesChat result;
        if (!weak)
            return result;
        result.enabled = weak->chatEnabled();
        result.seq = weak->chatSeq();
        result.messages.reserve(weak->messages().size());
        for (const ChatManager::Message& m : weak->messages())
            result.messages.append(notesChatMessage(m));
        return result;
    });
    notes.setChatReadsProvider([weak]() -> QMap<QString, double> {
        QMap<QString, double> reads;
        if (weak)
            for (auto it = weak->reads().cbegin(); it != weak->reads().cend(); ++it)
                reads.insert(it.key(), it.value());
        return reads;
    });
    notes.setChatPinnedIdProvider([weak]() -> std::optional<QString> {
        return weak ? weak->pinnedId() : std::nullopt;
    });
    QObject::connect(&notes, &NotesServer::chatPosted, &chat, &ChatManager::postCrewMessage);
    QObject::connect(&notes, &NotesServer::chatAcknowledged, &chat, &ChatManager::acknowledge);
    QObject::connect(&notes, &NotesServer::chatPinRequested, &chat, &ChatManager::setPinned);
    QObject::connect(&notes, &NotesServer::chatReadMarked, &chat, &ChatManager::markRead);
    // A change made on this computer (the operator's panel, the cloud)
    // reaches the crew pages with the next push.
    QPointer<NotesServer> server(&notes);
    QObject::connect(&chat, &ChatManager::chatChanged, &notes, [server] {
        if (server)
            server->scheduleSSEBroadcast();
    });
}

std::optional<QByteArray> notesAppIconPNG()
{
    static const std::optional<QByteArray> png = []() -> std::optional<QByteArray> {
        const QIcon icon = QGuiApplication::windowIcon();
        if (icon.isNull())
            return std::nullopt;
        const QImage image = icon.pixmap(256, 256).toImage();
        if (image.isNull())
            return std::nullopt;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return std::nullopt;
        return bytes;
    }();
    return png;
}
}  // namespace

void wireNotesServer(AppManagers& managers)
{
    NotesServer& notes = managers.notesServer();
    NoteSnapshotManager* stills = &managers.noteSnapshots();
    QPointer<ProjectManager> project(&managers.projectManager());
    QPointer<CueManager> cues(&managers.cueManager());

    notes.setShowLogoProvider([project]() -> std::optional<QByteArray> {
        if (!project)
            return std::nullopt;
        return project->stageDisplayLogoData();
    });
    notes.setAppIconProvider([] { return notesAppIconPNG(); });
    notes.setCloudCodeProvider([project]() -> std::optional<QString> {
        if (!project || !project->liveNotesCloudEnabled())
            return std::nullopt;
        return project->liveNotesCloudCode();
    });
    // The cloud client's own folder and rule (a code of ASCII letters and
    // digits only, so a code read from another station's sidecar cannot leave
    // the folder). Asked on the main thread: the path only, no folder made.
    notes.setCloudSnapshotFolder([](const QString& code) { return CloudSnapshotFolder::pathForCode(code); });
    notes.setTimecodeSectionsProvider([project]() -> QList<TimecodeSection> {
        return project ? project->timecodeSections() : QList<TimecodeSection>{};
    });
    notes.setActiveSnapshotFolder([]() -> std::optional<QString> {
        const auto folder = NoteSnapshotManager::activeSnapshotDir();
        if (!folder)
            return std::nullopt;
        return folder->toLocalFile();
    });
    QObject::connect(&notes, &NotesServer::noteDraftCreated, stills, &NoteSnapshotManager::captureDraftFrame);
    QObject::connect(&notes, &NotesServer::noteTakenFromDraft, stills, &NoteSnapshotManager::attachDraftFrame);
    QObject::connect(&notes, &NotesServer::noteTakenAtMoment, stills, &NoteSnapshotManager::captureForMoment);
    installNotesChat(notes, managers.chatManager());

    // The stage display's port, show state and operator message for the
    // crew pages (held weakly: a gone server gives the fallbacks).
    QPointer<CorvalletLiveServer> stage(&managers.stageDisplay());
    notes.setStagePortProvider([stage]() -> int {
        if (!stage)
            return 8080;
        return stage->boundPort() ? int(*stage->boundPort()) : stage->port();
    });
    notes.setShowStateProvider([stage]() -> QVariantMap {
        QVariantMap entries;
        if (!stage)
            return entries;
        const QJsonObject document = stage->buildState();
        for (auto it = document.begin(); it != document.end(); ++it)
            if (it.key().startsWith(QLatin1String("showState")))
                entries.insert(it.key(), it.value().toVariant());
        entries.insert(QStringLiteral("operatorMessage"), stage->operatorMessageText());
        entries.insert(QStringLiteral("operatorMessageColor"), stage->operatorMessageColor());
        entries.insert(QStringLiteral("operatorMessageFlashes"), stage->operatorMessageFlashes());
        return entries;
    });
    // The media cue when the application state has none: the first running
    // QLab cue ("number  name"), numbered cues only when the user asks so.
    QPointer<QLabManager> qlab(&managers.qlab());
    UserDefaults* defaults = &managers.defaults();
    notes.setMediaCueFallbackProvider([qlab, defaults]() -> std::optional<QString> {
        if (!qlab)
            return std::nullopt;
        const bool numberedOnly = defaults->boolFor(LinksSettingsKeys::qlabNumberedOnly);
        for (const QLabRunningCue& cue : qlab->runningCues()) {
            if (numberedOnly && cue.number.trimmed().isEmpty())
                continue;
            return cue.number.isEmpty() ? cue.name : cue.number + QStringLiteral("  ") + cue.name;
        }
        return std::nullopt;
    });
    notes.configure(&managers.appState(), cues.data());

    QPointer<NotesServer> server(&notes);
    // Shortly after launch, once: a start that found its port taken (by the
    // previous instance still closing, say) is tried again; a listening
    // server is left alone, so no crew device loses its stream.
    runOnMainAfter(800, [server] {
        if (server && server->enabled() && !server->isListening())
            server->start();
    });
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &notes, [server] {
            if (server)
                server->stop();
        });
}

}  // namespace corvallet
