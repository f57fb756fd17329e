/*
 * Cuts the stretches around a recording's notes and joins them into one movie, each with a caption
 * card and any drawing laid over it. start runs write on a worker thread and brings progress and
 * result back to the main thread. write probes the source, has placeClips lay the clips end to
 * end, and opens the encoder under a partial name. Clip by clip it then writes the pictures, holds
 * the last one to the clip's end and adds sound of the same length. The partial file is renamed to
 * the destination at the end; a shared ExportCancel, checked between frames and sound buffers,
 * stops the work before that.
 */
#include "export/NotesReelExporter.h"

#include "export/ExportEncoderChoice.h"
#include "export/ExportFrameOverlay.h"
#include "export/ExportPictureHold.h"
#include "export/ExportSheetModel.h"
#include "foundation/ExportsUnderWay.h"
#include "foundation/LeftBehindWork.h"
#include "foundation/MainThread.h"
#include "log/AppLogManager.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace corvallet {

namespace {

Error notesReelError(NotesReelExporter::ErrorCode code)
{
    // The code is the index into this table, so the order must match the enum's values; the empty
    // text fills index 0.
    static const char* const texts[] = {"", "The recording has no video track.", "Couldn't build the composition.",
                                        "No notes fall inside the recording.", "Couldn't create the export session."};
    return makeError(QString::fromLatin1(NotesReelExporter::kErrorDomain), code, QString::fromLatin1(texts[code]));
}

QFont notesReelFont(double pixels, QFont::Weight weight)
{
    QFont font;
    // Qt wants a pixel size above zero, so very small frames still get 1.
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(weight);
    return font;
}

}  // namespace

NotesReelExporter::NotesReelExporter(QObject* parent) : QObject(parent), m_alive(std::make_shared<bool>(true)) {}

// Asks the render to stop but does not wait for it. The worker owns copies of the request, the
// services and the cancel token, and reaches this object through a guarded pointer. The done
// callback is still called after the exporter is gone.
NotesReelExporter::~NotesReelExporter()
{
    *m_alive = false;
    if (m_cancel)
        m_cancel->cancel();
}

void NotesReelExporter::setProgress(double value)
{
    // Equal values are dropped, so listeners hear only real changes.
    if (value == m_progress)
        return;
    m_progress = value;
    emit progressChanged();
}

void NotesReelExporter::cancel()
{
    if (m_cancel)
        m_cancel->cancel();
    // The state changes at once, while the worker runs on to its next cancel check. Its closing
    // step then finds m_exporting false and sends no second signal.
    if (m_exporting) {
        m_exporting = false;
        emit exportingChanged();
    }
}

