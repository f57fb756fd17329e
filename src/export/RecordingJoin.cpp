/*
 * Joins takes end to end by copying their stored samples into a new QuickTime movie. inspect turns
 * a file into a part with a text signature, validate compares the parts, and join runs validate
 * with file and space checks before it writes anything. The movie comes first, because its final
 * path decides where the merged sidecar and the stills go. A running cursor, the sum of the video
 * lengths so far, places each take, and the sidecar offsets are summed from the same lengths so
 * that cues and picture agree.
 */
#include "export/RecordingJoin.h"

#include "foundation/AtomicFile.h"
#include "model/SidecarCandidateURLs.h"
#include "platform/media/EncodedSample.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace corvallet {

namespace {

double recordingJoinTwoDecimals(double rate)
{
    return std::round(rate * 100) / 100;
}

QString recordingJoinFileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString recordingJoinSize(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

}  // namespace

QString RecordingJoinError::description() const
{
    switch (kind) {
    case RecordingJoinErrorKind::missing:
        return detail + QStringLiteral(" can no longer be found, so it cannot be joined.");
    case RecordingJoinErrorKind::noVideo:
        return detail + QStringLiteral(" has no video track, so it cannot be joined.");
    case RecordingJoinErrorKind::incompatible:
        return QStringLiteral("These recordings cannot be joined without re-encoding. ") + detail;
    case RecordingJoinErrorKind::insufficientSpace:
        return QStringLiteral("The joined file needs about %1 free on this disk. Only %2 is available.")
            .arg(recordingJoinSize(neededBytes), recordingJoinSize(freeBytes));
    case RecordingJoinErrorKind::exportFailed:
        return QStringLiteral("The join failed: ") + detail;
    case RecordingJoinErrorKind::exportUnavailable:
        return QStringLiteral("This computer cannot export the joined recording.");
    case RecordingJoinErrorKind::cancelled:
        return QStringLiteral("The join was cancelled. Nothing was written.");
    }
    return {};
}

// The kind becomes the error code, 1 for missing up to 7 for cancelled, so callers can still tell
// the cases apart. The byte counts survive only inside the sentence.
Error RecordingJoinError::toError() const
{
    return makeError(QString::fromLatin1(kErrorDomain), int(kind), description());
}

namespace RecordingJoin {

// Finds the closest standard rate first and tests the tolerance after. 29.9 is 0.07 from 29.97 and
// 0.1 from 30, so it becomes 29.97; 15 is closest to 23.976 but 37 % away, so it stays 15.
double snappedFrameRate(double rate)
{
    // The negated test also catches NaN, which gives 0; zero and finite negative rates are only
    // rounded.
    if (!(rate > 0))
        return std::isfinite(rate) ? recordingJoinTwoDecimals(rate) : 0;
    double held = std::abs(24 - rate) < std::abs(23.976 - rate) ? 24 : 23.976;
    // Neighbours such as 23.976 and 24 lie 0.1 % apart, well inside the tolerance, so taking the
    // first match instead of the nearest would merge them.
    for (double standard : {25.0, 29.97, 30.0, 47.952, 48.0, 50.0, 59.94, 60.0, 119.88, 120.0}) {
        if (std::abs(standard - rate) < std::abs(held - rate))
            held = standard;
    }
    if (std::abs(held - rate) / held < 0.015)
        return held;
    return recordingJoinTwoDecimals(rate);
}

// Shifts of 24, 16, 8 and 0 take the bytes from the top: 0x61766331 gives 61 76 63 31, the text
// avc1. A byte of 128 or more abandons the text gathered so far.
QString fourCCText(quint32 code)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = quint8((code >> shift) & 0xff);
        if (byte >= 128)
            return QString::number(code);
        text.append(QLatin1Char(char(byte)));
    }
    return text;
}

