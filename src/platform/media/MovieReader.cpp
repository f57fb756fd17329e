/*
 * Demuxes one movie file and hands its content out on demand as float audio buffers, decoded
 * pictures or samples copied as stored. A reader is opened, given outputs and perhaps a time
 * range, started once, and then drained by the copyNext methods until they give an empty value.
 * The three kinds of output exclude each other: several audio or several pass-through outputs may
 * share a reader, while a video output stands alone. One demuxer serves them all, so a packet met
 * while looking for another output's data is queued for its own output. The status guards this
 * order: setup needs unknown, reading needs startReading, and a failure stays and is returned
 * again by later copy calls.
 */
#include "platform/media/MovieReader.h"

#include "foundation/HeapPolicy.h"
#include "platform/media/FFmpegErrorText.h"
#include "platform/media/MovieDemux.h"
#include "platform/media/VideoFramePixelFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>

namespace corvallet {

namespace {

// Builds an error without touching the reader, so a refused call leaves status and outputs as they
// were. Failures that must end the reading go through Impl::fail instead.
Error readerError(MovieReader::ErrorCode code, const QString& message)
{
    return makeError(QString::fromLatin1(MovieReader::kErrorDomain), code, message);
}

}  // namespace

// One decoded audio output: its own decoder, converter and queue of buffers,
// fed from the reader's one demuxer.
struct MovieReaderAudioOutput {
    // Serves both as the position in the reader's track list and as the index into the demuxer's
    // streams; the two are used interchangeably throughout.
    int streamIndex = -1;
    MovieReader::AudioOutputSettings settings;
    // Null until startReading opens it; owned here from then on.
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    // This layout, with resamplerFormat and resamplerRate, records the input the current resampler
    // was built for. prepareResampler compares each decoded frame with the three to decide whether
    // a new one is needed.
    AVChannelLayout resamplerLayout{};
    AVChannelLayout outputLayout{};
    int resamplerFormat = -1;
    int resamplerRate = 0;
    int outputRate = 0;
    // Output frames produced so far, and the time of the first: buffers are
    // stamped by position so resampling never makes times drift or overlap.
    std::int64_t producedFrames = 0;
    // Stays invalid when the frame it is taken from has no timestamp. The buffers then carry no
    // time either, and copyNextAudioBuffer hands them out without testing them against the range.
    MediaTime firstTime = MediaTime::invalid();
    bool timeKnown = false;
    // The null packet that starts draining was sent to the decoder. It is kept per output because
    // the outputs reach the end of the shared demuxer together but are drained one by one, as each
    // is asked for more.
    bool flushed = false;
    // The decoder gave its last frame and the converter its tail.
    bool decoderEnded = false;
    // The consumer was told the end (or the range's end was reached).
    bool finished = false;
    // Converted buffers in presentation order. It grows while another output is being read, since
    // that output's search for packets also decodes this stream's.
    std::deque<AudioBuffer> pending;

    MovieReaderAudioOutput() = default;
    MovieReaderAudioOutput(const MovieReaderAudioOutput&) = delete;
    MovieReaderAudioOutput& operator=(const MovieReaderAudioOutput&) = delete;
    ~MovieReaderAudioOutput()
    {
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        av_channel_layout_uninit(&outputLayout);
        avcodec_free_context(&decoder);
    }
};

struct MovieReader::Impl {
    using Output = MovieReaderAudioOutput;

    QString path;
    // Owned: the destructor closes it, also when setup stops halfway.
    AVFormatContext* format = nullptr;
    // Every time here is the movie's own (MovieTimeOrigin): a packet is
    // moved onto it as it is read, a seek's target off it.
    MovieTimeOrigin origin;
    // In stream order, so an index into this list is also a stream index.
    QList<MovieTrack> tracks;

    // Decoded audio outputs, in the order added; all read through one demuxer.
    std::vector<std::unique_ptr<Output>> outputs;
    // Pass-through outputs, in the order added, and the samples read for
    // each while another was taken. Samples of the first output's stream
    // decoded before `firstFromDts` are left out: the demuxer was taken back
    // further than that output starts alone, for the others' lead.
    struct Passthrough {
        int stream = -1;
        MediaFormatDescription description;
        // Samples met while another output was being read. Nothing bounds the queue, so reading
        // one output far ahead of the others keeps all their samples from that stretch in memory.
        std::deque<EncodedSample> pending;
    };
    std::vector<Passthrough> passthroughs;
    // Takes effect in startReading only with at least two pass-through outputs, a valid range
    // start and a lead above zero.
    MediaTime passthroughLead = MediaTime::invalid();
    // Counted in the first output's stream time base and in movie time, so a packet must go
    // through toMovieTime before it is compared. AV_NOPTS_VALUE means that nothing is left out.
    std::int64_t firstFromDts = AV_NOPTS_VALUE;
    // The decoded video output: its decoder, the picture held while it may
    // still be the one shown at the range's start, and pictures decoded
    // behind it.
    int videoStream = -1;
    AVCodecContext* videoDecoder = nullptr;
    // At most one picture, the latest one met at or before the range's start. It moves to
    // videoPending once a later picture, the range's end or the track's end proves that it is the
    // one on show at the start.
    std::optional<VideoFrame> videoHeld;
    std::deque<VideoFrame> videoPending;
    // The pixel format pictures are handed in, when one was asked for.
    std::optional<AVPixelFormat> videoFormat;
    SwsContext* videoScaler = nullptr;
    // The decoder was sent its null packet, so no more packets may be read for it; it can still
    // give delayed pictures. videoEnded is a step later: no further picture will be decoded, but
    // videoPending may still hold some.
    bool videoFlushed = false;
    bool videoEnded = false;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Shared by the audio or pass-through outputs, whichever of them hits the end of the file
    // first. The video path tracks its own end with videoFlushed.
    bool demuxerEnded = false;

    // Moves from unknown to reading, then to completed, failed or cancelled. Nothing sets it back
    // to unknown, so a reader is used for one pass; reopen gives a fresh one.
    Status status = Status::unknown;
    std::optional<Error> error;
    // The time range to read; an invalid start reads the whole track.
    MediaTime rangeStart = MediaTime::invalid();
    // Exclusive; invalid means to the end of the track. Only the audio and video paths test it:
    // pass-through samples keep coming until the file ends, and their consumer decides where to
    // stop.
    MediaTime rangeEnd = MediaTime::invalid();

