/*
 * Supplies the callbacks for joining takes: one hands sidecars and their offsets to the merge, two
 * turn a movie path and suffix into a stills path.
 */
#include "app/managers/AppJoinServices.h"

#include "cues/SidecarJoin.h"
#include "project/ProjectManager.h"
#include "recording/TakeStillFiles.h"

#include <QDir>
#include <QFileInfo>

namespace corvallet {

RecordingJoin::JoinServices makeJoinServices(const ProjectManager& project)
{
    RecordingJoin::JoinServices services;
    services.mergeSidecars = [](const QList<std::pair<SidecarData, double>>& parts) {
        QList<SidecarJoin::Part> joined;
        for (const auto& [meta, offset] : parts)
            joined.append(SidecarJoin::Part{meta, offset});
        return SidecarJoin::merge(joined);
    };
    // Read once and copied into both lambdas, so neither touches the project later; a folder
    // changed afterwards needs new services.
    const std::optional<QUrl> snapshots = project.snapshotsFolder();
    services.stillFolder = [snapshots](const QString& movie, const QString& suffix) {
        return recordingSidecarURL(QUrl::fromLocalFile(movie), suffix, snapshots).toLocalFile();
    };
    // A take's stills: in the show's snapshot folder when it holds them, else beside the take.
    services.takeStillFolder = [snapshots](const QString& take, const QString& suffix) {
        // Only the last extension goes: "Act.1.mov" with suffix "_x" gives "Act.1_x".
        const QString name = QFileInfo(take).completeBaseName() + suffix;
        if (snapshots) {
            const QString inShow = QDir(snapshots->toLocalFile()).filePath(name);
            if (QFileInfo::exists(inShow))
                return inShow;
        }
        // Returned without an existence check, so callers may get a path where nothing exists yet.
        return QFileInfo(take).absoluteDir().filePath(name);
    };
    return services;
}

}  // namespace corvallet