void NotesReelExporter::start(Request request, Services services, std::function<void(Expected<void>)> done)
{
    if (m_cancel)
        m_cancel->cancel();
    // Each run gets a token of its own. It stops that run alone, and its identity tells the run's
    // closing step whether a newer start has taken over.
    m_cancel = std::make_shared<ExportCancel>();
    m_exporting = true;
    emit exportingChanged();
    setProgress(0);
    // Turns null when the exporter is deleted. The worker's lambdas test it inside runOnMain, not
    // on the worker thread.
    QPointer<NotesReelExporter> self(this);
    auto cancel = m_cancel;
    // Under way until the render has ended: a quit meanwhile asks, then stops it.
    std::shared_ptr<ExportsUnderWay::Hold> underWay =
        ExportsUnderWay::begin(request.destination, [cancel] { cancel->cancel(); });
    QThread* worker = QThread::create([self, request, services, done, cancel, underWay]() mutable {
        const Expected<int> written = write(
            request, services,
            [self](double fraction) {
                runOnMain([self, fraction] {
                    if (self && self->m_exporting)
                        self->setProgress(fraction);
                });
            },
            cancel);
        // Success is reported while the hold is still in place; it is released at the end of this
        // function.
        if (written)
            underWay->made();
        runOnMain([self, written, done, cancel] {
            // A run that a newer start has replaced must not touch progress or the exporting
            // state, which now belong to the newer one. Its done callback is called all the same.
            if (self && self->m_cancel == cancel) {
                if (written)
                    self->setProgress(1);
                if (self->m_exporting) {
                    self->m_exporting = false;
                    emit self->exportingChanged();
                }
            }
            if (done)
                done(written ? Expected<void>() : Expected<void>(written.error()));
        });
        // Released by hand because the captured copy could otherwise live on with the thread
        // object after the render has ended.
        underWay.reset();
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

QList<NotesReelExporter::Clip> NotesReelExporter::placeClips(QList<NotesReelEntry>& entries, double duration,
                                                             double before, double after, double pictureStart)
{
    // Sorts the caller's own list, because each Clip keeps an index into the sorted order. Notes
    // with equal times keep the order they came in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const NotesReelEntry& a, const NotesReelEntry& b) { return a.time < b.time; });
    QList<Clip> clips;
    double position = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // With 5 s before, 10 s after and a take of 100 s, notes at 3, 50 and 98 s give 0–13,
        // 45–60 and 93–100. These start at 0, 13 and 28 s in the reel, 35 s in all. Overlapping
        // clips are not merged, so a stretch shared by two notes is shown twice.
        double start = entries[i].time - before;
        if (!(start >= pictureStart))
            start = std::max(0.0, pictureStart);
        double end = entries[i].time + after;
        if (end > duration)
            end = duration;
        // Drops notes whose stretch lies wholly outside the take. A NaN time ends here too, since
        // its end compares false.
        if (!(start < end))
            continue;
        clips.append({start, end - start, position, i});
        position += end - start;
    }
    return clips;
}

int NotesReelExporter::reelFrameRate(double nominal)
{
    // 29.97 gives 30 and 23.976 gives 24; anything lower, including an unknown rate of 0, also
    // gives 24.
    const double rounded = std::round(nominal);
    return rounded >= 24 ? int(rounded) : 24;
}

QImage NotesReelExporter::captionCard(const NotesReelEntry& entry, int frameWidth)
{
    // The measures below are for a frame 1920 wide. At 1280 s is 2/3, and the 42-pixel text
    // becomes 28.
    const double s = double(frameWidth) / 1920.0;
    const QFont textFont = notesReelFont(42 * s, QFont::DemiBold);
    const QFont departmentFont = notesReelFont(26 * s, QFont::Black);
    const QFont timeFont = notesReelFont(26 * s, QFont::Medium);
    const QString text = entry.text.isEmpty() ? QStringLiteral("(no text)") : entry.text;
    const QString department = entry.department.toUpper();
    QString timeText = entry.timeLabel;
    if (entry.author && !entry.author->isEmpty())
        timeText += QStringLiteral(", ") + *entry.author;
    const int textFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    // Wraps at 70% of the frame's width; the huge height leaves the number of lines open.
    const QRectF measured =
        QFontMetricsF(textFont).boundingRect(QRectF(0, 0, 0.7 * frameWidth, 1e6), textFlags, text);
    const double tw = measured.width();
    const double th = std::ceil(measured.height());
    const double dw = QFontMetricsF(departmentFont).horizontalAdvance(department);
    const double mw = QFontMetricsF(timeFont).horizontalAdvance(timeText);
    // The pill holds 50 units left of the department's name and 24 right of it. The row is the
    // pill, a gap of 16 and the time text.
    const double pw = 74 * s + dw;
    const double rw = pw + 16 * s + mw;
    // 28 units of margin on each side of the wider of row and text. The height is 82 units below
    // the text and 28 above it: at s = 1 a text 50 high makes a card of 160.
    const int cw = int(56 * s + std::ceil(std::max(rw, tw)));
    const int ch = int(110 * s + th);
    // A null card is a valid answer here; clipOverlay then leaves the caption out.
    if (cw < 1 || ch < 1 || cw > 16384 || ch > 16384)
        return {};
    QImage card(cw, ch, QImage::Format_ARGB32_Premultiplied);
    card.fill(Qt::transparent);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The design's measures run from the card's lower edge; rows here run down.
    const auto fromBottom = [ch](double y, double height) { return double(ch) - y - height; };
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(std::lround(0.85 * 255))));
    painter.drawRoundedRect(QRectF(0, 0, cw, ch), 18 * s, 18 * s);
    painter.setPen(Qt::white);
    painter.setFont(textFont);
    painter.drawText(QRectF(28 * s, fromBottom(82 * s, th), cw - 56 * s, th), textFlags, text);
    // Centres pill and time text together, not each on its own.
    const double x0 = (cw - rw) / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(entry.colour.isValid() ? entry.colour : QColor(Qt::gray));
    painter.drawRoundedRect(QRectF(x0, fromBottom(28 * s, 40 * s), pw, 40 * s), 20 * s, 20 * s);
    // No department icon: this system has no symbol set of those names.
    const double departmentLine = 1.2 * departmentFont.pixelSize();
    painter.setPen(Qt::black);
    painter.setFont(departmentFont);
    // Centres a line box of 1.2 font sizes in the 40-unit pill: at s = 1 it is 31.2 high and
    // starts 4.4 above the pill's lower edge. The 2 extra pixels leave slack for rounding in the
    // measured width.
    painter.drawText(QRectF(x0 + 50 * s, fromBottom(28 * s + (40 * s - departmentLine) / 2, departmentLine), dw + 2,
                            departmentLine),
                     Qt::AlignLeft | Qt::AlignVCenter, department);
    const double timeLine = 1.2 * timeFont.pixelSize();
    painter.setPen(QColor(255, 255, 255, int(std::lround(0.85 * 255))));
    painter.setFont(timeFont);
    painter.drawText(QRectF(x0 + pw + 16 * s, fromBottom(28 * s + (40 * s - timeLine) / 2, timeLine), mw + 2, timeLine),
                     Qt::AlignLeft | Qt::AlignVCenter, timeText);
    painter.end();
    return card;
}