Expected<RecordingJoinPart> inspect(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return RecordingJoinError{RecordingJoinErrorKind::missing, info.fileName()}.toError();
    auto opened = MovieReader::open(path);
    if (!opened)
        return opened.error();
    const MovieReader& reader = **opened;
    QList<MovieTrack> video;
    QList<MovieTrack> audio;
    for (const MovieTrack& track : reader.tracks()) {
        if (track.kind == MovieTrack::Kind::video)
            video.append(track);
        else if (track.kind == MovieTrack::Kind::audio)
            audio.append(track);
    }
    if (video.isEmpty())
        return RecordingJoinError{RecordingJoinErrorKind::noVideo, info.fileName()}.toError();

    // The first video track stands for the take: it supplies the video signature and the take's
    // length. The reference points into the list, which must not change below.
    const MovieTrack& first = video.first();
    const MediaFormatDescription picture = reader.formatDescription(first.index);
    // validate compares signatures as text, so the rate is snapped first: takes measured at 29.96
    // and 29.98 both read 29.97fps.
    const double rate = snappedFrameRate(first.nominalFrameRate);
    RecordingJoinPart part;
    part.path = path;
    part.signature.video = QStringLiteral("%1 %2x%3 %4fps rot%5 #%6")
                               .arg(picture.isNull() ? QStringLiteral("?") : picture.fourCCText())
                               .arg(picture.width())
                               .arg(picture.height())
                               .arg(QString::number(rate, 'f', 2))
                               .arg(picture.rotationDegrees())
                               .arg(QString::fromLatin1(picture.parameterDigest()));
    // The order of the tracks is part of the signature, so the same tracks in another order count
    // as different. A track without a description reads ? 0Hz 0ch.
    for (const MovieTrack& track : audio) {
        const MediaFormatDescription sound = reader.formatDescription(track.index);
        part.signature.audio.append(QStringLiteral("%1 %2Hz %3ch")
                                        .arg(sound.isNull() ? QStringLiteral("?") : sound.fourCCText())
                                        .arg(sound.isNull() ? 0 : sound.sampleRate())
                                        .arg(sound.isNull() ? 0 : sound.channelCount()));
    }
    part.videoDuration = first.duration;
    part.fileSize = info.size();
    part.videoTrackCount = int(video.size());
    part.audioTrackCount = int(audio.size());
    return part;
}

// Works on parts already inspected. Matching each part against the first is enough, as equality
// with it makes them all equal to each other.
std::optional<QString> validate(const QList<RecordingJoinPart>& parts)
{
    if (parts.size() < 2)
        return QStringLiteral("Choose at least two recordings to join.");
    QStringList seen;
    for (const RecordingJoinPart& part : parts) {
        // Paths are made absolute and cleaned before the comparison, so /takes/a.mov and
        // /takes/x/../a.mov count as one recording.
        const QString standard = QDir::cleanPath(QFileInfo(part.path).absoluteFilePath());
        if (seen.contains(standard))
            return QStringLiteral("The same recording is selected more than once.");
        seen.append(standard);
    }
    const RecordingJoinPart& first = parts.first();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const RecordingJoinPart& part = parts.at(i);
        // Both names go in through one arg call, so a file name that itself contains %2 is not
        // expanded.
        if (part.videoTrackCount != first.videoTrackCount || part.audioTrackCount != first.audioTrackCount)
            return QStringLiteral("Track counts differ between %1 and %2.")
                .arg(recordingJoinFileName(first.path), recordingJoinFileName(part.path));
        if (part.signature.video != first.signature.video)
            return QStringLiteral("Video differs: %1 against %2.").arg(first.signature.video, part.signature.video);
        if (part.signature.audio != first.signature.audio)
            return QStringLiteral("Audio tracks differ between %1 and %2.")
                .arg(recordingJoinFileName(first.path), recordingJoinFileName(part.path));
    }
    return std::nullopt;
}

// Two takes of 1000000000 bytes need 2636870912: their sum times 1.05 is 2100000000, and the fixed
// reserve comes on top. A part of size 0 adds nothing.
qint64 neededBytes(const QList<RecordingJoinPart>& parts)
{
    qint64 total = 0;
    for (const RecordingJoinPart& part : parts)
        total += part.fileSize;
    return qint64(double(total) * 1.05) + 536'870'912;
}