    // The next converted buffer of `o`, whatever its time.
    Expected<std::optional<AudioBuffer>> decodeNext(Output& o);
    // The next decoded picture, whatever its time.
    Expected<std::optional<VideoFrame>> decodeNextPicture();
    // `frame` in the asked pixel format.
    Expected<VideoFrame> convertPicture();

    ~Impl()
    {
        outputs.clear();
        avcodec_free_context(&videoDecoder);
        sws_freeContext(videoScaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avformat_close_input(&format);
    }

    bool hasOutput() const { return !outputs.empty() || !passthroughs.empty() || videoStream >= 0; }
    bool passesThrough(int stream) const
    {
        return std::any_of(passthroughs.begin(), passthroughs.end(),
                           [stream](const Passthrough& p) { return p.stream == stream; });
    }
    // The stream whose time base and key samples steer the seek. At least one output must exist,
    // because the last fallback takes the front of `outputs`; startReading checks hasOutput first.
    int seekStream() const
    {
        if (!passthroughs.empty())
            return passthroughs.front().stream;
        return videoStream >= 0 ? videoStream : outputs.front()->streamIndex;
    }
    Output* outputForStream(int stream)
    {
        for (const auto& o : outputs)
            if (o->streamIndex == stream)
                return o.get();
        return nullptr;
    }

    // Makes a failure final: the status and the error are stored together, so the copy methods can
    // dereference `error` whenever the status is failed.
    Error fail(ErrorCode code, const QString& message)
    {
        status = Status::failed;
        error = readerError(code, message);
        return *error;
    }

    // An output reached its end: the reader completes with the last one.
    void finish(Output& o)
    {
        // From here on decodeNext drops this stream's packets, so the queue cleared below does not
        // fill again while other outputs are still being read. A reader that has failed or was
        // cancelled keeps that status.
        o.finished = true;
        o.pending.clear();
        if (std::all_of(outputs.begin(), outputs.end(), [](const auto& each) { return each->finished; })
            && status == Status::reading)
            status = Status::completed;
    }

    // Makes sure the resampler fits the shape of `source`, building one for the first frame and
    // again when layout, format or rate changes. False means that the old one could not be drained
    // or the new one could not be set up.
    bool prepareResampler(Output& o, const AVFrame* source)
    {
        // The frame's own layout comes first, then the decoder's, and mono if neither names any
        // channels. The local copy may own memory, so each way out of here either releases it or
        // hands it to the output.
        AVChannelLayout layout{};
        if (source->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&layout, &source->ch_layout);
        else if (o.decoder->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&layout, &o.decoder->ch_layout);
        else
            av_channel_layout_default(&layout, 1);
        const bool same = o.resampler && o.resamplerFormat == source->format && o.resamplerRate == source->sample_rate
                          && av_channel_layout_compare(&layout, &o.resamplerLayout) == 0;
        if (same) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        if (o.resampler) {
            // The stream changed shape mid-way: drain what the old one holds.
            if (!drainResampler(o)) {
                // The layout has not been handed to the output yet, so it is released here.
                av_channel_layout_uninit(&layout);
                return false;
            }
        }
        swr_free(&o.resampler);
        av_channel_layout_uninit(&o.resamplerLayout);
        av_channel_layout_uninit(&o.outputLayout);
        // A plain struct copy that hands over whatever the layout owns. `layout` must not be
        // released after this line, or the output would be left with freed memory.
        o.resamplerLayout = layout;
        o.resamplerFormat = source->format;
        o.resamplerRate = source->sample_rate;
        // A channel count of zero or less keeps the source's channels, and a sample rate of zero
        // or less keeps its rate. A 44100 Hz stereo track read with both at 0 therefore comes out
        // as 44100 Hz stereo.
        if (o.settings.channelCount > 0)
            av_channel_layout_default(&o.outputLayout, o.settings.channelCount);
        else
            av_channel_layout_copy(&o.outputLayout, &o.resamplerLayout);
        o.outputRate = o.settings.sampleRate > 0 ? o.settings.sampleRate : o.resamplerRate;
        const AVSampleFormat target =
            o.settings.layout == AudioBuffer::Layout::interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
        if (swr_alloc_set_opts2(&o.resampler, &o.outputLayout, target, o.outputRate, &o.resamplerLayout,
                                static_cast<AVSampleFormat>(o.resamplerFormat), o.resamplerRate, 0, nullptr)
                < 0
            || swr_init(o.resampler) < 0) {
            // Dropping the context that failed to start leaves a null pointer, which the next call
            // takes as a reason to build again rather than as a usable resampler.
            swr_free(&o.resampler);
            return false;
        }
        return true;
    }

    // Converts the decoded frame and queues it, split to the buffer limit.
    Expected<void> convert(Output& o)
    {
        // A frame without samples or without a rate gives no buffer and is no error.
        if (frame->sample_rate <= 0 || frame->nb_samples <= 0)
            return {};
        if (!prepareResampler(o, frame))
            return fail(decoderFailed, QStringLiteral("Could not convert the audio of track %1 to float PCM")
                                           .arg(o.streamIndex));
        // Without rate conversion every buffer keeps its frame's own time (a
        // damaged packet leaves a gap, not a shift); with it, buffers are
        // stamped by position from the first frame.
        const bool sameRate = o.outputRate == frame->sample_rate;
        // Say a 44100 Hz track is read at 48000 Hz and its first frame, stamped 0, yields 1100
        // frames: the next buffer is stamped 1100/48000 s, whatever its own frame says. Read at
        // 44100 Hz, the count restarts with each frame and its own stamp is used.
        if (!o.timeKnown || sameRate) {
            o.timeKnown = true;
            o.producedFrames = 0;
            o.firstTime = MediaTime::invalid();
            const std::int64_t stamp = frame->best_effort_timestamp;
            if (stamp != AV_NOPTS_VALUE) {
                const AVRational base = format->streams[o.streamIndex]->time_base;
                o.firstTime = MediaTime::fromTimeBase(stamp, base.num, base.den).value_or(MediaTime::invalid());
            }
        }
        return emitConverted(o, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    // Whatever the resampler still holds (its filter delay), at the end.
    bool drainResampler(Output& o)
    {
        // No resampler means that no frame was ever converted, so there is no tail and nothing has
        // failed.
        if (!o.resampler)
            return true;
        // Null input asks swr_convert for the samples it still holds back. They are stamped from
        // producedFrames, directly behind the last buffer.
        return static_cast<bool>(emitConverted(o, nullptr, 0));
    }

    // Takes every frame the decoder has ready; at its end, the converter's tail.
    Expected<void> receiveFrames(Output& o)
    {
        // Runs until the decoder asks for more input or ends. Emptying it after each packet leaves
        // it ready to accept the next one.
        for (;;) {
            const int result = avcodec_receive_frame(o.decoder, frame);
            if (result == 0) {
                auto converted = convert(o);
                // Released before the result is checked, so the shared frame is free for reuse on
                // success and on failure.
                av_frame_unref(frame);
                if (!converted)
                    return converted.error();
                continue;
            }
            if (result == AVERROR_EOF) {
                // The guard lets the converter's tail be queued once, even if the decoder is asked
                // again after its end.
                if (!o.decoderEnded) {
                    o.decoderEnded = true;
                    if (!drainResampler(o))
                        return *error;
                }
                return {};
            }
            if (result == AVERROR(EAGAIN))
                return {};
            return fail(decoderFailed, QStringLiteral("Audio decoding failed: %1").arg(ffmpegErrorText(result)));
        }
    }

    // Converts into one block of floats, stamps it, and queues it whole or in parts. With null
    // input it flushes the resampler. Producing nothing counts as success, since a resampler may
    // hold a short input back until more arrives.
    Expected<void> emitConverted(Output& o, const uint8_t** input, int inputFrames)
    {
        const int channels = o.outputLayout.nb_channels;
        // An upper bound that includes samples held from earlier calls; the real count is known
        // only after swr_convert, which is why the block is trimmed below.
        const int capacity = swr_get_out_samples(o.resampler, inputFrames);
        if (capacity <= 0 || channels <= 0)
            return {};
        const bool interleaved = o.settings.layout == AudioBuffer::Layout::interleaved;
        std::vector<float> samples(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels));
        // Interleaved output has one plane with all the channels in it. Planar output has one per
        // channel, each `capacity` floats apart in the same block.
        std::vector<uint8_t*> planes(static_cast<std::size_t>(interleaved ? 1 : channels));
        for (std::size_t c = 0; c < planes.size(); ++c)
            planes[c] = reinterpret_cast<uint8_t*>(samples.data() + c * static_cast<std::size_t>(capacity));
        const int produced = swr_convert(o.resampler, planes.data(), capacity, input, inputFrames);
        if (produced < 0)
            return fail(decoderFailed, QStringLiteral("Audio conversion failed: %1").arg(ffmpegErrorText(produced)));
        if (produced == 0)
            return {};
        if (interleaved) {
            samples.resize(static_cast<std::size_t>(produced) * static_cast<std::size_t>(channels));
        } else if (produced < capacity) {
            // Closes the gaps between the planes. With a capacity of 1100 and 1024 frames
            // produced, channel 1 moves from offset 1100 to 1024. Channel 0 is already in place,
            // and going upwards moves each plane towards the front without overwriting one that
            // has yet to move.
            for (int c = 1; c < channels; ++c)
                std::copy_n(samples.begin() + c * capacity, produced, samples.begin() + c * produced);
            samples.resize(static_cast<std::size_t>(produced) * static_cast<std::size_t>(channels));
        }

        // Taken before producedFrames is advanced, so it is the time of the first frame of this
        // block.
        const MediaTime time = o.firstTime.isValid() ? o.firstTime.advancedBySamples(o.producedFrames, o.outputRate)
                                                     : MediaTime::invalid();
        o.producedFrames += produced;
        AudioBuffer whole =
            AudioBuffer::fromSamples(o.settings.layout, channels, std::move(samples), o.outputRate, time);
        // Without a limit the block goes out as one buffer. With a limit of 512, a block of 1100
        // frames becomes buffers of 512, 512 and 76 frames, stamped 0, 512 and 1024 frames after
        // the block's time.
        const std::int64_t limit = o.settings.maxFramesPerBuffer > 0 ? o.settings.maxFramesPerBuffer : produced;
        if (limit >= produced) {
            o.pending.push_back(std::move(whole));
            return {};
        }
        for (std::int64_t start = 0; start < produced; start += limit) {
            const std::int64_t count = std::min<std::int64_t>(limit, produced - start);
            AudioBuffer part(o.settings.layout, channels, count, o.outputRate,
                             time.isValid() ? time.advancedBySamples(start, o.outputRate) : time);
            for (int c = 0; c < channels; ++c)
                for (std::int64_t f = 0; f < count; ++f)
                    part.setSample(c, f, whole.sample(c, start + f));
            o.pending.push_back(std::move(part));
        }
        return {};
    }
};

MovieReader::MovieReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

MovieReader::~MovieReader()
{
    // Has to come before the call below: members are destroyed after the destructor's body, so
    // without this reset the demuxer and decoders would still hold their memory when the heap is
    // trimmed.
    m_impl.reset();
    // The demuxer's probing, the decoders and their picture pools leave
    // much freed memory (the reads after a take: its waveform, the
    // Library's duration): its pages go back to the system.
    HeapPolicy::releaseFreedMemory();
}

// Opens the file just for this and closes it again on return. A file that cannot be opened, one
// that states no duration and one whose duration is not finite all give nullopt, so the caller
// cannot tell them apart.
std::optional<double> MovieReader::durationSeconds(const QString& path)
{
    auto reader = open(path);
    if (!reader)
        return std::nullopt;
    const MediaTime duration = (*reader)->duration();
    if (!duration.isValid())
        return std::nullopt;
    const double seconds = duration.seconds();
    if (!std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

// Gives a copy of the first video track that has a valid duration. A video track without one is
// passed over, so the result need not be the file's first video track.
std::optional<MovieTrack> MovieReader::pictureTrack(const QString& path)
{
    const Expected<std::unique_ptr<MovieReader>> reader = open(path);
    if (!reader)
        return std::nullopt;
    for (const MovieTrack& track : (*reader)->tracks())
        if (track.kind == MovieTrack::Kind::video && track.duration.isValid())
            return track;
    return std::nullopt;
}

Expected<std::unique_ptr<MovieReader>> MovieReader::open(const QString& path)
{
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    auto format = openMovieInput(path, QString::fromLatin1(kErrorDomain), openFailed);
    if (!format)
        return format.error();
    // The reader's state owns the demuxer from this line on, and closes it however the function
    // ends.
    impl->format = *format;
    impl->origin = MovieTimeOrigin(impl->format);
    impl->tracks = movieTracks(impl->format);
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(impl)));
}

// Gives an independent reader on the same path, with the open demuxer passed along as the model
// for the new one. Outputs, time range and status are not carried over: the new reader must be set
// up and started itself.
Expected<std::unique_ptr<MovieReader>> MovieReader::reopen() const
{
    auto impl = std::make_unique<Impl>();
    impl->path = m_impl->path;
    auto format = openMovieInputAs(impl->path, m_impl->format, QString::fromLatin1(kErrorDomain), openFailed);
    if (!format)
        return format.error();
    impl->format = *format;
    impl->origin = MovieTimeOrigin(impl->format);
    impl->tracks = movieTracks(impl->format);
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(impl)));
}

QString MovieReader::path() const
{
    return m_impl->path;
}

// The reference is good for as long as the reader lives.
const QList<MovieTrack>& MovieReader::tracks() const
{
    return m_impl->tracks;
}

// Positions in the returned list are not track indexes. In a file with video as track 0 and audio
// as track 1, the audio track is item 0 here, yet addAudioOutput wants 1.
QList<MovieTrack> MovieReader::audioTracks() const
{
    QList<MovieTrack> out;
    for (const MovieTrack& track : m_impl->tracks)
        if (track.kind == MovieTrack::Kind::audio)
            out.append(track);
    return out;
}

// The name must match exactly, and the first match in stream order wins when several tracks share
// it.
std::optional<MovieTrack> MovieReader::trackWithHandlerName(const QString& handlerName, MovieTrack::Kind kind) const
{
    for (const MovieTrack& track : m_impl->tracks)
        if (track.kind == kind && track.handlerName == handlerName)
            return track;
    return std::nullopt;
}

// Counted in AV_TIME_BASE units, which are microseconds: a value of 2500000 is 2.5 seconds. It is
// the container's duration as adjusted by the origin, not that of a single track.
MediaTime MovieReader::duration() const
{
    if (!m_impl->format || m_impl->format->duration == AV_NOPTS_VALUE)
        return MediaTime::invalid();
    return MediaTime{m_impl->origin.durationOf(m_impl->format->duration), AV_TIME_BASE};
}

Expected<void> MovieReader::addAudioOutput(int trackIndex)
{
    return addAudioOutput(trackIndex, AudioOutputSettings());
}

// Only records the request; the decoder is opened in startReading, so an unsupported codec shows
// up there. The order of calls gives each output the number that copyNextAudioBuffer takes, and a
// track can have one audio output at most.
Expected<void> MovieReader::addAudioOutput(int trackIndex, const AudioOutputSettings& settings)
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown || !d.passthroughs.empty() || d.videoStream >= 0)
        return readerError(badState, QStringLiteral("The reader has a pass-through or video output or has started"));
    if (trackIndex < 0 || trackIndex >= d.tracks.size())
        return readerError(noSuchTrack, QStringLiteral("No track %1 in %2").arg(trackIndex).arg(d.path));
    if (d.tracks.at(trackIndex).kind != MovieTrack::Kind::audio)
        return readerError(notAudio, QStringLiteral("Track %1 of %2 is not audio").arg(trackIndex).arg(d.path));
    if (d.outputForStream(trackIndex))
        return readerError(badState, QStringLiteral("Track %1 already has an output").arg(trackIndex));
    auto output = std::make_unique<Impl::Output>();
    output->streamIndex = trackIndex;
    output->settings = settings;
    d.outputs.push_back(std::move(output));
    return {};
}

