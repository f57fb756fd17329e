/*
 * Tries the places where a movie's cues may be kept, one after another, and returns the first
 * sidecar that holds a cue. Both helpers turn failure and an empty cue list into the same empty
 * result, so loadSidecar simply moves on to the next source. The embedded item comes last, and its
 * result is final.
 */
#include "statistics/LoadSidecar.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "foundation/RegularFile.h"
#include "model/SidecarCandidateURLs.h"

namespace corvallet {

namespace {

std::optional<SidecarData> loadSidecarWithCues(std::optional<SidecarData> data)
{
    if (data && !data->cues.isEmpty()) {
        return data;
    }
    return std::nullopt;
}

std::optional<SidecarData> loadSidecarFile(const QString& path)
{
    // A device, pipe or folder under a sidecar's name is no sidecar.
    const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::sidecar);
    if (!bytes) {
        return std::nullopt;
    }
    Expected<SidecarData> decoded = SidecarData::decode(*bytes);
    if (!decoded) {
        return std::nullopt;
    }
    return loadSidecarWithCues(std::move(decoded).value());
}

}  // namespace

std::optional<SidecarData> loadSidecar(const QUrl& movie)
{
    // The sources below are all looked up by a path on disk, so other URLs have no result.
    if (!movie.isLocalFile()) {
        return std::nullopt;
    }
    const QString path = movie.toLocalFile();

    // An appended version without cues does not end the search; the files beside the movie are
    // tried next.
    if (const auto appended = AppendedCueMetadata().latestVersion(path)) {
        if (auto data = loadSidecarWithCues(*appended)) {
            return data;
        }
    }

    QStringList tried;
    for (const QString& candidate : sidecarCandidateURLs(path)) {
        if (tried.contains(candidate)) {
            continue;  // the two spellings of "_cues.json" name one file
        }
        tried.append(candidate);
        if (auto data = loadSidecarFile(candidate)) {
            return data;
        }
    }

    Expected<SidecarData> embedded = EmbeddedCueMetadataStore().read(path);
    if (embedded) {
        return loadSidecarWithCues(std::move(embedded).value());
    }
    return std::nullopt;
}

}  // namespace corvallet