QImage NotesReelExporter::clipOverlay(const NotesReelEntry& entry, int width, int height, const Services& services)
{
    QImage overlay(width, height, QImage::Format_ARGB32_Premultiplied);
    if (overlay.isNull())
        return {};
    overlay.fill(Qt::transparent);
    QPainter painter(&overlay);
    painter.setRenderHint(QPainter::Antialiasing);
    // The path comes from the caller's service; without one the clip gets its caption only.
    if (!entry.annotation.isEmpty() && services.annotationPath && width > 0 && height > 0) {
        // 6 pixels on a frame 1920 wide, and no thinner than 2 on small ones.
        const double line = std::max(double(width) / 320.0, 2.0);
        const QPainterPath path = services.annotationPath(entry.annotation, QRectF(0, 0, width, height), line);
        // The dark stroke is 3 pixels wider and drawn first, so 1.5 pixels of it show on either
        // side of the red line.
        QPen shadow(QColor(0, 0, 0, int(std::lround(0.55 * 255))), line + 3.0);
        shadow.setCapStyle(Qt::RoundCap);
        shadow.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, shadow);
        QPen pen(QColor::fromRgbF(1.0f, 0.176f, 0.176f), line);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    const QImage card = captionCard(entry, width);
    if (!card.isNull()) {
        const double s = double(width) / 1920.0;
        // Drawn after the annotation, so the card covers it. Its lower edge stays 90 units above
        // the frame's, and longer text makes the card grow upwards: 160 high in 1080 rows starts
        // at row 830.
        painter.drawImage(QPointF((width - card.width()) / 2.0, height - 90 * s - card.height()), card);
    }
    painter.end();
    return overlay;
}

