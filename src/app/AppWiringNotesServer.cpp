// The live notes server's links: the application state and the cue manager,
// the providers it reads (show logo, application icon, cloud show code,
// timecode sections, the take's still folder) and the note stills of crew
// drafts. It starts itself when enabled; a start that failed at launch is
// tried again shortly after, and it stops as the application quits.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/AppPaths.h"
#include "foundation/MainThread.h"
#include "notesserver/NoteSnapshotManager.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"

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

void AppDelegate::wireNotesServer()
{
    NotesServer& notes = m_managers.notesServer();
    NoteSnapshotManager* stills = &m_managers.noteSnapshots();
    QPointer<ProjectManager> project(&m_managers.projectManager());
    QPointer<CueManager> cues(&m_managers.cueManager());

    notes.showLogoProvider = [project]() -> std::optional<QByteArray> {
        if (!project)
            return std::nullopt;
        return project->stageDisplayLogoData();
    };
    notes.appIconProvider = [] { return notesAppIconPNG(); };
    notes.cloudCodeProvider = [project]() -> std::optional<QString> {
        if (!project || !project->liveNotesCloudEnabled())
            return std::nullopt;
        return project->liveNotesCloudCode();
    };
    notes.cloudSnapshotFolder = [](const QString& code) -> std::optional<QString> {
        const QString root = AppPaths::applicationSupport();
        if (code.isEmpty() || root.isEmpty())
            return std::nullopt;
        // Only a code made of plain characters names a folder.
        for (const QChar c : code)
            if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
                return std::nullopt;
        return QDir(root).filePath(QStringLiteral("Corvallet/CloudSnapshots/") + code);
    };
    notes.timecodeSectionsProvider = [project]() -> QList<TimecodeSection> {
        return project ? project->timecodeSections() : QList<TimecodeSection>{};
    };
    notes.activeSnapshotFolder = []() -> std::optional<QString> {
        const auto folder = NoteSnapshotManager::activeSnapshotDir();
        if (!folder)
            return std::nullopt;
        return folder->toLocalFile();
    };
    QPointer<NoteSnapshotManager> weakStills(stills);
    notes.onNoteDraftCreated = [weakStills](const QUuid& draft) {
        if (weakStills)
            weakStills->captureDraftFrame(draft);
    };
    notes.attachDraftSnapshot = [weakStills](const QUuid& draft, const QUuid& note) {
        if (weakStills)
            weakStills->attachDraftFrame(draft, note);
    };
    notes.configure(&m_managers.appState(), cues.data());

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
