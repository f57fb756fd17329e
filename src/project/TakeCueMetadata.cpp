#include "project/TakeCueMetadata.h"

#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"

#include <QFile>

#include <algorithm>

namespace corvallet {

namespace {

std::optional<SidecarData> decoded(const std::optional<QByteArray>& bytes)
{
    if (!bytes) {
        return std::nullopt;
    }
    auto data = SidecarData::decode(*bytes);
    if (!data) {
        return std::nullopt;
    }
    return *std::move(data);
}

bool anySource(const SidecarData& data, std::initializer_list<CueSource> sources)
{
    return std::any_of(data.cues.begin(), data.cues.end(), [&](const CueEvent& cue) {
        return std::find(sources.begin(), sources.end(), cue.source) != sources.end();
    });
}

}  // namespace

std::optional<SidecarData> TakeCueMetadata::load(const QUrl& movie)
{
    const QString moviePath = movie.toLocalFile();
    if (appendedReader) {
        if (auto data = decoded(appendedReader(moviePath))) {
            return data;
        }
    }
    for (const QString& candidate : sidecarCandidateURLs(moviePath)) {
        QFile file(candidate);
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        if (auto data = decoded(file.readAll())) {
            return data;
        }
    }
    if (embeddedReader) {
        return decoded(embeddedReader(moviePath));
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
    summary.hasCues = !data->cues.isEmpty();
    summary.hasTimecode = data->timecodeSegments && !data->timecodeSegments->isEmpty();
    summary.hasNotes = data->notes && !data->notes->isEmpty();
    summary.note = data->sessionNote;
    summary.showName = data->showName;
    if (!data->recordingDateUnknown && data->recordingDate.isValid()) {
        summary.recordingDate = data->recordingDate;
    }
    summary.hasLXCues = anySource(*data, {CueSource::grandMA3, CueSource::grandMA2, CueSource::eos, CueSource::unknown});
    summary.hasQLabCues = anySource(*data, {CueSource::qlab});
    summary.hasMillumin = anySource(*data, {CueSource::millumin});
    summary.hasPixera = anySource(*data, {CueSource::pixera});
    summary.hasDisguise = anySource(*data, {CueSource::disguise});
    return summary;
}

}  // namespace corvallet