int MovieReader::audioOutputCount() const
{
    return int(m_impl->outputs.size());
}

// An index out of range gives a default description. The display matrix is optional: a stream
// without one passes null on.
MediaFormatDescription MovieReader::formatDescription(int trackIndex) const
{
    const Impl& d = *m_impl;
    if (trackIndex < 0 || trackIndex >= d.tracks.size())
        return {};
    const AVStream* stream = d.format->streams[trackIndex];
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    return MediaFormatDescription::fromCodecParameters(stream->codecpar,
                                                       reinterpret_cast<const std::int32_t*>(matrix));
}

Expected<void> MovieReader::addVideoOutput(int trackIndex)
{
    Impl& d = *m_impl;
    // Pictures are read by decodeNextPicture, which drops packets of other streams, so a video
    // output must be the reader's only one.
    if (d.status != Status::unknown || d.hasOutput())
        return readerError(badState, QStringLiteral("The reader already has an output or has started"));
    if (trackIndex < 0 || trackIndex >= d.tracks.size())
        return readerError(noSuchTrack, QStringLiteral("No track %1 in %2").arg(trackIndex).arg(d.path));
    if (d.tracks.at(trackIndex).kind != MovieTrack::Kind::video)
        return readerError(notVideo, QStringLiteral("Track %1 of %2 is not video").arg(trackIndex).arg(d.path));
    d.videoStream = trackIndex;
    return {};
}