std::optional<RecordingJoinError> checkFreeSpace(const QList<RecordingJoinPart>& parts, const QString& folder,
                                                 const std::function<std::optional<qint64>(const QString&)>& freeBytes)
{
    const qint64 needed = neededBytes(parts);
    // Stays empty when the space is unknown, and the test below then lets the join go ahead. A
    // given callback is the only source asked, even when it answers none.
    std::optional<qint64> free;
    if (freeBytes) {
        free = freeBytes(folder);
    } else {
        const QStorageInfo storage(folder);
        if (storage.isValid() && storage.bytesAvailable() >= 0)
            free = storage.bytesAvailable();
    }
    if (free && *free < needed)
        return RecordingJoinError{RecordingJoinErrorKind::insufficientSpace, {}, needed, *free};
    return std::nullopt;
}

}  // namespace RecordingJoin

}  // namespace corvallet

// ---- the joined export ----

namespace corvallet {

namespace {

// Only the last extension goes: day.1.mov gives day.1. A name whose only dot comes first, such as
// .mov, is kept whole rather than cut to nothing.
QString recordingJoinStem(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

Error recordingJoinFailure(RecordingJoinErrorKind kind, const QString& detail = {})
{
    return RecordingJoinError{kind, detail}.toError();
}

// One track of one take, read as stored.
struct RecordingJoinSource {
    // Each track has a reader of its own, so it can be read ahead or end early without disturbing
    // the others.
    std::unique_ptr<MovieReader> reader;
    int input = -1;
    // Read but not yet appended: it waits here while other tracks have earlier samples.
    std::optional<EncodedSample> pending;
    std::optional<MediaTime> origin;  // the track's first presentation time
    bool done = false;
    bool audio = false;
    MediaFormatDescription format;
    MediaTime end{0, 600};  // where its last sample ends, from the take's start
};

// Adds exactly where it can. With different scales their product becomes the common one if it fits
// 32 bits: 300/600 plus 24000/48000 gives 28800000/28800000, one second. An invalid operand is
// ignored and the other returned.
MediaTime recordingJoinSum(MediaTime a, MediaTime b)
{
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    if (a.scale == b.scale)
        return MediaTime{a.value + b.value, a.scale};
    const std::int64_t scale = std::int64_t(a.scale) * b.scale;
    if (scale <= std::numeric_limits<std::int32_t>::max())
        return MediaTime{a.value * b.scale + b.value * a.scale, std::int32_t(scale)};
    // The result keeps a's scale, so operand order matters and b can lose precision. Scales of
    // 90000 and 48000 end up here, as their product 4320000000 is above 2147483647.
    const MediaTime common = b.convertedTo(a.scale);
    return MediaTime{a.value + common.value, a.scale};
}

MediaTime recordingJoinDifference(MediaTime a, MediaTime b)
{
    return recordingJoinSum(a, MediaTime{-b.value, b.scale});
}

// The first take's tracks define the writer's inputs, then each take's samples are copied into
// them by position. validate must have passed before, since a take's k-th track goes into the k-th
// input without another look at its format.
Expected<QString> recordingJoinMovie(const QList<RecordingJoinPart>& parts, const QString& output,
                                     const RecordingJoin::JoinServices& services)
{
    auto firstReader = MovieReader::open(parts.first().path);
    if (!firstReader)
        return firstReader.error();
    QList<MovieTrack> layout;
    // Video tracks go before audio tracks, here and for each take below. Both lists must keep one
    // order, or sound would be sent to a picture input.
    for (const MovieTrack& track : (*firstReader)->tracks())
        if (track.kind == MovieTrack::Kind::video)
            layout.append(track);
    for (const MovieTrack& track : (*firstReader)->tracks())
        if (track.kind == MovieTrack::Kind::audio)
            layout.append(track);

    auto created = MovieWriter::create(output, MovieFileType::quickTimeMovie);
    if (!created)
        return created.error();
    MovieWriter& writer = **created;
    // A file that appears at the name while the join runs is kept: the
    // joined movie then takes the next free numbered name.
    writer.setKeepsExistingFile(true);
    QList<int> inputs;
    for (const MovieTrack& track : layout) {
        auto input = writer.addPassthroughInput((*firstReader)->formatDescription(track.index), track.handlerName);
        if (!input)
            return recordingJoinFailure(RecordingJoinErrorKind::exportUnavailable);
        if (!track.language.isEmpty())
            writer.setLanguageCode(*input, track.language);
        inputs.append(*input);
    }
    // layout and inputs hold all that is still needed; the loop below opens the first take anew
    // like the others.
    firstReader->reset();
    if (auto started = writer.startWriting(); !started)
        return recordingJoinFailure(RecordingJoinErrorKind::exportFailed, started.error().message);
    writer.startSession(MediaTime{0, 600});

    double total = 0;
    // std::max returns its first argument when the comparison is false, so a negative or NaN
    // length counts as 0.
    for (const RecordingJoinPart& part : parts)
        total += std::max(0.0, part.videoDuration.seconds());
    MediaTime cursor{0, 600};
    for (const RecordingJoinPart& part : parts) {
        auto probe = MovieReader::open(part.path);
        if (!probe)
            return probe.error();
        QList<MovieTrack> tracks;
        for (const MovieTrack& track : (*probe)->tracks())
            if (track.kind == MovieTrack::Kind::video)
                tracks.append(track);
        for (const MovieTrack& track : (*probe)->tracks())
            if (track.kind == MovieTrack::Kind::audio)
                tracks.append(track);
        std::vector<RecordingJoinSource> sources;
        for (qsizetype k = 0; k < tracks.size() && k < inputs.size(); ++k) {
            auto reader = MovieReader::open(part.path);
            if (!reader)
                return reader.error();
            if (auto added = (*reader)->addPassthroughOutput(tracks.at(k).index); !added)
                return added.error();
            if (auto started = (*reader)->startReading(); !started)
                return started.error();
            RecordingJoinSource source;
            source.audio = tracks.at(k).kind == MovieTrack::Kind::audio;
            source.format = (*probe)->formatDescription(tracks.at(k).index);
            source.reader = std::move(*reader);
            source.input = inputs.at(k);
            sources.push_back(std::move(source));
        }
        const double length = part.videoDuration.seconds();
        // Samples go in by decode time across the tracks, so the file is
        // interleaved as it is written.
        for (;;) {
            // Asked before each sample is chosen, so a cancelled join stops without waiting for
            // the end of a take.
            if (services.isCancelled && services.isCancelled()) {
                writer.cancelWriting();
                return recordingJoinFailure(RecordingJoinErrorKind::cancelled);
            }
            // Picks the waiting sample with the earliest decode time. Each unfinished source first
            // gets its pending slot filled, so the comparison covers all of them. The pointer
            // stays valid because sources no longer grows.
            RecordingJoinSource* next = nullptr;
            for (RecordingJoinSource& source : sources) {
                if (source.done)
                    continue;
                if (!source.pending) {
                    auto sample = source.reader->copyNextSample();
                    if (!sample)
                        return sample.error();
                    if (!*sample) {
                        source.done = true;
                        continue;
                    }
                    source.pending = **sample;
                    // The first sample's time is the track's zero, so a track whose times begin at
                    // 0.5 s is still laid from the take's start.
                    if (!source.origin)
                        source.origin = source.pending->presentationTime();
                    // Past the take's video length: the rest of this track is cut.
                    const MediaTime into = recordingJoinDifference(source.pending->presentationTime(), *source.origin);
                    // In a take of 10 s, a sample 9.99 s in is kept whole and one at 10 s ends the
                    // track. The small tolerance catches a time equal to the length that comes out
                    // a hair lower as a double.
                    if (into.isValid() && into.seconds() >= length - 1e-9) {
                        source.pending.reset();
                        source.done = true;
                        continue;
                    }
                }
                // With B-frames, presentation times run back and forth while samples are stored in
                // decode order. A sample without a decode time is ordered by its presentation
                // time.
                const auto time = [](const EncodedSample& s) {
                    return s.decodeTime().isValid() ? s.decodeTime() : s.presentationTime();
                };
                if (!next || time(*source.pending) < time(*next->pending))
                    next = &source;
            }
            if (!next)
                break;
            // One shift for the whole track keeps the spacing of its samples. With the cursor at
            // 10 s and an origin of 0.5 s it is 9.5 s, so a sample at 0.75 s lands at 10.25 s.
            const MediaTime shift = recordingJoinDifference(cursor, *next->origin);
            const EncodedSample moved = next->pending->shifted(shift);
            // Measured on the unshifted sample, since end counts from the take's start; the
            // silence step below adds the cursor itself.
            const MediaTime into = recordingJoinDifference(next->pending->presentationTime(), *next->origin);
            if (into.isValid() && next->pending->duration().isValid())
                next->end = recordingJoinSum(into, next->pending->duration());
            next->pending.reset();
            if (auto appended = writer.appendSample(next->input, moved); !appended)
                return recordingJoinFailure(RecordingJoinErrorKind::exportFailed, appended.error().message);
        }
        // Sound that ends before the picture is filled with silence up to
        // the seam, so the next take's sound starts there.
        for (const RecordingJoinSource& source : sources) {
            if (!source.audio || source.format.isNull() || source.format.sampleRate() <= 0)
                continue;
            // A take of 10 s whose sound ends at 9.5 s lacks 24000 frames at 48000 Hz. A track
            // that gave no sample still has end 0 and lacks the whole take; sound running past the
            // seam gives a negative count and is skipped.
            const double missing = length - source.end.seconds();
            const std::int64_t frames = std::llround(missing * source.format.sampleRate());
            if (frames <= 0)
                continue;
            const EncodedSample silence =
                EncodedSample::pcmSilence(source.format, recordingJoinSum(cursor, source.end), frames);
            if (!silence.isNull()) {
                if (auto appended = writer.appendSample(source.input, silence); !appended)
                    return recordingJoinFailure(RecordingJoinErrorKind::exportFailed, appended.error().message);
            }
        }
        // Advances by the video length and not by what was written, so all tracks of the next take
        // start at one common time.
        cursor = recordingJoinSum(cursor, part.videoDuration);
        if (services.progress && total > 0)
            services.progress(std::min(1.0, cursor.seconds() / total));
    }
    if (auto finished = writer.finishWriting(); !finished)
        return recordingJoinFailure(RecordingJoinErrorKind::exportFailed, finished.error().message);
    return writer.path();
}

// Goes through the takes in join order, so on a clash the earlier take keeps the plain name.
// Nothing is reported back: a still that cannot be copied does not fail the join.
void recordingJoinCopyStills(const QList<RecordingJoinPart>& parts, const QString& output,
                             const RecordingJoin::JoinServices& services)
{
    for (const QString& suffix : {QStringLiteral("_snapshots"), QStringLiteral("_note_snapshots")}) {
        const QString destination = services.stillFolder
            ? services.stillFolder(output, suffix)
            : QFileInfo(output).absoluteDir().filePath(recordingJoinStem(output) + suffix);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString& take = parts.at(i).path;
            const QString source = services.takeStillFolder
                ? services.takeStillFolder(take, suffix)
                : QFileInfo(take).absoluteDir().filePath(recordingJoinStem(take) + suffix);
            const QDir folder(source);
            if (!folder.exists())
                continue;
            QDir().mkpath(destination);
            for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
                if (!name.endsWith(QLatin1String(".jpg")))
                    continue;
                QString target = QDir(destination).filePath(name);
                // n starts at the take's position counted from 1: when shot.jpg is taken, the one
                // from take 2 becomes shot_p2.jpg, or shot_p3.jpg if that exists too. A free name
                // is needed because QFile::copy does not overwrite.
                for (qsizetype n = i + 1; QFileInfo::exists(target); ++n)
                    target = QDir(destination).filePath(name.chopped(4) + QStringLiteral("_p%1.jpg").arg(n));
                QFile::copy(folder.filePath(name), target);
            }
        }
    }
}

}  // namespace

