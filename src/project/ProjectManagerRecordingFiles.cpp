// Adding a movie to the project, and filling in the media-server flags of
// older project entries.

#include "project/ProjectManager.h"

#include "foundation/AppPaths.h"
#include "project/ProjectSuggestion.h"
#include "project/TakeCueMetadata.h"

#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace corvallet {

void ProjectManager::addRecordingFile(const QUrl& url, const QString& displayName,
                                      const std::optional<QString>& projectName, bool showAlert,
                                      std::function<void(const QString&)> onNotice)
{
    struct Checked {
        bool playable = false;
        RecordingContentSummary summary;
    };
    const QString path = url.toLocalFile();
    const auto probe = videoTrackProbe;
    QPointer<ProjectManager> self(this);

    QtConcurrent::run([path, probe] {
        Checked checked;
        const QFileInfo info(path);
        const bool hasBytes = info.exists() && info.size() > 0;
        // Without the media layer's probe a non-empty file is taken on trust.
        checked.playable = hasBytes && (!probe || probe(path));
        if (checked.playable) {
            checked.summary = TakeCueMetadata::summary(QUrl::fromLocalFile(path));
        }
        return checked;
    }).then(this, [self, url, path, displayName, projectName, showAlert, onNotice](const Checked& checked) {
        if (!self) {
            return;
        }
        if (!checked.playable) {
            self->logLine(QStringLiteral("WARN"),
                          QStringLiteral("%1 has no video track, not adding it to the library").arg(displayName), true);
            if (showAlert && self->m_dialogs) {
                self->m_dialogs->showWarning(
                    QStringLiteral("Can't open %1").arg(displayName),
                    QStringLiteral("That file has no video track Corvallet can read, so it hasn't been added to the "
                                   "library. A video recorded elsewhere is fine to import \u2014 it just has to be a "
                                   "movie this computer can play."));
            }
            return;
        }
        const QString filename = QFileInfo(path).fileName();
        if (projectName) {
            if (const auto other = ProjectSuggestion::foreignShowName(checked.summary.showName, filename, *projectName)) {
                self->logLine(QStringLiteral("INFO"),
                              QStringLiteral("%1 belongs to %2, not adding it to %3").arg(displayName, *other, *projectName),
                              false);
                if (onNotice) {
                    onNotice(QStringLiteral("Opened without adding it to %1: it belongs to %2.").arg(*projectName, *other));
                }
                return;
            }
        }
        switch (self->m_library.addFile(path, checked.summary, self->currentTime())) {
        case ProjectLibraryList::AddOutcome::added:
            self->setIsDirty(true);
            break;
        case ProjectLibraryList::AddOutcome::alreadyListed:
            break;
        case ProjectLibraryList::AddOutcome::notBookmarkable:
            self->logLine(QStringLiteral("ERROR"),
                          QStringLiteral("bookmark %1 failed: %2").arg(path, QStringLiteral("the file could not be found")),
                          true);
            break;
        }
    });
}

void ProjectManager::fillInMediaServerFlags()
{
    QList<ProjectRecording> pending;
    for (const ProjectRecording& recording : m_library.recordings()) {
        if (!recording.hasMillumin && !recording.hasPixera && !recording.hasDisguise) {
            pending.append(recording);
        }
    }
    if (pending.isEmpty()) {
        return;
    }
    const QUrl folder = projectFolderURL().value_or(QUrl::fromLocalFile(AppPaths::temporary()));
    QPointer<ProjectManager> self(this);
    // Locating the files and reading their metadata runs off the main thread;
    // results land on the main thread only while the manager and the entry exist.
    QtConcurrent::run([pending, folder] {
        QList<std::pair<QUuid, RecordingContentSummary>> results;
        for (const ProjectRecording& recording : pending) {
            const auto url = recording.resolvedURL(folder);
            if (!url) {
                continue;
            }
            results.append({recording.id, TakeCueMetadata::summary(*url)});
        }
        return results;
    }).then(this, [self](const QList<std::pair<QUuid, RecordingContentSummary>>& results) {
        if (!self) {
            return;
        }
        for (const auto& [id, summary] : results) {
            // Assigning the list leaves isDirty alone: the flags reach the file with the next save.
            self->m_library.update(id, [&summary = summary](ProjectRecording& entry) {
                entry.hasMillumin = summary.hasMillumin;
                entry.hasPixera = summary.hasPixera;
                entry.hasDisguise = summary.hasDisguise;
            });
        }
    });
}

}  // namespace corvallet