Expected<void> MovieReader::addVideoOutput(int trackIndex, VideoFrame::PixelFormat pixelFormat)
{
    const AVPixelFormat format = avPixelFormat(pixelFormat);
    if (format == AV_PIX_FMT_NONE)
        return readerError(badState, QStringLiteral("Pictures cannot be handed in that pixel format"));
    // The format is stored after the output was accepted, so a refused call does not change what
    // pictures an earlier output hands out.
    if (Expected<void> added = addVideoOutput(trackIndex); !added)
        return added;
    m_impl->videoFormat = format;
    return {};
}

// Unlike audio outputs, the same track may be added more than once; copyNextSample then gives each
// output its own sample for the packet. The description is made here once and goes with each
// sample of this output.
Expected<void> MovieReader::addPassthroughOutput(int trackIndex)
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown || !d.outputs.empty() || d.videoStream >= 0)
        return readerError(badState, QStringLiteral("The reader has another kind of output or has started"));
    if (trackIndex < 0 || trackIndex >= d.tracks.size())
        return readerError(noSuchTrack, QStringLiteral("No track %1 in %2").arg(trackIndex).arg(d.path));
    Impl::Passthrough output;
    output.stream = trackIndex;
    output.description = formatDescription(trackIndex);
    if (output.description.isNull())
        return readerError(readFailed, QStringLiteral("Out of memory"));
    d.passthroughs.push_back(std::move(output));
    return {};
}

Expected<void> MovieReader::setPassthroughLead(MediaTime lead)
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown)
        return readerError(badState, QStringLiteral("The reader has already started"));
    d.passthroughLead = lead;
    return {};
}