Expected<int> NotesReelExporter::write(const Request& request, const Services& services,
                                       const std::function<void(double)>& progress, std::shared_ptr<ExportCancel> cancel)
{
    // A token of its own when the caller gives none, so the checks below need no null test.
    if (!cancel)
        cancel = std::make_shared<ExportCancel>();
    // Refused up front, because the rename at the end would put the reel in the recording's place.
    if (ExportPasses::isSameFile(request.source, request.destination))
        return OnlineExportError::make(OnlineExportError::writerFailed,
                                       QStringLiteral("The reel cannot replace the recording it is made from."));
    Expected<std::unique_ptr<MovieReader>> probe = MovieReader::open(request.source);
    if (!probe)
        return probe.error();
    std::optional<MovieTrack> videoTrack;
    for (const MovieTrack& track : (*probe)->tracks())
        if (track.kind == MovieTrack::Kind::video) {
            videoTrack = track;
            break;
        }
    if (!videoTrack)
        return notesReelError(noVideoTrack);
    const double duration = ExportPasses::pictureSeconds(**probe);
    // No clip reaches back past the take's first picture.
    const double pictureStart = ExportPasses::pictureStart(**probe);
    const QList<MovieTrack> audioTracks = (*probe)->audioTracks();
    // A turned source stays turned; cards and drawings are laid out in the
    // frame as it is shown.
    const int displayRotation =
        90 * ExportFrameOverlay::quarterTurns((*probe)->formatDescription(videoTrack->index).rotationDegrees());
    // One picture is decoded just to learn the real frame size, on which the cards are laid out.
    if (!(*probe)->addVideoOutput(videoTrack->index, VideoFrame::PixelFormat::yuv420p) || !(*probe)->startReading())
        return notesReelError(compositionFailed);
    Expected<std::optional<VideoFrame>> first = (*probe)->copyNextVideoFrame();
    if (!first || !*first)
        return notesReelError(compositionFailed);
    // The writer takes even sizes; cards are drawn at the decoded size.
    const int frameWidth = (**first).width();
    const int frameHeight = (**first).height();
    // Clears the lowest bit: 1081 becomes 1080, an even size stays as it is.
    const int width = frameWidth & ~1;
    const int height = frameHeight & ~1;
    const bool sideways = displayRotation % 180 != 0;
    const int shownWidth = sideways ? frameHeight : frameWidth;
    const int shownHeight = sideways ? frameWidth : frameHeight;
    // The probe is done; each clip opens readers of its own. The track lists used later are copies
    // and outlive it.
    probe->reset();

    // A copy, because placeClips sorts it and the request is const. Clip::entry counts in this
    // copy from here on.
    QList<NotesReelEntry> entries = request.entries;
    const QList<Clip> clips = placeClips(entries, duration, request.before, request.after, pictureStart);
    if (clips.isEmpty())
        return notesReelError(noClips);
    // The last clip's end in the reel, by which progress is measured.
    const double total = clips.last().outputStart + clips.last().duration;

    // The reel's sound is laid out as a clip's: a chosen pair is one stereo
    // track, a lone track written twice one track of two channels, and a
    // take without the sound asked for gets a silent track.
    const QList<ExportPasses::AudioTrackPlan> plan =
        ExportPasses::audioPlanFor(request.audioTrackIndices, request.dualMono, audioTracks);
    // The reader outputs each clip's sound is read through: one per source
    // track and channel count, shared by the tracks that take it.
    struct Output {
        int source = -1;
        int channels = 1;
        bool operator==(const Output&) const = default;
    };
    QList<Output> outputs;
    // Per written track, per channel: the output and its channel it takes.
    QList<QList<std::pair<int, int>>> channelSources;
    for (const ExportPasses::AudioTrackPlan& entry : plan) {
        QList<std::pair<int, int>> taken;
        for (const int source : entry.sources) {
            const Output output{source, entry.sourceChannelCount()};
            if (!outputs.contains(output))
                outputs.append(output);
            const int o = int(outputs.indexOf(output));
            for (int c = 0; c < output.channels; ++c)
                taken.append({o, c});
        }
        QList<std::pair<int, int>> channels;
        // Repeats the source channels until the track is full. One source channel on a stereo
        // track is taken for both sides, and two one-channel sources give left and right. With no
        // source, -1 marks a channel that stays silent.
        for (int c = 0; c < entry.channelCount; ++c)
            channels.append(taken.isEmpty() ? std::pair{-1, 0} : taken.at(c % taken.size()));
        channelSources.append(channels);
    }

    const QString suffix = QFileInfo(request.destination).suffix().toLower();
    // The reel is finished under a name of its own beside the destination
    // and moved into place only when it was not cancelled meanwhile: a
    // cancel up to the very end leaves whatever stood there.
    const QString partial = ExportSheetModel::partialPathFor(request.destination);
    // Held from the writer's making to its end, as an export's encoder is
    // (ExportPasses): a process ending meanwhile ends without exit handlers.
    const std::shared_ptr<void> encoding = LeftBehindWork::enterCall(QStringLiteral("a notes reel's encoder"));
    if (!encoding)
        return notesReelError(sessionFailed);
    Expected<std::unique_ptr<MovieWriter>> created = MovieWriter::create(
        partial, suffix == QLatin1String("m4v") ? MovieFileType::appleM4V : MovieFileType::mpeg4);
    if (!created)
        return notesReelError(sessionFailed);
    MovieWriter& writer = **created;
    if (services.writerCreated)
        services.writerCreated(writer);
    const std::int64_t bitRate =
        ExportEncoderChoice::sourceBitRate(std::max<qint64>(QFileInfo(request.source).size(), 0), duration);
    const int fps = reelFrameRate(videoTrack->nominalFrameRate);
    int videoInput = -1;
    // Tried in the order given; the first settings the writer accepts are used.
    for (const ExportEncoderChoice::Candidate& candidate :
         ExportEncoderChoice::encoderCandidates(width, height, bitRate, fps)) {
        // A copy, so the rotation can be added. The pixels are written as stored, and the rotation
        // travels with the track.
        MovieWriter::VideoSettings videoSettings = candidate.settings;
        videoSettings.displayRotation = displayRotation;
        if (const Expected<int> input = writer.addVideoInput(videoSettings)) {
            videoInput = *input;
            break;
        }
    }
    if (videoInput < 0)
        return notesReelError(sessionFailed);
    // Runs parallel to plan and channelSources: the same index names one written track in all
    // three. The inputs are added before startWriting.
    QList<int> audioInputs;
    for (const ExportPasses::AudioTrackPlan& entry : plan) {
        const Expected<int> input = writer.addAudioInput(ExportEncoderChoice::audioSettings(entry.channelCount, 128000),
                                                         ExportPasses::audioTrackName(entry, audioTracks));
        if (!input)
            return notesReelError(sessionFailed);
        audioInputs.append(*input);
    }
    if (!writer.startWriting())
        return notesReelError(sessionFailed);
    // The reel has its own timeline from 0; the clips' outputStart counts from here.
    writer.startSession(MediaTime{0, 90000});

    // Once writing has started, a failure goes through here so that the writer is told to give up
    // before the error is returned.
    const auto fail = [&](Error error) -> Expected<int> {
        writer.cancelWriting();
        return error;
    };
    constexpr int rate = ExportEncoderChoice::kAudioSampleRate;
    // Carried across clips, because times on the written track must keep rising from one clip to
    // the next.
    MediaTime lastVideo = MediaTime::invalid();
    std::vector<std::int64_t> laneWritten(size_t(audioInputs.size()), 0);
    for (const Clip& clip : clips) {
        // Built once per clip and laid over each of its frames. It is drawn in the shown
        // orientation and then turned to fit the stored pixels.
        const ExportFrameOverlay overlay = ExportFrameOverlay::turned(
            clipOverlay(entries[clip.entry], shownWidth, shownHeight, services), 0, 0, shownWidth, shownHeight,
            displayRotation);
        Expected<std::unique_ptr<MovieReader>> video = MovieReader::open(request.source);
        if (!video)
            return fail(video.error());
        const MediaTime start = MediaTime::fromSeconds(clip.start, 90000);
        const MediaTime length = MediaTime::fromSeconds(clip.duration, 90000);
        if (!(*video)->addVideoOutput(videoTrack->index, VideoFrame::PixelFormat::yuv420p) || !(*video)->setTimeRange(start, length)
            || !(*video)->startReading())
            return fail(notesReelError(compositionFailed));
        // The clip's last picture, as written: shown to the clip's end.
        ExportPictureHold hold(1.0 / fps);
        while (true) {
            if (cancel->isCancelled())
                return fail(OnlineExportError::make(OnlineExportError::cancelled));
            Expected<std::optional<VideoFrame>> next = (*video)->copyNextVideoFrame();
            if (!next)
                return fail(next.error());
            if (!*next)
                break;
            VideoFrame frame = std::move(**next);
            // A picture without a time is treated as standing at the clip's start.
            const double at = frame.presentationTime().isValid() ? frame.presentationTime().seconds() : clip.start;
            // Moves source time to reel time. For a clip from 45 s placed at 13 s, a picture at
            // 45.04 s goes to 13.04 s; one the reader delivers from before the start is moved up
            // to 13 s.
            const double offset = std::clamp(at - clip.start, 0.0, clip.duration);
            const MediaTime outTime = MediaTime::fromSeconds(clip.outputStart + offset, 90000);
            // Skips a picture that would not come later than the last one written. Several
            // pictures clamped to the same time leave just the first.
            if (lastVideo.isValid() && !(outTime > lastVideo))
                continue;
            // Blended before the frame is handed to hold, so the picture held to the clip's end
            // carries the caption too.
            overlay.blend(frame);
            if (const Expected<void> appended = writer.appendVideo(videoInput, frame, outTime); !appended)
                return fail(appended.error());
            lastVideo = outTime;
            hold.wrote(std::move(frame), outTime);
            if (progress && total > 0)
                progress(std::clamp((clip.outputStart + offset) / total, 0.0, 1.0));
        }
        // A take without pictures before the clip's end still shows its last
        // one there, as it does at the clip's start: the next clip starts in step.
        if (const Expected<void> held = hold.holdTo(clip.outputStart + clip.duration,
                                                    [&](const VideoFrame& frame, MediaTime at) {
                                                        return writer.appendVideo(videoInput, frame, at);
                                                    });
            !held)
            return fail(held.error());
        // Holding may have written later pictures than the loop did, and the next clip must follow
        // those.
        if (hold.lastTime().isValid())
            lastVideo = hold.lastTime();
        // The clip's sound, exactly as long as the clip on every track: what
        // the source lacks is silence, so the next clip starts in step.
        const std::int64_t clipEnd = std::llround((clip.outputStart + clip.duration) * rate);
        if (!audioInputs.isEmpty()) {
            Expected<std::unique_ptr<MovieReader>> audio = MovieReader::open(request.source);
            if (!audio)
                return fail(audio.error());
            // The order of these calls matters: copyNextAudioBuffer below asks for an output by
            // its index in outputs.
            for (const Output& output : outputs) {
                MovieReader::AudioOutputSettings settings;
                settings.sampleRate = rate;
                settings.channelCount = output.channels;
                if (!(*audio)->addAudioOutput(audioTracks.at(output.source).index, settings))
                    return fail(notesReelError(compositionFailed));
            }
            // With no source at all the reader is not started, and the tracks are filled with
            // silence further down.
            if (!outputs.isEmpty() && (!(*audio)->setTimeRange(start, length) || !(*audio)->startReading()))
                return fail(notesReelError(compositionFailed));
            std::vector<std::vector<float>> gathered(size_t(outputs.size()));
            std::vector<bool> ended(size_t(outputs.size()), false);
            std::vector<std::optional<std::int64_t>> firstAt(size_t(outputs.size()));
            bool any = !outputs.isEmpty();
            // Takes one buffer from each output in turn until a whole round brings none. The
            // clip's sound is gathered in memory before it is written.
            while (any) {
                if (cancel->isCancelled())
                    return fail(OnlineExportError::make(OnlineExportError::cancelled));
                any = false;
                for (int o = 0; o < outputs.size(); ++o) {
                    if (ended[size_t(o)])
                        continue;
                    Expected<std::optional<AudioBuffer>> next = (*audio)->copyNextAudioBuffer(o);
                    // A sound that cannot be read fails the reel: it is
                    // never made silent in its place.
                    if (!next)
                        return fail(next.error());
                    if (!*next) {
                        ended[size_t(o)] = true;
                        continue;
                    }
                    any = true;
                    // The copying below finds a sample as frame times channels plus channel, which
                    // holds for interleaved data only.
                    const AudioBuffer buffer = (**next).layout() == AudioBuffer::Layout::interleaved
                                                   ? **next
                                                   : (**next).convertedTo(AudioBuffer::Layout::interleaved);
                    // The first buffer's distance from the clip's start, in sample frames. Later
                    // buffers are appended directly after it, and their own times are not looked
                    // at.
                    if (!firstAt[size_t(o)])
                        firstAt[size_t(o)] = buffer.presentationTime().isValid()
                                                 ? std::llround((buffer.presentationTime().seconds() - clip.start) * rate)
                                                 : 0;
                    gathered[size_t(o)].insert(gathered[size_t(o)].end(), buffer.samples().begin(), buffer.samples().end());
                }
            }
            for (int lane = 0; lane < audioInputs.size(); ++lane) {
                const QList<std::pair<int, int>>& taken = channelSources[lane];
                const int channels = int(taken.size());
                // What this track still lacks up to the clip's end. With ends at 13 s and 28 s the
                // second clip gets exactly 15 s of samples, however much the source delivered.
                const std::int64_t wanted = clipEnd - laneWritten[size_t(lane)];
                if (wanted <= 0)
                    continue;
                // Starts out as silence; the loops below fill in just what the source has.
                std::vector<float> samples(size_t(wanted) * size_t(channels), 0.0f);
                for (int c = 0; c < channels; ++c) {
                    const auto [o, from] = taken[c];
                    if (o < 0)
                        continue;
                    const std::vector<float>& source = gathered[size_t(o)];
                    // The output's channel count here, hiding the frame width of the same name.
                    const int width = outputs[o].channels;
                    const std::int64_t lead = firstAt[size_t(o)].value_or(0);
                    const std::int64_t available = std::int64_t(source.size()) / width;
                    for (std::int64_t f = 0; f < wanted; ++f) {
                        // Lines the source up with the clip. A lead of 100 leaves 100 silent
                        // frames first; a lead of -100 skips the source's first 100 frames, which
                        // lie before the clip.
                        const std::int64_t at = f - lead;
                        if (at >= 0 && at < available)
                            samples[size_t(f) * channels + c] = source[size_t(at) * width + from];
                    }
                }
                AudioBuffer buffer = AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, channels,
                                                              std::move(samples), rate);
                // Only a track's first buffer is given a time, 0; the later ones carry on from the
                // samples already written.
                if (laneWritten[size_t(lane)] == 0)
                    buffer.setPresentationTime(MediaTime{0, rate});
                if (const Expected<void> appended = writer.appendAudio(audioInputs[lane], buffer); !appended)
                    return fail(appended.error());
                laneWritten[size_t(lane)] += wanted;
            }
        }
    }
    // The last check at which the writer can still be cancelled. After finishWriting a cancel has
    // to remove the partial file itself.
    if (cancel->isCancelled())
        return fail(OnlineExportError::make(OnlineExportError::cancelled));
    if (const Expected<void> finished = writer.finishWriting(); !finished)
        return fail(finished.error());
    if (cancel->isCancelled()) {
        QFile::remove(partial);
        return OnlineExportError::make(OnlineExportError::cancelled);
    }
    // On POSIX systems this replaces an existing file at the destination in one step.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(request.destination).constData()) != 0) {
        // Saved first, because removing the partial file may overwrite errno.
        const int code = errno;
        QFile::remove(partial);
        return OnlineExportError::make(OnlineExportError::writerFailed,
                                       QStringLiteral("Could not move the finished reel to %1: %2")
                                           .arg(request.destination, QString::fromLocal8Bit(std::strerror(code))));
    }
    const QString line = QStringLiteral("Notes reel exported, ") + QString::number(clips.size())
                         + QStringLiteral(" notes, ") + QString::number(qint64(total)) + QStringLiteral("s \u2192 ")
                         + QFileInfo(request.destination).fileName() + QStringLiteral(", ")
                         + ExportSheetModel::writtenSoundText(request.destination);
    // A log service given by the caller takes the line instead of the shared log, not in addition
    // to it.
    if (services.log)
        services.log(QStringLiteral("INFO"), QStringLiteral("reel"), line);
    else
        AppLogManager::shared().log(QStringLiteral("INFO"), QStringLiteral("reel"), line);
    return int(clips.size());
}

}  // namespace corvallet
