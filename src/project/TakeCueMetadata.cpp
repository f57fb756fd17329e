/*
 * Finds the cue metadata of a movie and condenses it into a summary. load works through its
 * sources in a fixed order and stops at the first that decodes; summary builds on that one result.
 * The two readers are shared static state used here without a lock, so they must be in place
 * before the first load.
 */
#include "project/TakeCueMetadata.h"

#include "foundation/RegularFile.h"
#include "library/TakeContentSummary.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"


namespace corvallet {

namespace {

std::optional<SidecarData> decoded(const std::optional<QByteArray>& bytes)
{
    // Absent and undecodable bytes both come out as none, which lets load move on to its next
    // source.
    if (!bytes) {
        return std::nullopt;
    }
    auto data = SidecarData::decode(*bytes);
    if (!data) {
        return std::nullopt;
    }
    return *std::move(data);
}

}  // namespace

std::optional<SidecarData> TakeCueMetadata::load(const QUrl& movie)
{
    const QString moviePath = movie.toLocalFile();
    // A reader that was not installed is skipped, since calling an empty std::function throws.
    if (m_appendedReader) {
        if (auto data = decoded(m_appendedReader(moviePath))) {
            return data;
        }
    }
    for (const QString& candidate : sidecarCandidateURLs(moviePath)) {
        const Expected<QByteArray> bytes = readRegularFile(candidate, RegularFileKind::sidecar);
        if (!bytes) {
            continue;
        }
        if (auto data = decoded(*bytes)) {
            return data;
        }
    }
    if (m_embeddedReader) {
        return decoded(m_embeddedReader(moviePath));
    }
    return std::nullopt;
}

RecordingContentSummary TakeCueMetadata::summary(const QUrl& movie)
{
    RecordingContentSummary summary;
    const auto data = load(movie);
    if (!data) {
        return summary;
    }
    // The cue and timecode flags are the library's, so a take shows the same
    // marks in the project and in the library.
    const TakeContentSummary flags = TakeContentSummary::ofDocument(*data);
    summary.hasCues = flags.hasCues;
    summary.hasTimecode = flags.hasTimecode;
    summary.hasNotes = data->notes && !data->notes->isEmpty();
    summary.note = data->sessionNote;
    summary.showName = data->showName;
    // A date marked unknown is left out even if one is stored, so the summary holds a valid date
    // or none.
    if (!data->recordingDateUnknown && data->recordingDate.isValid()) {
        summary.recordingDate = data->recordingDate;
    }
    summary.hasLXCues = flags.hasLXCues;
    summary.hasQLabCues = flags.hasQLabCues;
    summary.hasMillumin = flags.hasMillumin;
    summary.hasPixera = flags.hasPixera;
    summary.hasDisguise = flags.hasDisguise;
    return summary;
}

}  // namespace corvallet