namespace {

// The entries of a track's index that a copy of a range reads: from the key
// sample at or before its start (with `groupEarlier` the key sample before
// that too, as a seek may land a group early) to the first sample at or
// after its end. None when the index is empty or ends before the range.
struct IndexSpan {
    AVStream* stream = nullptr;
    int begin = 0;
    // Inclusive: this entry belongs to the span.
    int end = 0;
};

std::optional<IndexSpan> indexSpan(const AVFormatContext* format, int trackIndex, MediaTime from, MediaTime to,
                                   bool groupEarlier)
{
    // Both ends of the range are needed here, so an open-ended range gives no span.
    if (trackIndex < 0 || trackIndex >= int(format->nb_streams) || !from.isValid() || !to.isValid())
        return std::nullopt;
    AVStream* stream = format->streams[trackIndex];
    const int entries = avformat_index_get_entries_count(stream);
    if (entries <= 0)
        return std::nullopt;
    const AVRational base = stream->time_base;
    // The index holds the file's times.
    const MovieTimeOrigin origin(format);
    // Movie time is first brought to the stream's time base and then moved onto the file's times.
    // With a time base of 1/600, a start at 2 s is 1200 before the origin is applied.
    const std::int64_t first = origin.toFile(av_rescale_q(from.value, AVRational{1, from.scale}, base), trackIndex);
    // Rounded up so that the span does not stop short: an end at 1/3 s in a time base of 1/1000
    // becomes 334, where rounding to nearest would give 333.
    const std::int64_t last =
        origin.toFile(av_rescale_q_rnd(to.value, AVRational{1, to.scale}, base, AV_ROUND_UP), trackIndex);
    const AVIndexEntry* final = avformat_index_get_entry(stream, entries - 1);
    // An index that stops before the end of the range would give too small an answer, so it gives
    // none.
    if (!final || final->timestamp < last)
        return std::nullopt;
    // The search gives a negative number when no key sample lies at or before the start; the span
    // then begins with the first entry.
    int begin = std::max(av_index_search_timestamp(stream, first, AVSEEK_FLAG_BACKWARD), 0);
    // Searching from one tick before the key just found lands on the key before it. With keys at
    // 0, 250 and 500 and a start at 600, `begin` is first the entry at 500 and then the one at
    // 250.
    if (const AVIndexEntry* key = avformat_index_get_entry(stream, begin); groupEarlier && key && begin > 0)
        begin = std::max(av_index_search_timestamp(stream, key->timestamp - 1, AVSEEK_FLAG_BACKWARD), 0);
    // Without the backward flag this finds the first entry at or after the end, and
    // AVSEEK_FLAG_ANY lets it be something other than a key sample. If the search finds none, the
    // last entry closes the span.
    int end = av_index_search_timestamp(stream, last, AVSEEK_FLAG_ANY);
    if (end < 0)
        end = entries - 1;
    return IndexSpan{stream, begin, end};
}

}  // namespace

// An estimate that leans high, not an exact count: it takes in one group more than the start needs
// and adds 16. A span from entry 10 to entry 40 gives 31 + 16 = 47.
std::optional<std::int64_t> MovieReader::indexedSampleCount(int trackIndex, MediaTime from, MediaTime to) const
{
    const auto span = indexSpan(m_impl->format, trackIndex, from, to, true);
    if (!span)
        return std::nullopt;
    return std::int64_t(std::max(span->end - span->begin + 1, 0)) + 16;
}

// Adds up the sizes the index lists, without reading any samples. The span starts at the nearest
// key sample, so it can cover fewer entries than indexedSampleCount does for the same range.
std::optional<std::int64_t> MovieReader::indexedSampleBytes(int trackIndex, MediaTime from, MediaTime to) const
{
    const auto span = indexSpan(m_impl->format, trackIndex, from, to, false);
    if (!span)
        return std::nullopt;
    std::int64_t bytes = 0;
    for (int i = span->begin; i <= span->end; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(span->stream, i))
            bytes += entry->size;
    return bytes;
}

Expected<std::optional<EncodedSample>> MovieReader::copyNextSample()
{
    return copyNextSample(0);
}

// Reads packets until the asked output has a sample, queueing those of the other outputs on the
// way. An empty value means the end of the file or a cancelled reader. Samples start where the
// seek landed, which can be before the range's start.
Expected<std::optional<EncodedSample>> MovieReader::copyNextSample(int output)
{
    Impl& d = *m_impl;
    if (d.status == Status::cancelled)
        return std::optional<EncodedSample>();
    if (d.status == Status::failed)
        return *d.error;
    // Completed is accepted as well: the status changes as soon as the demuxer ends, while samples
    // read before that may still wait in the queues.
    if ((d.status != Status::reading && d.status != Status::completed) || output < 0
        || output >= int(d.passthroughs.size()))
        return readerError(badState, QStringLiteral("The reader is not reading pass-through output %1").arg(output));
    std::deque<EncodedSample>& wanted = d.passthroughs[std::size_t(output)].pending;
    for (;;) {
        // Looked at before demuxerEnded, so queued samples are delivered before the end is
        // reported.
        if (!wanted.empty()) {
            EncodedSample next = std::move(wanted.front());
            wanted.pop_front();
            return std::optional<EncodedSample>(std::move(next));
        }
        if (d.demuxerEnded)
            return std::optional<EncodedSample>();
        const int result = av_read_frame(d.format, d.packet);
        if (result == AVERROR_EOF) {
            d.demuxerEnded = true;
            d.status = Status::completed;
            continue;
        }
        if (result < 0)
            return d.fail(readFailed, QStringLiteral("Reading %1 failed: %2").arg(d.path, ffmpegErrorText(result)));
        // Must come before the comparison with firstFromDts, which is in movie time.
        d.origin.toMovieTime(d.packet);
        const int stream = d.packet->stream_index;
        const bool early = stream == d.passthroughs.front().stream && d.firstFromDts != AV_NOPTS_VALUE
                           && d.packet->dts != AV_NOPTS_VALUE && d.packet->dts < d.firstFromDts;
        const AVRational base = d.format->streams[stream]->time_base;
        // The last output of the stream takes the packet over; any before it
        // take references to it.
        Impl::Passthrough* last = nullptr;
        // With two outputs on one stream, the first gets a reference and the second takes the
        // packet. The owner has to be found first, because a packet that was taken over has
        // nothing left for a later output. An early packet has no owner, and goes to no output.
        for (Impl::Passthrough& each : d.passthroughs)
            if (each.stream == stream && !early)
                last = &each;
        for (Impl::Passthrough& each : d.passthroughs) {
            if (each.stream != stream || early)
                continue;
            EncodedSample sample = &each == last
                                       ? EncodedSample::takingAVPacket(d.packet, base.num, base.den, each.description)
                                       : EncodedSample::fromAVPacket(d.packet, base.num, base.den, each.description);
            if (sample.isNull()) {
                av_packet_unref(d.packet);
                return d.fail(readFailed, QStringLiteral("Out of memory"));
            }
            each.pending.push_back(std::move(sample));
        }
        // Also releases packets that no output wanted, before the next read reuses the struct.
        av_packet_unref(d.packet);
    }
}

