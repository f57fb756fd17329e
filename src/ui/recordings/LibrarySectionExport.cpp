/*
 * Exports one clip per take that covers the whole section and gathers what went wrong as lines of
 * text. Each take passes through the same steps in order: coverage, file size, a check that the
 * destination is no existing take, the choice of audio tracks, then the write. A refusal or failed
 * write ends only that take's turn, and the loop goes on.
 */
#include "ui/recordings/LibrarySectionExport.h"

#include "library/LibraryPickerModel.h"
#include "ui/recordings/TimecodeTakeRow.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace corvallet {

LibrarySectionExport::Outcome LibrarySectionExport::run(const TimecodeGroup& section, const QStringList& projectTakes,
                                                        const QString& folder, const Tools& tools)
{
    Outcome outcome;
    QSet<QString> takes;
    // Canonical paths resolve links and relative parts, so two spellings of one file compare
    // equal. A missing file gives an empty string.
    for (const QString& take : projectTakes)
        takes.insert(QFileInfo(take).canonicalFilePath());
    for (const TimecodeTake& take : section.takes) {
        if (take.coverage < 1)
            continue;
        // Counted before the refusals below, so a take that is refused or fails to write is still
        // eligible.
        ++outcome.eligible;
        const QFileInfo source(TimecodeTakeRow::takePath(take.url));
        if (source.size() < LibraryPickerModel::kSmallestRecording) {
            outcome.failures.append(LibraryPickerModel::exportAllFailureLine(source.fileName(), source.size()));
            continue;
        }
        const QString destination =
            QDir(folder).filePath(LibraryPickerModel::exportAllClipName(source.fileName(), section.name));
        // Never over a take: the source or any of the project's.
        const QString target = QFileInfo(destination).canonicalFilePath();
        // An empty target means nothing exists at the destination yet. It must be tested first: a
        // missing project take puts an empty string in the set, which would otherwise match every
        // new clip.
        if (!target.isEmpty() && (target == source.canonicalFilePath() || takes.contains(target))) {
            outcome.failures.append(source.completeBaseName() + QStringLiteral(": the clip would replace the take"));
            continue;
        }
        const int tracks = tools.countAudioTracks ? tools.countAudioTracks(source.filePath()) : 0;
        QStringList names;
        if (tools.readSidecar) {
            if (const auto data = tools.readSidecar(source.filePath()); data && data->audioTracks)
                names = *data->audioTracks;
        }
        const auto pair = TimecodeIndex::sectionExportAudioTracks(tracks, names);
        // A section at 3 to 60 s is asked for as 0 to 65 s: the start is held at 0, the end is not
        // limited here. `writeClip` must be set, as it is called without the test the other tools
        // get.
        const std::optional<QString> error = tools.writeClip(source.filePath(), destination,
                                                             std::max(0.0, take.videoStart - 5), take.videoEnd + 5, pair);
        if (error) {
            outcome.failures.append(source.completeBaseName() + QStringLiteral(": ") + *error);
            if (tools.reportFailure)
                tools.reportFailure(QStringLiteral("Section export failed for ") + source.completeBaseName()
                                    + QStringLiteral(": ") + *error);
        }
    }
    return outcome;
}

}  // namespace corvallet