namespace RecordingJoin {

// Looks for a free name without reserving it; a file that appears there later is left to the
// writer in recordingJoinMovie.
QString joinedOutputPath(const QString& firstTake)
{
    const QDir folder = QFileInfo(firstTake).absoluteDir();
    const QString stem = recordingJoinStem(firstTake);
    const QString wanted = folder.filePath(stem + QStringLiteral("_joined.mov"));
    QString candidate = wanted;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = numberedFilePath(wanted, n);
    return candidate;
}

// The steps before recordingJoinMovie only check, so a refusal there writes nothing. Stills come
// last, after the sidecar, so a join that fails on its sidecar has not copied any.
Expected<QString> join(const QList<RecordingJoinPart>& parts, const QList<std::optional<SidecarData>>& sidecars,
                       const QString& wantedOutput, const RecordingJoin::JoinServices& services)
{
    if (const auto problem = validate(parts))
        return recordingJoinFailure(RecordingJoinErrorKind::incompatible, *problem);
    // The parts describe the files as they were when inspected, so a take that has gone since is
    // caught here.
    for (const RecordingJoinPart& part : parts) {
        if (!QFileInfo::exists(part.path))
            return recordingJoinFailure(RecordingJoinErrorKind::missing, QFileInfo(part.path).fileName());
    }
    // The joined file must never replace one of its takes.
    for (const RecordingJoinPart& part : parts) {
        if (QDir::cleanPath(QFileInfo(part.path).absoluteFilePath()) == QDir::cleanPath(QFileInfo(wantedOutput).absoluteFilePath()))
            return recordingJoinFailure(RecordingJoinErrorKind::exportFailed,
                                        QStringLiteral("the joined file would replace one of its recordings."));
    }
    if (const auto space = checkFreeSpace(parts, QFileInfo(wantedOutput).absolutePath(), services.freeBytes))
        return space->toError();
    if (services.isCancelled && services.isCancelled())
        return recordingJoinFailure(RecordingJoinErrorKind::cancelled);

    const Expected<QString> written = recordingJoinMovie(parts, wantedOutput, services);
    if (!written)
        return written.error();
    // From here on the writer's path counts and not wantedOutput: sidecar and stills are named
    // after the movie that was really written.
    const QString output = *written;

    // The merged sidecar: each take's records moved to where the take starts.
    QList<std::pair<SidecarData, double>> sidecarParts;
    double offset = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // The offset grows for takes without a sidecar too. With lengths of 10, 20 and 5 s and
        // sidecars for the first and third, the offsets are 0 and 30. A list shorter than parts
        // means none for the rest.
        if (i < sidecars.size() && sidecars.at(i))
            sidecarParts.append({*sidecars.at(i), offset});
        offset += parts.at(i).videoDuration.seconds();
    }
    if (!sidecarParts.isEmpty() && services.mergeSidecars) {
        if (const std::optional<SidecarData> merged = services.mergeSidecars(sidecarParts)) {
            const Expected<QByteArray> bytes = merged->encodedJSON();
            const Expected<void> written = bytes ? writeFileAtomically(sidecarCandidateURLs(output).first(), *bytes)
                                                 : Expected<void>(bytes.error());
            // The write is atomic: a failed one left whatever stood at the
            // sidecar's name as it was (a file this join did not write).
            if (!written) {
                // output is the path the writer gave back, so this removes the movie just written,
                // and a join that reports failure leaves no movie without its cues.
                QFile::remove(output);
                return written.error();
            }
        }
    }
    recordingJoinCopyStills(parts, output, services);
    if (services.progress)
        services.progress(1.0);
    return output;
}

}  // namespace RecordingJoin

}  // namespace corvallet