// Can be set only before the start. A duration that is invalid, zero or negative leaves the end
// open. A start of 0 is a real range too: no seek is made for it, but audio and video are still
// tested against its end.
Expected<void> MovieReader::setTimeRange(MediaTime start, MediaTime duration)
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown)
        return readerError(badState, QStringLiteral("The reader has already started"));
    if (!start.isValid())
        return readerError(badState, QStringLiteral("The time range has no start"));
    d.rangeStart = start;
    d.rangeEnd = MediaTime::invalid();
    if (duration.isValid() && duration.value > 0) {
        // Both values are brought to the finer scale before they are added. A start of 600/600 (1
        // s) and a duration of 96000/48000 (2 s) give 48000 + 96000 = 144000 at scale 48000, which
        // is 3 s.
        const std::int32_t scale = std::max(start.scale, duration.scale);
        d.rangeEnd = MediaTime{start.convertedTo(scale).value + duration.convertedTo(scale).value, scale};
    }
    return {};
}

// Chooses the streams, seeks, and opens the decoders, in that order. The status becomes reading as
// the last step; a failure on the way marks the reader failed, so it cannot be started a second
// time.
Expected<void> MovieReader::startReading()
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown || !d.hasOutput())
        return readerError(badState, QStringLiteral("The reader has no output or has already started"));
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        const bool read = d.passesThrough(static_cast<int>(i)) || static_cast<int>(i) == d.videoStream
                          || d.outputForStream(static_cast<int>(i));
        // Streams nobody reads are dropped inside the demuxer, so their packets do not come back
        // from av_read_frame.
        d.format->streams[i]->discard = read ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    // A QuickTime or MPEG-4 file's samples are whole frames, each with its
    // times in the file's index: copied as stored they are not parsed again
    // (their missing lengths still come from the frame rate). A reader that
    // read the stream information keeps the parsers it opened.
    if (!d.passthroughs.empty() && std::strncmp(d.format->iformat->name, "mov,", 4) == 0)
        d.format->flags |= AVFMT_FLAG_NOPARSE;
    if (d.rangeStart.isValid() && d.rangeStart.value > 0) {
        // Seek to the packet at or before the start (the demuxer takes the
        // other streams to the same time); what decodes ahead of it is
        // skipped by time below.
        const int stream = d.seekStream();
        const AVRational base = d.format->streams[stream]->time_base;
        const std::int64_t target = av_rescale_q(d.rangeStart.value, AVRational{1, d.rangeStart.scale}, base);
        av_seek_frame(d.format, stream, d.origin.toFile(target, stream), AVSEEK_FLAG_BACKWARD);
    }
    d.packet = av_packet_alloc();
    if (!d.packet)
        return d.fail(readFailed, QStringLiteral("Out of memory"));
    if (d.passthroughs.size() > 1 && d.rangeStart.isValid() && d.passthroughLead.isValid()
        && d.passthroughLead.value > 0) {
        // Where the first output starts alone: when the others would start
        // less than the lead before the range, the demuxer is taken back
        // the lead and the first output's samples before that are left out.
        const int stream = d.seekStream();
        // The probe reads up to the first packet of the first output's stream to learn where the
        // seek really landed. Its packets are thrown away, so both branches below have to seek
        // again before the real reading starts.
        std::optional<std::int64_t> firstDts;
        for (;;) {
            const int result = av_read_frame(d.format, d.packet);
            if (result < 0)
                break;
            d.origin.toMovieTime(d.packet);
            const bool first = d.packet->stream_index == stream;
            // Falls back to the presentation time when the packet has no decoding time; if both
            // are missing, the value is rejected below.
            if (first)
                firstDts = d.packet->dts != AV_NOPTS_VALUE ? d.packet->dts : d.packet->pts;
            av_packet_unref(d.packet);
            if (first)
                break;
        }
        const AVRational base = d.format->streams[stream]->time_base;
        const std::int64_t target = av_rescale_q(d.rangeStart.value, AVRational{1, d.rangeStart.scale}, base);
        // Kept at 0 or above, since a lead longer than the range's start would point before the
        // movie.
        const std::int64_t back = std::max<std::int64_t>(
            target - av_rescale_q(d.passthroughLead.value, AVRational{1, d.passthroughLead.scale}, base), 0);
        // Take milliseconds, a range start of 10000 and a lead of 500, so `back` is 9500. If the
        // first output starts at 9800, the demuxer goes back to 9500 or earlier, and that output's
        // samples below 9800 are left out. If it starts at 9000, the others already have their
        // lead, and the plain seek is repeated.
        if (firstDts && *firstDts != AV_NOPTS_VALUE && *firstDts > back) {
            d.firstFromDts = *firstDts;
            av_seek_frame(d.format, stream, d.origin.toFile(back, stream), AVSEEK_FLAG_BACKWARD);
        } else {
            av_seek_frame(d.format, stream, d.origin.toFile(std::max<std::int64_t>(target, 0), stream),
                          AVSEEK_FLAG_BACKWARD);
        }
    }
    // Samples are copied as stored, so neither decoders nor a frame are needed.
    if (!d.passthroughs.empty()) {
        d.status = Status::reading;
        return {};
    }
    if (d.videoStream >= 0) {
        // Threads of the decoder's own choosing: a picture costs far more than a buffer of sound.
        auto decoder = openStreamDecoder(d.format->streams[d.videoStream], QString::fromLatin1(kErrorDomain),
                                         decoderFailed, 0);
        if (!decoder)
            return d.fail(decoderFailed, decoder.error().message);
        d.videoDecoder = *decoder;
    }
    for (const auto& output : d.outputs) {
        auto decoder = openStreamDecoder(d.format->streams[output->streamIndex], QString::fromLatin1(kErrorDomain),
                                         decoderFailed);
        if (!decoder)
            return d.fail(decoderFailed, decoder.error().message);
        output->decoder = *decoder;
    }
    d.frame = av_frame_alloc();
    if (!d.frame)
        return d.fail(decoderFailed, QStringLiteral("Out of memory"));
    d.status = Status::reading;
    return {};
}

Expected<std::optional<AudioBuffer>> MovieReader::copyNextAudioBuffer()
{
    return copyNextAudioBuffer(0);
}

// Gives the next buffer that touches the range. Buffers are not cut to it: with a start of 1.0 s,
// one running from 0.99 s to 1.01 s is returned whole, and the caller trims by its presentation
// time if it must.
Expected<std::optional<AudioBuffer>> MovieReader::copyNextAudioBuffer(int output)
{
    Impl& d = *m_impl;
    if (d.status == Status::completed || d.status == Status::cancelled)
        return std::optional<AudioBuffer>();
    if (d.status == Status::failed)
        return *d.error;
    if (d.status != Status::reading || output < 0 || output >= int(d.outputs.size()))
        return readerError(badState, QStringLiteral("The reader is not reading audio output %1").arg(output));
    Impl::Output& o = *d.outputs[std::size_t(output)];
    // This output has ended while others are still going; once the last one ends, the status check
    // above answers instead.
    if (o.finished)
        return std::optional<AudioBuffer>();
    for (;;) {
        auto next = d.decodeNext(o);
        // An empty result means the decoder and converter have nothing left, which must be
        // recorded so the reader can complete.
        if (next && !*next)
            d.finish(o);
        if (!next || !*next || !d.rangeStart.isValid())
            return next;
        const MediaTime time = (*next)->presentationTime();
        // A buffer without a time cannot be placed in the range, so it is handed out rather than
        // lost.
        if (!time.isValid())
            return next;
        // The end is exclusive and tested against the buffer's start: a buffer that begins before
        // the end and runs past it has already been returned whole.
        if (d.rangeEnd.isValid() && time >= d.rangeEnd) {
            d.finish(o);
            return std::optional<AudioBuffer>();
        }
        const MediaTime end =
            time.advancedBySamples((*next)->frameCount(), static_cast<std::int32_t>((*next)->sampleRate()));
        // A buffer that ends exactly at the start holds nothing of the range and is skipped, as
        // are those before it; the loop then decodes on.
        if (!end.isValid() || end > d.rangeStart)
            return next;
    }
}

Expected<std::optional<AudioBuffer>> MovieReader::Impl::decodeNext(Output& o)
{
    Impl& d = *this;
    while (o.pending.empty()) {
        if (o.decoderEnded)
            return std::optional<AudioBuffer>();
        // The demuxer may have ended while another output was read, so each output sends its own
        // null packet the first time it finds its queue empty after that.
        if (d.demuxerEnded) {
            // After the null packet the decoder must either give frames or report its end. Doing
            // neither would make this loop run forever, so it is an error.
            if (o.flushed)
                return d.fail(decoderFailed, QStringLiteral("The audio decoder stalled at the end of the track"));
            avcodec_send_packet(o.decoder, nullptr);
            o.flushed = true;
            if (auto received = d.receiveFrames(o); !received)
                return received.error();
            continue;
        }
        int result = av_read_frame(d.format, d.packet);
        if (result == AVERROR_EOF) {
            d.demuxerEnded = true;
            continue;
        }
        if (result < 0)
            return d.fail(readFailed, QStringLiteral("Reading %1 failed: %2").arg(d.path, ffmpegErrorText(result)));
        d.origin.toMovieTime(d.packet);
        // A packet of another output is decoded at once into that output's
        // queue, so every stream keeps its own place in the one demuxer.
        Output* target = d.outputForStream(d.packet->stream_index);
        // Packets of streams without an output, and of outputs that already finished, are dropped
        // below.
        if (target && !target->finished) {
            result = avcodec_send_packet(target->decoder, d.packet);
            // A damaged packet costs its own samples, not the rest of the track.
            if (result < 0 && result != AVERROR_INVALIDDATA && result != AVERROR(EAGAIN)) {
                av_packet_unref(d.packet);
                return d.fail(decoderFailed,
                              QStringLiteral("Audio decoding failed: %1").arg(ffmpegErrorText(result)));
            }
            av_packet_unref(d.packet);
            if (auto received = d.receiveFrames(*target); !received)
                return received.error();
            continue;
        }
        av_packet_unref(d.packet);
    }
    AudioBuffer next = std::move(o.pending.front());
    o.pending.pop_front();
    return std::optional<AudioBuffer>(std::move(next));
}

// Gives first the picture on show at the range's start, then those after it up to the end. With a
// start of 1.01 s and pictures at 0.96, 1.00 and 1.04 s, 0.96 is held and then replaced by 1.00;
// when 1.04 arrives, 1.00 and 1.04 are queued in that order.
Expected<std::optional<VideoFrame>> MovieReader::copyNextVideoFrame()
{
    Impl& d = *m_impl;
    if (d.status == Status::completed || d.status == Status::cancelled)
        return std::optional<VideoFrame>();
    if (d.status == Status::failed)
        return *d.error;
    if (d.status != Status::reading || d.videoStream < 0)
        return readerError(badState, QStringLiteral("The reader is not reading a video output"));
    const auto end = [&d]() -> Expected<std::optional<VideoFrame>> {
        d.videoPending.clear();
        d.status = Status::completed;
        return std::optional<VideoFrame>();
    };
    for (;;) {
        // Checked before videoEnded, because the held picture is often queued in the same step
        // that sets it.
        if (!d.videoPending.empty()) {
            VideoFrame next = std::move(d.videoPending.front());
            d.videoPending.pop_front();
            return std::optional<VideoFrame>(std::move(next));
        }
        if (d.videoEnded)
            return end();
        auto next = d.decodeNextPicture();
        if (!next)
            return next.error();
        if (!*next) {
            // The track ended with no picture after the start: the last one is shown there.
            d.videoEnded = true;
            if (d.videoHeld)
                d.videoPending.push_back(*std::exchange(d.videoHeld, std::nullopt));
            continue;
        }
        const MediaTime time = (*next)->presentationTime();
        // Without a range, or for a picture without a time, there is nothing to compare, so it
        // goes straight out.
        if (!d.rangeStart.isValid() || !time.isValid())
            return next;
        // A range that falls between two pictures still gives one: the held picture is queued here
        // although no picture starts inside the range.
        if (d.rangeEnd.isValid() && time >= d.rangeEnd) {
            d.videoEnded = true;
            if (d.videoHeld)
                d.videoPending.push_back(*std::exchange(d.videoHeld, std::nullopt));
            continue;
        }
        // A picture exactly at the start is held as well and replaces any earlier one, as it is
        // the one shown from that moment.
        if (time <= d.rangeStart) {
            d.videoHeld = std::move(**next);
            continue;
        }
        // The exchange empties videoHeld, so the held picture goes out once, ahead of the one that
        // followed it.
        if (d.videoHeld)
            d.videoPending.push_back(*std::exchange(d.videoHeld, std::nullopt));
        d.videoPending.push_back(std::move(**next));
    }
}

// Converts the format but not the size. `videoFormat` must be set, and `frame` stays filled: the
// caller releases it after success and failure alike.
Expected<VideoFrame> MovieReader::Impl::convertPicture()
{
    // Gives the old context back when size and formats are unchanged, and otherwise frees it and
    // makes a new one. The result therefore has to replace the old pointer, even when it is null.
    videoScaler = sws_getCachedContext(videoScaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                       frame->width, frame->height, *videoFormat, SWS_BICUBIC, nullptr, nullptr,
                                       nullptr);
    AVFrame* converted = av_frame_alloc();
    const auto release = [&converted] { av_frame_free(&converted); };
    if (!videoScaler || !converted) {
        release();
        return fail(decoderFailed, QStringLiteral("Cannot convert pictures of format %1").arg(frame->format));
    }
    // The source's own matrix on both sides (SD material is BT.601): YUV
    // values are kept as they are, only brought to limited range, and a BGRA
    // picture is decoded with the matrix it was made with.
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    // Any other colour space, an unspecified one included, is treated as BT.709.
    const bool standardDefinition = frame->colorspace == AVCOL_SPC_BT470BG || frame->colorspace == AVCOL_SPC_SMPTE170M;
    const int* coefficients = sws_getCoefficients(standardDefinition ? SWS_CS_ITU601 : SWS_CS_ITU709);
    // The source range follows the picture and the target is limited range. The last three values
    // leave the picture alone: brightness 0, and contrast and saturation at 1.0, written as 1 <<
    // 16 in 16.16 fixed point.
    sws_setColorspaceDetails(videoScaler, coefficients, fullRange ? 1 : 0, coefficients, 0, 0, 1 << 16, 1 << 16);
    converted->format = *videoFormat;
    converted->width = frame->width;
    converted->height = frame->height;
    // av_frame_get_buffer needs the format and size set above. sws_scale returns the number of
    // rows written, so anything but the full height counts as a failure.
    if (av_frame_get_buffer(converted, 0) < 0 || av_frame_copy_props(converted, frame) < 0
        || sws_scale(videoScaler, frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize)
               != frame->height) {
        release();
        return fail(decoderFailed, QStringLiteral("Cannot convert pictures of format %1").arg(frame->format));
    }
    // The source's matrix came with its properties; only the range changed.
    converted->color_range = AVCOL_RANGE_MPEG;
    VideoFrame picture = VideoFrame::fromAVFrame(converted);
    release();
    return picture;
}

// Asks the decoder first and reads a packet only when it wants one, so pictures it already holds
// come out before more of the file is read. An empty value is the end of the track.
Expected<std::optional<VideoFrame>> MovieReader::Impl::decodeNextPicture()
{
    const AVRational base = format->streams[videoStream]->time_base;
    for (;;) {
        int result = avcodec_receive_frame(videoDecoder, frame);
        if (result == 0) {
            // Read before the conversion, because av_frame_unref clears the frame's times.
            std::int64_t stamp = frame->best_effort_timestamp;
            if (stamp == AV_NOPTS_VALUE)
                stamp = frame->pts;
            VideoFrame picture;
            // A picture already in the asked format skips the scaler.
            if (videoFormat && frame->format != *videoFormat) {
                Expected<VideoFrame> converted = convertPicture();
                av_frame_unref(frame);
                if (!converted)
                    return converted.error();
                picture = std::move(*converted);
            } else {
                picture = VideoFrame::fromAVFrame(frame);
                av_frame_unref(frame);
            }
            if (picture.isNull())
                return fail(decoderFailed, QStringLiteral("Out of memory"));
            if (stamp != AV_NOPTS_VALUE)
                picture.setPresentationTime(
                    MediaTime::fromTimeBase(stamp, base.num, base.den).value_or(MediaTime::invalid()));
            return std::optional<VideoFrame>(std::move(picture));
        }
        if (result == AVERROR_EOF)
            return std::optional<VideoFrame>();
        if (result != AVERROR(EAGAIN))
            return fail(decoderFailed, QStringLiteral("Video decoding failed: %1").arg(ffmpegErrorText(result)));
        // A decoder that asks for input after its null packet has nothing more to give; this is
        // taken as the end.
        if (videoFlushed)
            return std::optional<VideoFrame>();
        result = av_read_frame(format, packet);
        if (result == AVERROR_EOF) {
            // Decoders that reorder pictures hold some back, and the null packet makes them give
            // those up. The loop goes on receiving until they are out.
            avcodec_send_packet(videoDecoder, nullptr);
            videoFlushed = true;
            continue;
        }
        if (result < 0)
            return fail(readFailed, QStringLiteral("Reading %1 failed: %2").arg(path, ffmpegErrorText(result)));
        origin.toMovieTime(packet);
        if (packet->stream_index == videoStream) {
            result = avcodec_send_packet(videoDecoder, packet);
            if (result < 0 && result != AVERROR_INVALIDDATA && result != AVERROR(EAGAIN)) {
                av_packet_unref(packet);
                return fail(decoderFailed, QStringLiteral("Video decoding failed: %1").arg(ffmpegErrorText(result)));
            }
        }
        av_packet_unref(packet);
    }
}

// After this the copy methods give an empty value, not an error. It also works before the start,
// and such a reader can no longer be started. A reader that has completed or failed keeps its
// status, but its decoded buffers and pictures are dropped all the same.
void MovieReader::cancelReading()
{
    if (m_impl->status == Status::reading || m_impl->status == Status::unknown)
        m_impl->status = Status::cancelled;
    for (const auto& output : m_impl->outputs)
        output->pending.clear();
    m_impl->videoPending.clear();
    m_impl->videoHeld.reset();
}

MovieReader::Status MovieReader::status() const
{
    return m_impl->status;
}

// Holds what ended the reading. Errors from refused calls, such as adding an output too late, are
// returned to their caller and not kept here.
std::optional<Error> MovieReader::error() const
{
    return m_impl->error;
}

}  // namespace corvallet
