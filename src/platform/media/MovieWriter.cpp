#include "platform/media/MovieWriter.h"

#include "platform/media/MovieCreationDate.h"

#include "foundation/RealtimeThreadPriority.h"
#include "foundation/AtomicFile.h"
#include "foundation/LeftBehindWork.h"
#include "platform/media/FFmpegErrorText.h"
#include "platform/media/VideoFramePixelFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvallet {

namespace {

Error writerError(MovieWriter::ErrorCode code, const QString& message)
{
    return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), code, message);
}

// The frame threads x265 gives itself on a machine of `machine` processors
// (as its own sizing of the pool counts them).
int x265FrameThreads(long machine, int height)
{
    return machine >= 32 ? (height > 2000 ? 6 : 5) : machine >= 16 ? 4 : machine >= 8 ? 3 : machine >= 4 ? 2 : 1;
}

// x265 starts a worker for every processor of the machine, whatever the
// caller may run on: an offline encoder given fewer gets a pool of as many
// workers as it was given. Its frames in flight are still counted from the
// machine, as x265 counts them when it sizes the pool itself (with rows
// encoded in parallel, the preset's way), so the pictures do not depend on
// the processors the export was given. Nothing when it was given all of
// them, or the picture is too small for parallel rows.
QByteArray x265PoolParameters(int width, int height)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || width <= 128 || height <= 64)
        return {};
    const int given = CPU_COUNT(&allowed);
    const long machine = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (given < 1 || machine <= given)
        return {};
    return ":pools=" + QByteArray::number(given)
           + ":frame-threads=" + QByteArray::number(x265FrameThreads(machine, height));
}

// What an open picture encoder keeps in memory: the pictures it works on
// and refers to, its look-ahead, its threads' buffers and the scaler in
// front of it. Estimated from one picture in the encoder's format (F) and
// its width (W), with the threads the encoder gives itself. The figures
// were measured: several writers held up on a folder that takes no writes,
// each with its picture queue full and its encoder waiting for the backlog,
// the process's resident memory (after malloc_trim) over each one, less its
// queued pictures and packets and the sound track's encoder; FFmpeg 5.1,
// x264 0.164, x265 3.5, preset veryfast, 320x240 up to 3840x2160, 1 to 22
// threads. The fits keep within about 10 % from 1280x720 up and come out
// higher for smaller pictures:
//   x264, live (one picture at a time, in slices): 9.1 F + 9.4 KiB W, and
//     min(2.25 MiB, 2.4 F) for each thread past the first (1080p on 14
//     threads: 77 MiB);
//   x264 offline (frame threads, look-ahead): 22 F + 12.4 KiB W + 7.2 F for
//     each thread (1080p on 22 threads: 570 MiB);
//   x265 live: 31.6 MiB + 21.8 F + 8.9 F for each frame thread (1080p with
//     one: 127 MiB); offline: 42.3 MiB + 57.1 F + 8.9 F a frame thread;
//   ProRes: 1.55 F (1080p: 13 MiB).
// `processors`: those the encoder's threads were started on.
std::size_t videoEncoderMemory(const MovieWriter::VideoSettings& settings, AVPixelFormat format, bool sliced,
                               int processors)
{
    constexpr double mib = 1024.0 * 1024.0;
    const double frame = double(std::max(0, av_image_get_buffer_size(format, settings.width, settings.height, 1)));
    const double width = settings.width;
    const int rows = (settings.height + 15) / 16;
    const int given = std::max(1, processors);
    double bytes = 0;
    switch (settings.codec) {
    case MovieWriter::VideoSettings::Codec::proResLT:
        bytes = 1.55 * frame;
        break;
    case MovieWriter::VideoSettings::Codec::h264: {
        // x264's own choice: sliced, as many threads as processors, a slice
        // of four rows of macroblocks at the least; else one and a half a
        // processor, two rows a thread.
        int threads = settings.encoderThreads > 0 ? settings.encoderThreads
            : sliced                              ? given
                                                  : std::min(given * 3 / 2, std::max(1, rows / 2));
        if (sliced && threads > 1)
            threads = std::min(threads, std::max(1, rows / 4));
        threads = std::clamp(threads, 1, 128);
        bytes = sliced ? 9.1 * frame + 9.4 * 1024 * width + std::min(2.25 * mib, 2.4 * frame) * (threads - 1)
                       : 22 * frame + 12.4 * 1024 * width + 7.2 * frame * threads;
        break;
    }
    case MovieWriter::VideoSettings::Codec::hevc: {
        const int frameThreads = settings.encoderThreads > 0 ? settings.encoderThreads
            : sliced                                         ? 1
                                                             : x265FrameThreads(::sysconf(_SC_NPROCESSORS_ONLN),
                                                                                settings.height);
        bytes = sliced ? 31.6 * mib + 21.8 * frame + 8.9 * frame * frameThreads
                       : 42.3 * mib + 57.1 * frame + 8.9 * frame * frameThreads;
        break;
    }
    }
    return std::size_t(bytes);
}

// A sound input's encoder, converter and queue of encoder frames, measured
// as the pictures' were (eight inputs a writer): AAC 1.3 MiB, Apple
// Lossless 0.4 MiB, linear PCM 0.25 MiB.
std::size_t audioEncoderMemory(MovieWriter::AudioSettings::Format format)
{
    switch (format) {
    case MovieWriter::AudioSettings::Format::aac:
        return std::size_t(1.3 * 1024 * 1024);
    case MovieWriter::AudioSettings::Format::appleLossless:
        return std::size_t(0.4 * 1024 * 1024);
    case MovieWriter::AudioSettings::Format::linearPCM16:
        break;
    }
    return std::size_t(0.25 * 1024 * 1024);
}

const char* muxerName(MovieFileType type)
{
    switch (type) {
    case MovieFileType::quickTimeMovie:
        return "mov";
    case MovieFileType::mpeg4:
        return "mp4";
    case MovieFileType::appleM4V:
        return "ipod";
    }
    return "mov";
}

void nameTrack(AVStream* stream, const QString& name)
{
    if (name.isEmpty())
        return;
    const QByteArray utf8 = name.toUtf8();
    av_dict_set(&stream->metadata, "title", utf8.constData(), 0);
    av_dict_set(&stream->metadata, "handler_name", utf8.constData(), 0);
}

// The big-endian fields of a movie's header.
std::uint64_t readBoxField(const QByteArray& bytes, std::uint64_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[qsizetype(at) + i]);
    return value;
}

void writeBoxField(QByteArray& bytes, std::uint64_t at, int width, std::uint64_t value)
{
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[qsizetype(at) + i] = char(value & 0xff);
}

// Ends the presentation of the tracks in `ends` (track number, the end in
// the movie's time scale as counted from the movie's start) in the finished
// movie at `path`: the last edit of each is shortened to end there, its
// track header's length and the movie header's with it. The header keeps its
// size, so it is changed where it lies. A track without samples has no box
// and nothing to end.
Expected<void> endTrackPresentations(const QString& path, const std::vector<std::pair<std::uint32_t, double>>& ends)
{
    const auto failed = [&](const QString& what) {
        return writerError(MovieWriter::writeFailed, QStringLiteral("Could not end the tracks of %1: %2").arg(path, what));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return failed(file.errorString());
    const auto moovBox = findMovieBox("moov", file, 0, std::uint64_t(std::max<qint64>(file.size(), 0)));
    // A header of a few hundred thousand samples takes a few megabytes.
    if (!moovBox || moovBox->end - moovBox->payloadStart > 512u * 1024 * 1024)
        return failed(QStringLiteral("no movie header"));
    if (!file.seek(qint64(moovBox->payloadStart)))
        return failed(file.errorString());
    QByteArray moov = file.read(qint64(moovBox->end - moovBox->payloadStart));
    if (std::uint64_t(moov.size()) != moovBox->end - moovBox->payloadStart)
        return failed(QStringLiteral("its header could not be read"));
    // The boxes inside are found in the copy; what changes is written back
    // over the header's contents.
    QByteArray walked = moov;
    QBuffer header(&walked);
    header.open(QIODevice::ReadOnly);
    const std::uint64_t size = std::uint64_t(moov.size());
    const auto mvhd = findMovieBox("mvhd", header, 0, size);
    if (!mvhd || mvhd->end - mvhd->payloadStart < 4)
        return failed(QStringLiteral("no movie header"));
    // Version 1 counts times in 64 bits: the time scale after two dates.
    const int mvhdWide = moov[qsizetype(mvhd->payloadStart)] == 1 ? 8 : 4;
    const std::uint64_t scaleAt = mvhd->payloadStart + 4 + 2 * std::uint64_t(mvhdWide);
    if (scaleAt + 4 + std::uint64_t(mvhdWide) > mvhd->end)
        return failed(QStringLiteral("its movie header is cut short"));
    const std::uint64_t movieScale = readBoxField(moov, scaleAt, 4);
    if (movieScale == 0)
        return failed(QStringLiteral("the movie has no time scale"));
    std::uint64_t longest = 0;
    for (auto trak = findMovieBox("trak", header, 0, size); trak; trak = findMovieBox("trak", header, trak->end, size)) {
        const auto tkhd = findMovieBox("tkhd", header, trak->payloadStart, trak->end);
        if (!tkhd || tkhd->end - tkhd->payloadStart < 4)
            return failed(QStringLiteral("a track has no header"));
        const int tkhdWide = moov[qsizetype(tkhd->payloadStart)] == 1 ? 8 : 4;
        const std::uint64_t idAt = tkhd->payloadStart + 4 + 2 * std::uint64_t(tkhdWide);
        const std::uint64_t lengthAt = idAt + 8;
        if (lengthAt + std::uint64_t(tkhdWide) > tkhd->end)
            return failed(QStringLiteral("a track's header is cut short"));
        const auto id = std::uint32_t(readBoxField(moov, idAt, 4));
        std::uint64_t length = readBoxField(moov, lengthAt, tkhdWide);
        const auto asked = std::find_if(ends.begin(), ends.end(), [id](const auto& end) { return end.first == id; });
        if (asked != ends.end()) {
            const auto edts = findMovieBox("edts", header, trak->payloadStart, trak->end);
            const auto elst = edts ? findMovieBox("elst", header, edts->payloadStart, edts->end) : std::nullopt;
            if (!elst || elst->end - elst->payloadStart < 8)
                return failed(QStringLiteral("a track has no edit list"));
            const int elstWide = moov[qsizetype(elst->payloadStart)] == 1 ? 8 : 4;
            const std::uint64_t entrySize = 2 * std::uint64_t(elstWide) + 4;
            const std::uint64_t count = readBoxField(moov, elst->payloadStart + 4, 4);
            if (count == 0 || elst->payloadStart + 8 + count * entrySize > elst->end)
                return failed(QStringLiteral("a track's edit list is cut short"));
            std::uint64_t before = 0;
            for (std::uint64_t i = 0; i + 1 < count; ++i)
                before += readBoxField(moov, elst->payloadStart + 8 + i * entrySize, elstWide);
            const std::uint64_t lastAt = elst->payloadStart + 8 + (count - 1) * entrySize;
            const std::uint64_t last = readBoxField(moov, lastAt, elstWide);
            const auto wanted = std::uint64_t(std::max<std::int64_t>(
                0, std::llround(asked->second * double(movieScale)) - std::int64_t(before)));
            if (wanted > 0 && wanted < last) {
                writeBoxField(moov, lastAt, elstWide, wanted);
                length = std::min(length, before + wanted);
                writeBoxField(moov, lengthAt, tkhdWide, length);
            }
        }
        longest = std::max(longest, length);
    }
    const std::uint64_t movieLengthAt = scaleAt + 4;
    if (longest > 0 && longest < readBoxField(moov, movieLengthAt, mvhdWide))
        writeBoxField(moov, movieLengthAt, mvhdWide, longest);
    if (!file.seek(qint64(moovBox->payloadStart)) || file.write(moov) != moov.size() || !file.flush())
        return failed(file.errorString());
    return {};
}

// The movie time scale of a movie written whole, its tracks' own time
// scales chosen (the muxer's output set up): the least multiple of them all
// that the header's 32-bit field holds, so each track's start (its edit
// list's empty edit, counted in the movie's scale) is exact, a sound track
// starting a fraction of a picture after the first picture too. FFmpeg's
// own, a thousandth of a second, would round it to the millisecond. A track
// whose scale would take the multiple past the field only adds none.
std::int64_t exactMovieTimeScale(const AVFormatContext* format)
{
    std::int64_t scale = 1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const std::int64_t track = format->streams[i]->time_base.den;
        if (track <= 0 || format->streams[i]->time_base.num != 1)
            continue;
        const std::int64_t multiple = std::lcm(scale, track);
        if (multiple <= std::numeric_limits<std::int32_t>::max())
            scale = multiple;
    }
    return scale;
}

}  // namespace

struct MovieWriter::Impl {
    // A sound input's queue on the encoder thread: this much sound (and at
    // most this many buffers), enough to cover the longest picture the
    // encoder works on meanwhile.
    static constexpr double kQueuedSoundSeconds = 4.0;
    static constexpr int kQueuedSoundItems = 4096;
    struct Input {
        bool audio = false;
        bool video = false;
        bool finished = false;
        bool closed = false;  // no more appends (finished, or its finish queued)
        AVStream* stream = nullptr;
        // video
        VideoSettings videoSettings;
        SwsContext* scaler = nullptr;
        AVFrame* picture = nullptr;
        std::int64_t lastVideoPts = INT64_MIN;
        // The newest key frame's time (encoder units), for fragmented movies.
        std::int64_t lastKeyPts = INT64_MIN;
        // Two-pass inputs: the pass being encoded (1 or 2; 0 for a single
        // pass), the pass appends go to, and the first pass's statistics.
        int pass = 0;
        int passOnAppend = 0;
        QString statsPath;
        // audio
        AudioSettings settings;
        AVCodecContext* encoder = nullptr;
        // A picture encoder starts threads of its own (x264's, x265's: the
        // latter read libnuma's tables as each starts), which must not run
        // on while the process's exit handlers tear those libraries down:
        // held as a call under way from the encoder's opening to its free,
        // so a process that ends meanwhile (the person quitting during a
        // take, a preview ring, an export) ends without them.
        std::shared_ptr<void> encoderThreads;
        SwrContext* converter = nullptr;
        int converterInRate = 0;
        int converterInChannels = 0;
        AudioBuffer::Layout converterInLayout = AudioBuffer::Layout::interleaved;
        AVAudioFifo* fifo = nullptr;
        int frameSize = 1024;
        std::int64_t nextPts = 0;
        bool started = false;
        // What its encoder keeps in memory (videoEncoderMemory,
        // audioEncoderMemory), counted in encoderBytes while it is open.
        std::size_t encoderMemory = 0;
        // Where its track stops being shown (setPresentationEnd); invalid: its own end.
        MediaTime presentationEnd = MediaTime::invalid();
    };

    QString path;
    // The movie's path while it is written, or the temporary of this write
    // beside it (a movie written whole at the finish).
    QString tempPath;
    std::optional<NamedTempFile> namedTemp;
    bool tempCreated = false;
    bool headerWritten = false;
    double fragmentInterval = 0;  // seconds; 0: one movie written at the finish
    // The fragment being gathered (fragmented movies, on the writing thread):
    // the stream whose key frames cut fragments (-1: none), whether media
    // went into the fragment since the last cut and the time of its first,
    // and what the file holds once it is cut.
    int pictureStream = -1;
    bool fragmentHasMedia = false;
    double fragmentStart = 0;
    double mediaEnd = 0;
    std::int64_t picturesHandedOver = 0;
    std::function<void(const WrittenExtent&)> onFragmentWritten;  // under stateLock
    WrittenExtent written;                                        // under stateLock
    bool fastStart = false;
    // The samples the header's room is kept for (0: no room kept): stored
    // ones, and the frames of sound each input that encodes sound takes;
    // at the start, every sample the movie may hold, and those written.
    std::int64_t headerRoomSamples = 0;
    std::int64_t headerRoomSoundFrames = 0;
    std::int64_t writtenSamples = 0;
    // A movie written whole hands its media to the disk as it goes (from
    // `writebackFrom` on, through a descriptor of its own), so the finish's
    // flush waits for the last stretch only.
    int writebackFd = -1;
    std::int64_t writebackFrom = 0;
    // The media's bytes expected, and what was set aside on the disk for
    // the movie at the start (0: nothing).
    std::int64_t expectedMediaBytes = 0;
    std::int64_t setAsideBytes = 0;
    bool keepsExistingFile = false;
    // A fragmented movie has no edit lists to hide the audio encoders'
    // priming: every packet of every track is moved later by the longest
    // priming instead (in 1/shiftScale s, exact in every track's units), so
    // no time is negative and the tracks keep their places.
    std::int64_t shiftTicks = 0;
    int shiftScale = 1;
    FaultInjector faultInjector;
    MovieFileType type = MovieFileType::quickTimeMovie;
    QDateTime creationTime = QDateTime::currentDateTimeUtc();
    AVFormatContext* format = nullptr;
    std::vector<Input> inputs;
    // The two-pass inputs' statistics, removed with the folder.
    std::unique_ptr<QTemporaryDir> passFolder;
    MediaTime sessionStart{0, 1};
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    Status status = Status::unknown;
    std::optional<Error> error;

    // The encoder thread (when appends are queued): one bounded queue per
    // input, kept as one list in arrival order. A sound input's queue is
    // bounded by the sound it holds, and its work goes ahead of the
    // pictures queued before it (each input's own order is kept): sound is
    // cheap to encode, and behind pictures the encoder cannot keep up with
    // it would get through no faster than they do.
    struct Job {
        int input = 0;
        bool finish = false;
        bool endPass = false;
        VideoFrame frame;
        std::int64_t pts = 0;
        std::optional<AudioBuffer> audio;
        // A picture's or a sound's bytes, and a picture's span in session seconds.
        std::size_t bytes = 0;
        double start = 0;
        double end = 0;
        bool isMedia() const { return !finish && !endPass; }
    };
    mutable std::mutex stateLock;  // status, error and the queues
    std::condition_variable queueChanged;
    std::deque<Job> queue;
    std::vector<int> queued;
    std::vector<double> queuedSoundSeconds;
    // The bytes of the media queued, the job being encoded included, and
    // the span of the picture being encoded (end <= start: none).
    std::size_t queuedBytes = 0;
    double encodingStart = 0;
    double encodingEnd = 0;
    // The input and bytes of the job being encoded (-1: none).
    int encodingInput = -1;
    std::size_t encodingBytes = 0;
    // setPictureQueueBound: what a picture input holds in front of the
    // encoder, by the time its pictures span and their bytes (0: by count).
    double pictureQueueSeconds = 0;
    std::size_t pictureQueueBytes = 0;
    // holdAtMost dropped queued media from the end: what is appended after
    // it is dropped as well.
    bool queueCut = false;
    int queueDepth = 0;
    bool stopEncoder = false;
    std::thread encoderThread;
    // giveUp: the finish running (or the next) ends as a cancel.
    std::atomic<bool> givenUp{false};
    // The open encoders' memory, and what the file is being handed (the
    // packets since the fragment last cut, or the packet being written).
    std::atomic<std::size_t> encoderBytes{0};
    std::atomic<std::size_t> writingBytes{0};
    // setOnMemoryFreed: told once encoders' memory is freed.
    std::mutex freedLock;
    std::function<void()> onMemoryFreed;
    // progress(): the moves the encoders and the file made.
    std::atomic<std::uint64_t> moves{0};
    // fileWriteHeldFor(): when the write the file's thread is in, or the
    // finish's write of the movie's end, began (steady clock, ns), 0 while
    // none is under way. Shared with fileWriteWatch(), which may outlive
    // the writer.
    std::shared_ptr<std::atomic<std::int64_t>> fileWriteSinceNs = std::make_shared<std::atomic<std::int64_t>>(0);
    void beginFileWrite() { *fileWriteSinceNs = std::chrono::steady_clock::now().time_since_epoch().count(); }
    void endFileWrite() { *fileWriteSinceNs = 0; }

    // The file's own thread (setWriteBacklog): encoded packets wait here, in
    // the order they were encoded, for the muxer and the disk, each with its
    // start in session seconds. Bounded by the media time between the oldest
    // and the newest and by their bytes; the encoder waits while it is full.
    struct Backlog {
        double seconds = 0;  // 0: packets are written where they are encoded
        std::size_t maxBytes = 0;
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::pair<AVPacket*, double>> packets;
        std::size_t bytes = 0;
        bool stop = false;
        // A write failed: the rest is dropped (the error is kept).
        bool failed = false;
        // The encoder waits for room: the file has taken nothing for as
        // long as the backlog holds; the start of the packet it waits with.
        bool full = false;
        double waitingStart = 0;
        // holdAtMost cut the file's end: later packets are dropped and
        // counted, pictures from `droppedFrom` to `droppedEnd`.
        bool cut = false;
        Held dropped;
        double droppedFrom = 0;
        double droppedEnd = 0;
        // The thread has written (or dropped) the last packet and ends.
        bool ended = false;
        std::thread thread;
    } backlog;

    // Media taken out of the queue unencoded: its bytes, its pictures and their span.
    struct DroppedMedia {
        std::size_t bytes = 0;
        std::int64_t pictures = 0;
        double from = 0;
        double end = 0;
        void add(const Job& job)
        {
            bytes += job.bytes;
            if (job.frame.isNull())
                return;
            from = pictures == 0 ? job.start : std::min(from, job.start);
            end = pictures == 0 ? job.end : std::max(end, job.end);
            ++pictures;
        }
    };

    bool isPicture(const AVPacket* pkt) const
    {
        return format->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    }

    // Counts pictures dropped from `from` to `end` among the dropped media
    // (under the backlog's lock).
    void countDroppedPictures(std::int64_t pictures, double from, double end)
    {
        if (pictures <= 0)
            return;
        if (backlog.dropped.pictures == 0) {
            backlog.droppedFrom = from;
            backlog.droppedEnd = end;
        } else {
            backlog.droppedFrom = std::min(backlog.droppedFrom, from);
            backlog.droppedEnd = std::max(backlog.droppedEnd, end);
        }
        backlog.dropped.pictures += pictures;
        backlog.dropped.seconds = backlog.droppedEnd - backlog.droppedFrom;
    }

    // Counts a packet dropped past the cut (under the backlog's lock) and frees it.
    void countDropped(AVPacket* pkt, double start, Held& into)
    {
        const std::size_t size = std::size_t(std::max(pkt->size, 0));
        into.bytes += size;
        into.packetBytes += size;
        backlog.dropped.bytes += size;
        backlog.dropped.packetBytes += size;
        if (isPicture(pkt)) {
            ++into.pictures;
            countDroppedPictures(1, start, std::max(packetEnd(pkt), start));
        }
        av_packet_free(&pkt);
    }

    // Counts media dropped unencoded (under the backlog's lock).
    void countDropped(const DroppedMedia& media, Held& into)
    {
        into.bytes += media.bytes;
        into.queuedBytes += media.bytes;
        into.pictures += media.pictures;
        backlog.dropped.bytes += media.bytes;
        backlog.dropped.queuedBytes += media.bytes;
        countDroppedPictures(media.pictures, media.from, media.end);
    }

    // Takes queued media out from the newest (under stateLock) until at
    // most `keep` bytes of it stay; the job being encoded stays. Media
    // appended from then on is dropped too.
    DroppedMedia dropQueuedLocked(std::size_t keep)
    {
        DroppedMedia dropped;
        for (auto it = queue.end(); it != queue.begin() && queuedBytes > keep;) {
            --it;
            if (!it->isMedia())
                continue;
            const auto index = static_cast<std::size_t>(it->input);
            dropped.add(*it);
            queuedBytes -= std::min(queuedBytes, it->bytes);
            --queued[index];
            if (it->audio)
                queuedSoundSeconds[index] = std::max(0.0, queuedSoundSeconds[index] - soundSeconds(*it->audio));
            it = queue.erase(it);
        }
        if (dropped.bytes > 0 || dropped.pictures > 0)
            queueCut = true;
        return dropped;
    }

    void setStatus(Status value)
    {
        std::lock_guard guard(stateLock);
        status = value;
    }

    Status currentStatus() const
    {
        std::lock_guard guard(stateLock);
        return status;
    }

    Expected<void> enqueue(Job job)
    {
        DroppedMedia late;
        {
            std::lock_guard guard(stateLock);
            if (status == Status::failed && error)
                return *error;
            const auto index = static_cast<std::size_t>(job.input);
            if (job.isMedia() && !roomLocked(index))
                return writerError(inputRefused, QStringLiteral("Input %1 is not ready for more media data").arg(job.input));
            if (job.isMedia() && queueCut) {
                // It would follow media already dropped from the movie's end.
                late.add(job);
            } else {
                ++queued[index];
                if (job.audio)
                    queuedSoundSeconds[index] += soundSeconds(*job.audio);
                if (job.isMedia())
                    queuedBytes += job.bytes;
                queue.push_back(std::move(job));
                queueChanged.notify_all();
                return {};
            }
        }
        std::lock_guard guard(backlog.lock);
        Held ignored;
        countDropped(late, ignored);
        return {};
    }

    static double soundSeconds(const AudioBuffer& buffer)
    {
        return buffer.sampleRate() > 0 ? double(buffer.frameCount()) / buffer.sampleRate() : 0;
    }

    // Whether input `index` takes one more item (under stateLock).
    bool roomLocked(std::size_t index) const
    {
        if (queueDepth == 0)
            return true;
        if (inputs[index].audio)
            return queuedSoundSeconds[index] < kQueuedSoundSeconds && queued[index] < kQueuedSoundItems;
        if (pictureQueueSeconds <= 0)
            return queued[index] < queueDepth;
        // By the pictures' own times: from the first held (the one being
        // encoded included) to the end of the newest, and by their bytes.
        // One at least is always taken.
        double first = std::numeric_limits<double>::infinity();
        double last = -std::numeric_limits<double>::infinity();
        std::size_t bytes = 0;
        if (encodingInput == int(index) && encodingEnd > encodingStart) {
            first = encodingStart;
            last = encodingEnd;
            bytes = encodingBytes;
        }
        for (const Job& job : queue)
            if (job.input == int(index) && !job.frame.isNull()) {
                first = std::min(first, job.start);
                last = std::max(last, job.end);
                bytes += job.bytes;
            }
        if (last < first)
            return true;
        return last - first < pictureQueueSeconds && bytes < pictureQueueBytes;
    }

    // The next job: the first of a sound input, else the first in line.
    std::deque<Job>::iterator nextJobLocked()
    {
        const auto sound = std::find_if(queue.begin(), queue.end(), [this](const Job& job) {
            return inputs[static_cast<std::size_t>(job.input)].audio;
        });
        return sound != queue.end() ? sound : queue.begin();
    }

    void runEncoder()
    {
        pthread_setname_np(pthread_self(), "movie-encoder");
        (void)RealtimeThreadPriority::shared().applyToCurrentThread(RealtimeThreadPriority::Role::writer);
        std::unique_lock lock(stateLock);
        for (;;) {
            queueChanged.wait(lock, [&] { return stopEncoder || !queue.empty(); });
            if (queue.empty())
                return;
            const auto next = nextJobLocked();
            Job job = std::move(*next);
            queue.erase(next);
            const bool failed = status == Status::failed;
            encodingStart = job.start;
            encodingEnd = job.frame.isNull() ? job.start : job.end;
            encodingInput = job.input;
            encodingBytes = job.bytes;
            lock.unlock();
            // After a failure the rest is dropped: the error is already kept.
            if (!failed) {
                Input& input = inputs[static_cast<std::size_t>(job.input)];
                const Expected<void> done = job.finish ? finishInput(input)
                    : job.endPass                      ? endFirstPass(input)
                    : job.audio                        ? runAudio(input, *job.audio)
                                                       : runVideo(input, job.frame, job.pts);
                // A step that failed without marking the writer failed
                // (a refused sample) still ends the file's writing.
                if (!done)
                    keepFailure(done.error());
            }
            lock.lock();
            encodingStart = encodingEnd = 0;
            encodingInput = -1;
            encodingBytes = 0;
            if (job.isMedia())
                queuedBytes -= std::min(queuedBytes, job.bytes);
            --queued[static_cast<std::size_t>(job.input)];
            if (job.audio) {
                double& seconds = queuedSoundSeconds[static_cast<std::size_t>(job.input)];
                seconds = std::max(0.0, seconds - soundSeconds(*job.audio));
            }
            queueChanged.notify_all();
        }
    }

    bool backlogFull(double start) const
    {
        if (backlog.packets.empty())
            return false;
        return backlog.bytes >= backlog.maxBytes || start - backlog.packets.front().second >= backlog.seconds;
    }

    // Where an encoded packet goes: to the file's thread when there is one,
    // else straight to the muxer.
    Expected<void> deliverPacket(AVPacket* pkt)
    {
        if (!backlog.thread.joinable())
            return writePacket(pkt);
        AVPacket* held = av_packet_alloc();
        if (!held)
            return fail(writeFailed, QStringLiteral("Out of memory"));
        av_packet_move_ref(held, pkt);
        const std::int64_t at = held->dts != AV_NOPTS_VALUE ? held->dts : held->pts;
        const double start = at == AV_NOPTS_VALUE ? 0 : double(at) * av_q2d(format->streams[held->stream_index]->time_base);
        std::unique_lock lock(backlog.lock);
        if (backlog.cut) {
            Held ignored;
            countDropped(held, start, ignored);
            return {};
        }
        backlog.full = backlogFull(start);
        backlog.waitingStart = start;
        backlog.changed.wait(lock, [&] { return backlog.stop || backlog.failed || backlog.cut || !backlogFull(start); });
        backlog.full = false;
        if (backlog.cut && !backlog.failed) {
            Held ignored;
            countDropped(held, start, ignored);
            return {};
        }
        if (backlog.failed || backlog.stop) {
            lock.unlock();
            av_packet_free(&held);
            std::lock_guard guard(stateLock);
            return error ? *error : writerError(writeFailed, QStringLiteral("The movie's file is closed"));
        }
        backlog.bytes += std::size_t(std::max(held->size, 0));
        backlog.packets.emplace_back(held, start);
        backlog.changed.notify_all();
        return {};
    }

    void runBacklog()
    {
        pthread_setname_np(pthread_self(), "movie-file");
        (void)RealtimeThreadPriority::shared().applyToCurrentThread(RealtimeThreadPriority::Role::writer);
        std::unique_lock lock(backlog.lock);
        for (;;) {
            backlog.changed.wait(lock, [&] { return backlog.stop || !backlog.packets.empty(); });
            if (backlog.packets.empty()) {
                backlog.ended = true;
                backlog.changed.notify_all();
                return;
            }
            AVPacket* pkt = backlog.packets.front().first;
            backlog.packets.pop_front();
            const std::size_t size = std::size_t(std::max(pkt->size, 0));
            backlog.bytes -= std::min(backlog.bytes, size);
            const bool failed = backlog.failed;
            // Counted from the backlog to the file without a gap.
            if (!failed)
                writingBytes += size;
            // The packet taken made room: an encoder waiting for it goes on.
            backlog.changed.notify_all();
            lock.unlock();
            beginFileWrite();
            const bool written = failed || bool(writePacket(pkt, true));
            endFileWrite();
            av_packet_free(&pkt);
            lock.lock();
            backlog.failed = backlog.failed || !written;
            backlog.changed.notify_all();
        }
    }

    // Tells the file's thread to end once the waiting packets reached the
    // file (or drops them); an encoder waiting for room goes on at once.
    void signalBacklogStop(bool drain)
    {
        std::lock_guard guard(backlog.lock);
        if (!drain) {
            for (auto& [pkt, start] : backlog.packets)
                av_packet_free(&pkt);
            backlog.packets.clear();
            backlog.bytes = 0;
        }
        backlog.stop = true;
        backlog.changed.notify_all();
    }

    // Lets the waiting packets reach the file (or drops them) and ends the
    // file's thread.
    void stopBacklog(bool drain)
    {
        if (!backlog.thread.joinable())
            return;
        signalBacklogStop(drain);
        backlog.thread.join();
    }

    // Lets the queued work finish (or drops it) and ends the thread.
    void stopEncoderThread(bool drain)
    {
        if (!encoderThread.joinable())
            return;
        {
            std::lock_guard guard(stateLock);
            if (!drain) {
                // The job being encoded keeps its count until it is done.
                for (const Job& job : queue) {
                    --queued[static_cast<std::size_t>(job.input)];
                    if (job.isMedia())
                        queuedBytes -= std::min(queuedBytes, job.bytes);
                }
                queue.clear();
                std::fill(queuedSoundSeconds.begin(), queuedSoundSeconds.end(), 0.0);
            }
            stopEncoder = true;
            queueChanged.notify_all();
        }
        encoderThread.join();
    }

    // Frees an input's encoder and what serves it (its scaler, converter,
    // picture and sound queue), once nothing encodes with it any more.
    void freeEncoder(Input& input)
    {
        avcodec_free_context(&input.encoder);
        input.encoderThreads.reset();
        swr_free(&input.converter);
        sws_freeContext(input.scaler);
        input.scaler = nullptr;
        av_frame_free(&input.picture);
        if (input.fifo)
            av_audio_fifo_free(input.fifo);
        input.fifo = nullptr;
        const bool freed = input.encoderMemory > 0;
        encoderBytes -= std::min(encoderBytes.load(), input.encoderMemory);
        input.encoderMemory = 0;
        if (!freed)
            return;
        std::function<void()> told;
        {
            std::lock_guard guard(freedLock);
            told = onMemoryFreed;
        }
        if (told)
            told();
    }

    void freeEncoders()
    {
        for (Input& input : inputs)
            freeEncoder(input);
    }

    // Lets the waiting packets reach the file and ends the file's thread;
    // false when the movie is given up meanwhile (the thread is then left
    // to cancelWriting, which drops the rest).
    bool drainBacklog()
    {
        if (backlog.thread.joinable()) {
            signalBacklogStop(true);
            std::unique_lock lock(backlog.lock);
            backlog.changed.wait(lock, [&] { return backlog.ended || givenUp; });
            if (!backlog.ended)
                return false;
            lock.unlock();
            backlog.thread.join();
        }
        return !givenUp;
    }

    // What error() says of a movie given up.
    Error givenUpError()
    {
        Held dropped;
        {
            std::lock_guard guard(backlog.lock);
            dropped = backlog.dropped;
        }
        WrittenExtent extent;
        {
            std::lock_guard guard(stateLock);
            extent = written;
        }
        const QString kept = tempPath == path && headerWritten
            ? QStringLiteral("the file keeps the %1 s of picture written before")
                  .arg(QString::number(extent.seconds, 'f', 2))
            : QStringLiteral("nothing of it is kept");
        return writerError(writeFailed,
                           QStringLiteral("The movie was given up while its folder took no writes: the %1 s of "
                                          "picture (%2 pictures, %3 MB) it held are lost, and %4")
                               .arg(QString::number(dropped.seconds, 'f', 2))
                               .arg(dropped.pictures)
                               .arg(QString::number(double(dropped.bytes) / double(1 << 20), 'f', 1), kept));
    }

    ~Impl()
    {
        signalBacklogStop(false);
        stopEncoderThread(false);
        stopBacklog(false);
        freeEncoders();
        av_frame_free(&frame);
        av_packet_free(&packet);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
        if (writebackFd >= 0)
            ::close(writebackFd);
    }

    // Starts the disk writing what the file took since the last start, once
    // that is a few megabytes; it does not wait for the disk.
    void startWriteback()
    {
        // Each start costs the writer's thread the disk's setting up: four
        // megabytes at a time cost less of it than one, and still leave the
        // finish little to wait for.
        constexpr std::int64_t kWritebackBytes = 4 << 20;
        if (writebackFd < 0 || !format->pb)
            return;
        const std::int64_t at = avio_tell(format->pb);
        if (at - writebackFrom < kWritebackBytes)
            return;
        (void)::sync_file_range(writebackFd, writebackFrom, at - writebackFrom, SYNC_FILE_RANGE_WRITE);
        writebackFrom = at;
    }

    Error fail(ErrorCode code, const QString& message)
    {
        std::lock_guard guard(stateLock);
        if (status != Status::failed) {
            status = Status::failed;
            error = writerError(code, message);
        }
        return *error;
    }

    Error failIO(int result, const QString& what)
    {
        const ErrorCode code = result == AVERROR(ENOSPC) || result == AVERROR(EDQUOT) ? diskFull : writeFailed;
        return fail(code, QStringLiteral("%1 %2: %3").arg(what, path, ffmpegErrorText(result)));
    }

    Expected<void> checkInput(int index) const
    {
        std::lock_guard guard(stateLock);
        return checkInputLocked(index);
    }

    Expected<void> checkInputLocked(int index) const
    {
        if (status == Status::failed && error)
            return *error;
        if (status != Status::writing)
            return writerError(badState, QStringLiteral("The writer is not writing"));
        if (givenUp)
            return writerError(badState, QStringLiteral("The movie was given up"));
        if (index < 0 || index >= static_cast<int>(inputs.size()))
            return writerError(inputRefused, QStringLiteral("No input %1").arg(index));
        if (inputs[static_cast<std::size_t>(index)].closed)
            return writerError(badState, QStringLiteral("Input %1 is already finished").arg(index));
        return {};
    }

    Expected<void> injected(FaultPoint point, int input)
    {
        if (!faultInjector)
            return {};
        if (std::optional<Error> fault = faultInjector(point, input))
            return keepFailure(*fault);
        return {};
    }

    // The first failure stays the writer's error.
    Error keepFailure(const Error& failure)
    {
        std::lock_guard guard(stateLock);
        if (status != Status::failed) {
            status = Status::failed;
            error = failure;
        }
        return *error;
    }

    // The end of a packet in session seconds (before the priming shift).
    double packetEnd(const AVPacket* pkt) const
    {
        const AVRational base = format->streams[pkt->stream_index]->time_base;
        const std::int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (at == AV_NOPTS_VALUE)
            return mediaEnd;
        return double(at + std::max<std::int64_t>(pkt->duration, 0)) * av_q2d(base);
    }

    double packetStart(const AVPacket* pkt) const
    {
        const AVRational base = format->streams[pkt->stream_index]->time_base;
        const std::int64_t at = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        return at == AV_NOPTS_VALUE ? fragmentStart : double(at) * av_q2d(base);
    }

    // Writes what every track handed over (the muxer's interleaving holds it
    // otherwise) and the fragment it makes, then reports it. `handing`: the
    // bytes of the packet being handed over, which the fragment lacks.
    Expected<void> cutFragment(std::size_t handing)
    {
        int result = av_interleaved_write_frame(format, nullptr);
        if (result >= 0)
            result = av_write_frame(format, nullptr);
        if (result >= 0 && format->pb) {
            avio_flush(format->pb);
            if (format->pb->error < 0)
                result = format->pb->error;
        }
        if (result < 0)
            return failIO(result, QStringLiteral("Writing"));
        // The muxer cannot know how long a fragment's last sample lasts (the
        // next one is handed over after the cut) and would start the next
        // fragment where its guess ends, moving every later sample by the
        // difference: a starved camera's picture would drift off its sound
        // and cues. Each track's next fragment starts at its own first
        // sample's time instead.
        if (int discont = av_opt_set(format->priv_data, "movflags", "+frag_discont", 0); discont < 0)
            return fail(writeFailed, QStringLiteral("Cannot mark the next fragment: %1").arg(ffmpegErrorText(discont)));
        writingBytes = handing;
        fragmentHasMedia = false;
        ++moves;
        WrittenExtent extent;
        std::function<void(const WrittenExtent&)> report;
        {
            std::lock_guard guard(stateLock);
            ++written.fragments;
            written.seconds = mediaEnd;
            written.pictures = picturesHandedOver;
            extent = written;
            report = onFragmentWritten;
        }
        if (report)
            report(extent);
        return {};
    }

    // Before a packet of a fragmented movie: cuts the fragment where it ends.
    Expected<void> cutBefore(const AVPacket* pkt, std::size_t handing)
    {
        const bool picture = pkt->stream_index == pictureStream;
        const double start = packetStart(pkt);
        if (fragmentHasMedia) {
            const bool keyFrame = picture && (pkt->flags & AV_PKT_FLAG_KEY);
            if (keyFrame || start - fragmentStart >= 2 * fragmentInterval) {
                if (auto cut = cutFragment(handing); !cut)
                    return cut;
            }
        }
        if (!fragmentHasMedia) {
            fragmentHasMedia = true;
            fragmentStart = start;
        }
        // What the file will hold once this packet's fragment is cut.
        if (picture) {
            ++picturesHandedOver;
            mediaEnd = std::max(mediaEnd, packetEnd(pkt));
        } else if (pictureStream < 0) {
            mediaEnd = std::max(mediaEnd, packetEnd(pkt));
        }
        return {};
    }

    // `counted`: its bytes are in writingBytes already.
    Expected<void> writePacket(AVPacket* pkt, bool counted = false)
    {
        const std::size_t size = std::size_t(std::max(pkt->size, 0));
        if (!counted)
            writingBytes += size;
        if (auto fault = injected(FaultPoint::write, -1); !fault)
            return fault;
        if (fragmentInterval > 0) {
            if (auto cut = cutBefore(pkt, size); !cut)
                return cut;
        }
        if (headerRoomSamples > 0 && ++writtenSamples > headerRoomSamples)
            return fail(headerRoomExceeded, QStringLiteral("More samples than the header has room for"));
        if (shiftTicks > 0) {
            const AVRational base = format->streams[pkt->stream_index]->time_base;
            const std::int64_t shift = av_rescale_q(shiftTicks, AVRational{1, shiftScale}, base);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts += shift;
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts += shift;
        }
        int result = av_interleaved_write_frame(format, pkt);
        // With per-packet flushing a full disk shows up on the I/O context.
        if (result >= 0 && format->pb && format->pb->error < 0)
            result = format->pb->error;
        if (result < 0)
            return failIO(result, QStringLiteral("Writing"));
        // A movie written whole has its media in the file now; a fragmented
        // one's waits in the muxer for the fragment's cut.
        if (fragmentInterval <= 0) {
            writingBytes -= std::min(writingBytes.load(), size);
            startWriteback();
        }
        ++moves;
        return {};
    }

    // Sends one frame (or the flush when null) and writes what comes out.
    Expected<void> encode(Input& input, AVFrame* source)
    {
        const int index = static_cast<int>(&input - inputs.data());
        if (auto fault = injected(FaultPoint::encode, index); !fault)
            return fault;
        const QString what = input.video ? QStringLiteral("Video encoding failed: %1")
                                         : QStringLiteral("Audio encoding failed: %1");
        int result = avcodec_send_frame(input.encoder, source);
        if (result < 0)
            return fail(encoderFailed, what.arg(ffmpegErrorText(result)));
        ++moves;
        for (;;) {
            result = avcodec_receive_packet(input.encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return {};
            if (result < 0)
                return fail(encoderFailed, what.arg(ffmpegErrorText(result)));
            ++moves;
            if (input.pass == 1) {
                // The first pass only measures.
                av_packet_unref(packet);
                continue;
            }
            if (input.video && (packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE)
                input.lastKeyPts = std::max(input.lastKeyPts, packet->pts);
            av_packet_rescale_ts(packet, input.encoder->time_base, input.stream->time_base);
            packet->stream_index = input.stream->index;
            auto written = deliverPacket(packet);
            av_packet_unref(packet);
            if (!written)
                return written;
        }
    }

    // Encodes whole encoder frames from the FIFO; the rest too when `all`.
    Expected<void> drainFifo(Input& input, bool all)
    {
        const bool smallLast = input.encoder->codec->capabilities
                               & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        while (av_audio_fifo_size(input.fifo) >= input.frameSize || (all && av_audio_fifo_size(input.fifo) > 0)) {
            const int available = av_audio_fifo_size(input.fifo);
            const int count = std::min(available, input.frameSize);
            av_frame_unref(frame);
            frame->format = input.encoder->sample_fmt;
            frame->sample_rate = input.encoder->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &input.encoder->ch_layout);
            frame->nb_samples = (count < input.frameSize && !smallLast) ? input.frameSize : count;
            if (av_frame_get_buffer(frame, 0) < 0)
                return fail(encoderFailed, QStringLiteral("Out of memory"));
            if (frame->nb_samples > count)
                av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, frame->ch_layout.nb_channels,
                                       static_cast<AVSampleFormat>(frame->format));
            if (av_audio_fifo_read(input.fifo, reinterpret_cast<void**>(frame->extended_data), count) != count)
                return fail(encoderFailed, QStringLiteral("Audio buffering failed"));
            frame->pts = input.nextPts;
            input.nextPts += frame->nb_samples;
            auto encoded = encode(input, frame);
            av_frame_unref(frame);
            if (!encoded)
                return encoded;
        }
        return {};
    }

    // Flushes the input's encoder, then frees it: a writer whose folder
    // takes no writes may wait a long time for its file, and its encoders'
    // memory need not wait with it.
    Expected<void> finishInput(Input& input)
    {
        if (input.finished)
            return {};
        input.finished = true;
        if (!input.closed)  // already set, under the lock, when the finish was queued
            input.closed = true;
        Expected<void> flushed = flushInput(input);
        freeEncoder(input);
        return flushed;
    }

    Expected<void> flushInput(Input& input)
    {
        if (input.video && input.pass == 1)
            return fail(encoderFailed, QStringLiteral("A two-pass picture track was finished in its first pass"));
        if (input.video)
            return encode(input, nullptr);
        if (!input.audio)
            return {};
        if (input.converter) {
            // Samples the converter still holds.
            auto flushed = convertInto(input, nullptr, 0);
            if (!flushed)
                return flushed;
        }
        auto drained = drainFifo(input, true);
        if (!drained)
            return drained;
        return encode(input, nullptr);
    }

    Expected<void> convertInto(Input& input, const uint8_t** data, int frames)
    {
        const int capacity = swr_get_out_samples(input.converter, frames);
        if (capacity <= 0)
            return {};
        uint8_t** planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, input.encoder->ch_layout.nb_channels, capacity,
                                               input.encoder->sample_fmt, 0)
            < 0)
            return fail(encoderFailed, QStringLiteral("Out of memory"));
        const int produced = swr_convert(input.converter, planes, capacity, data, frames);
        Expected<void> result;
        if (produced < 0)
            result = fail(encoderFailed, QStringLiteral("Audio conversion failed: %1").arg(ffmpegErrorText(produced)));
        else if (produced > 0 && av_audio_fifo_write(input.fifo, reinterpret_cast<void**>(planes), produced) < produced)
            result = fail(encoderFailed, QStringLiteral("Audio buffering failed"));
        av_freep(&planes[0]);
        av_freep(&planes);
        return result;
    }

    // A primed track of a shifted movie starts with silence from file time 0
    // up to its first sound, so its first packet (the priming) begins the
    // file: a reader that counts from the file's start then finds every
    // picture on the frame grid the shift keeps them on, while the sound
    // stays where it was captured against them.
    Expected<void> leadWithSilence(Input& input)
    {
        const std::int64_t padding = input.encoder->initial_padding;
        if (shiftTicks <= 0 || padding <= 0)
            return {};
        const std::int64_t shift = av_rescale(shiftTicks, input.encoder->sample_rate, shiftScale);
        const std::int64_t first = padding - shift;  // encoder time of the first sample
        const std::int64_t silence = input.nextPts - first;
        if (silence <= 0 || silence > std::int64_t(input.encoder->sample_rate) * 2)
            return {};
        uint8_t** planes = nullptr;
        const int channels = input.encoder->ch_layout.nb_channels;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, channels, int(silence), input.encoder->sample_fmt, 0)
            < 0)
            return fail(encoderFailed, QStringLiteral("Out of memory"));
        av_samples_set_silence(planes, 0, int(silence), channels, input.encoder->sample_fmt);
        const bool written = av_audio_fifo_write(input.fifo, reinterpret_cast<void**>(planes), int(silence)) == silence;
        av_freep(&planes[0]);
        av_freep(&planes);
        if (!written)
            return fail(encoderFailed, QStringLiteral("Audio buffering failed"));
        input.nextPts = first;
        return {};
    }

    Expected<void> runAudio(Input& input, const AudioBuffer& buffer);
    Expected<void> runVideo(Input& input, const VideoFrame& frame, std::int64_t pts);
    // Tags `picture` (the encoder's format and size) and encodes it.
    Expected<void> encodePicture(Input& input, AVFrame* picture, std::int64_t pts);

    // Closes the two-pass encoders (an open one still writes its statistics
    // as it closes) and removes the statistics with their folder.
    void removePassStatistics()
    {
        if (!passFolder)
            return;
        for (Input& input : inputs)
            if (input.pass > 0)
                freeEncoder(input);
        passFolder.reset();
    }

    // A picture encoder for the settings; for a two-pass input, set up for
    // `pass` (1 or 2) with its statistics at `statsPath`.
    // `processors`: those its threads were started on.
    Expected<AVCodecContext*> openVideoEncoder(const VideoSettings& settings, int pass, const QString& statsPath,
                                               int* processors = nullptr)
    {
        const bool proRes = settings.codec == VideoSettings::Codec::proResLT;
        const char* name = proRes ? "prores_ks" : settings.codec == VideoSettings::Codec::hevc ? "libx265" : "libx264";
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec)
            return writerError(inputRefused, QStringLiteral("No %1 encoder").arg(QString::fromLatin1(name)));
        AVCodecContext* encoder = avcodec_alloc_context3(codec);
        if (!encoder)
            return writerError(inputRefused, QStringLiteral("Out of memory"));
        encoder->width = settings.width;
        encoder->height = settings.height;
        encoder->time_base = AVRational{1, settings.timeScale};
        encoder->framerate = av_d2q(settings.nominalFrameRate, 100000);
        encoder->pix_fmt = proRes ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P;
        encoder->color_primaries = AVCOL_PRI_BT709;
        encoder->color_trc = AVCOL_TRC_BT709;
        encoder->colorspace = AVCOL_SPC_BT709;
        encoder->color_range = AVCOL_RANGE_MPEG;
        encoder->max_b_frames = 0;
        encoder->gop_size =
            std::max(1, static_cast<int>(std::lround(settings.keyFrameInterval * settings.nominalFrameRate)));
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        const QByteArray stats = QFile::encodeName(statsPath);
        if (proRes) {
            av_dict_set(&options, "profile", "lt", 0);
            av_dict_set(&options, "vendor", "apl0", 0);
            encoder->flags |= AV_CODEC_FLAG_QSCALE;
            encoder->global_quality = FF_QP2LAMBDA * std::clamp(settings.proResQualityScale, 1, 31);
        } else {
            encoder->bit_rate = settings.averageBitRate > 0 ? settings.averageBitRate : 12'000'000;
            if (settings.constantRateFactor) {
                encoder->bit_rate = 0;
                av_dict_set_int(&options, "crf", std::clamp(*settings.constantRateFactor, 0, 51), 0);
            }
            if (settings.maxBitRate > 0 && settings.bufferSize > 0) {
                encoder->rc_max_rate = settings.maxBitRate;
                encoder->rc_buffer_size = int(std::min<std::int64_t>(settings.bufferSize, INT32_MAX));
            }
            av_dict_set(&options, "preset", "veryfast", 0);
            // FFmpeg hands libx264 and libx265 the context's thread count as
            // their own (x265's frame threads); its default of one would
            // leave an offline encode a single picture in flight, so an
            // offline encode lets the encoder choose from the processors it
            // may run on.
            if (settings.encoderThreads > 0)
                encoder->thread_count = settings.encoderThreads;
            else if (!settings.expectsMediaDataInRealTime)
                encoder->thread_count = 0;
            // Both encoders' zero-latency tuning: no look-ahead and no
            // B-frames; x264 threads over slices of one picture, x265 over
            // its rows, rather than over pictures held in flight.
            if (settings.expectsMediaDataInRealTime && pass == 0)
                av_dict_set(&options, "tune", "zerolatency", 0);
            // Both passes of a two-pass input make the same parameter sets
            // (the track's header is written from the first): x265 leaves
            // out its settings message, which names the pass; x264 keeps
            // its first pass at the full settings and its initial quantiser
            // fixed.
            if (settings.codec == VideoSettings::Codec::hevc) {
                QByteArray parameters = "bframes=0:log-level=error";
                if (!settings.expectsMediaDataInRealTime && settings.encoderThreads <= 0)
                    parameters += x265PoolParameters(settings.width, settings.height);
                if (pass > 0)
                    parameters += ":info=0:slow-firstpass=1:pass=" + QByteArray::number(pass) + ":stats=" + stats;
                av_dict_set(&options, "x265-params", parameters.constData(), 0);
            } else {
                av_dict_set(&options, "bf", "0", 0);
                av_dict_set(&options, "x264-params", pass > 0 ? "log=-1:stitchable=1" : "log=-1", 0);
                // Key frames only where the interval says, so fragments cut evenly.
                av_dict_set(&options, "sc_threshold", "0", 0);
                if (pass > 0) {
                    av_dict_set(&options, "fastfirstpass", "0", 0);
                    av_dict_set(&options, "stats", stats.constData(), 0);
                    encoder->flags |= pass == 1 ? AV_CODEC_FLAG_PASS1 : AV_CODEC_FLAG_PASS2;
                }
            }
        }
        int result = 0;
        const auto open = [&] {
            if (processors) {
                cpu_set_t allowed;
                CPU_ZERO(&allowed);
                *processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
            }
            result = avcodec_open2(encoder, codec, &options);
        };
        // A live picture's encoder starts its own threads here (x264's and
        // x265's slices, FFmpeg's): they carry the take's pictures as the
        // encoder thread does, so they get its scheduling, on all processors
        // but one: an encoder that cannot keep up never leaves the main
        // thread, the cue inputs and the servers without a processor. An
        // offline encoder's threads stay on the processors its caller was
        // given (x265's would otherwise take every one of the NUMA node).
        if (settings.expectsMediaDataInRealTime)
            (void)RealtimeThreadPriority::shared().startThreadsAtPriority(RealtimeThreadPriority::Role::writer, open);
        else
            RealtimeThreadPriority::shared().startThreadsOnCurrentProcessors(open);
        av_dict_free(&options);
        if (result < 0) {
            avcodec_free_context(&encoder);
            return writerError(inputRefused,
                               QStringLiteral("Could not open the video encoder: %1").arg(ffmpegErrorText(result)));
        }
        return encoder;
    }

    // The first pass's end: its encoder is flushed and closed (completing
    // its statistics) and the second pass's encoder opened on them.
    Expected<void> endFirstPass(Input& input)
    {
        if (auto flushed = encode(input, nullptr); !flushed)
            return flushed;
        avcodec_free_context(&input.encoder);
        Expected<AVCodecContext*> opened = openVideoEncoder(input.videoSettings, 2, input.statsPath);
        if (!opened)
            return fail(encoderFailed, QStringLiteral("The second pass could not start: %1").arg(opened.error().message));
        input.encoder = *opened;
        input.pass = 2;
        const AVCodecParameters* written = input.stream->codecpar;
        if (input.encoder->extradata_size != written->extradata_size
            || (written->extradata_size > 0
                && std::memcmp(input.encoder->extradata, written->extradata, size_t(written->extradata_size)) != 0))
            return fail(encoderFailed, QStringLiteral("The second pass would change the track's parameter sets"));
        return {};
    }

    // After the header (the muxer may change the tracks' time bases): the
    // longest audio priming, rounded up to a whole unit of every track, and
    // further to whole frames of the first encoded picture track where such a
    // shift is exact in every track's units (at most a second). A shift of
    // part of a frame would leave every picture that far off the frame grid
    // of the track's nominal rate, where a picture captured a little early
    // falls into the frame of the one before for a reader at that rate.
    void choosePrimingShift()
    {
        std::int64_t common = 0;  // gcd of the tracks' units per second
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVRational base = format->streams[i]->time_base;
            if (base.num != 1 || base.den <= 0)
                return;  // no whole shift for such a track: the muxer shifts instead
            common = std::gcd(common, std::int64_t(base.den));
        }
        std::int64_t ticks = 0;
        for (const Input& input : inputs) {
            if (!input.audio || !input.encoder || input.encoder->initial_padding <= 0)
                continue;
            const std::int64_t padding = input.encoder->initial_padding;
            const std::int64_t rate = input.encoder->sample_rate;
            ticks = std::max(ticks, (padding * common + rate - 1) / rate);
        }
        if (ticks <= 0 || common <= 0 || common > INT32_MAX)
            return;
        ticks = wholeFrames(ticks, common);
        shiftTicks = ticks;
        shiftScale = static_cast<int>(common);
    }

    // `ticks` (1/common s) rounded up to the nearest whole number of frames
    // of the first encoded picture track that is a whole number of ticks;
    // `ticks` itself when there is none within a second.
    std::int64_t wholeFrames(std::int64_t ticks, std::int64_t common) const
    {
        const auto video = std::find_if(inputs.begin(), inputs.end(), [](const Input& input) {
            return input.video && input.encoder && input.encoder->framerate.num > 0 && input.encoder->framerate.den > 0;
        });
        if (video == inputs.end())
            return ticks;
        // One frame is den/num seconds: den * common / num ticks.
        const std::int64_t num = video->encoder->framerate.num;
        const std::int64_t den = video->encoder->framerate.den;
        const std::int64_t perFrameNumerator = den * common;
        // Frames per step: the fewest whose length is a whole number of ticks.
        const std::int64_t step = num / std::gcd(perFrameNumerator, num);
        const std::int64_t stepTicks = step * perFrameNumerator / num;
        if (stepTicks <= 0 || stepTicks > common)
            return ticks;
        const std::int64_t rounded = (ticks + stepTicks - 1) / stepTicks * stepTicks;
        return rounded <= common ? rounded : ticks;
    }
};

MovieWriter::MovieWriter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

MovieWriter::~MovieWriter()
{
    if (m_impl->status == Status::writing || m_impl->status == Status::unknown || m_impl->status == Status::failed)
        cancelWriting();
}

Expected<std::unique_ptr<MovieWriter>> MovieWriter::create(const QString& path, MovieFileType type)
{
    const QFileInfo info(path);
    if (info.fileName().isEmpty())
        return writerError(createFailed, QStringLiteral("No file name in %1").arg(path));
    if (info.isDir())
        return writerError(createFailed, QStringLiteral("%1 is a folder").arg(path));
    auto impl = std::make_unique<Impl>();
    impl->path = info.absoluteFilePath();
    impl->tempPath = info.absoluteDir().filePath(QStringLiteral(".tmp_") + info.fileName());
    impl->type = type;
    const int result = avformat_alloc_output_context2(&impl->format, nullptr, muxerName(type), nullptr);
    if (result < 0 || !impl->format)
        return writerError(createFailed, QStringLiteral("No muxer for %1: %2").arg(path, ffmpegErrorText(result)));
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->packet || !impl->frame)
        return writerError(createFailed, QStringLiteral("Out of memory"));
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(impl)));
}

QString MovieWriter::path() const
{
    return m_impl->path;
}

MovieFileType MovieWriter::fileType() const
{
    return m_impl->type;
}

int MovieWriter::rateFactorForQuality(double quality)
{
    if (!std::isfinite(quality))
        quality = 0.5;
    return std::clamp(static_cast<int>(std::lround(51.0 - 40.0 * std::clamp(quality, 0.0, 1.0))), 0, 51);
}

void MovieWriter::setFastStart(bool fastStart)
{
    if (m_impl->status == Status::unknown)
        m_impl->fastStart = fastStart;
}

void MovieWriter::setHeaderRoom(std::int64_t samples, std::int64_t soundFrames)
{
    if (m_impl->status == Status::unknown) {
        m_impl->headerRoomSamples = std::max<std::int64_t>(samples, 0);
        m_impl->headerRoomSoundFrames = std::max<std::int64_t>(soundFrames, 0);
    }
}

void MovieWriter::setExpectedMediaBytes(std::int64_t bytes)
{
    if (m_impl->status == Status::unknown)
        m_impl->expectedMediaBytes = std::max<std::int64_t>(bytes, 0);
}

void MovieWriter::setKeepsExistingFile(bool keeps)
{
    if (m_impl->status == Status::unknown)
        m_impl->keepsExistingFile = keeps;
}

void MovieWriter::setMovieFragmentInterval(double seconds)
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown || !std::isfinite(seconds) || seconds < 0)
        return;
    d.fragmentInterval = seconds;
    d.tempPath = seconds > 0 ? d.path
                             : QFileInfo(d.path).absoluteDir().filePath(QStringLiteral(".tmp_")
                                                                         + QFileInfo(d.path).fileName());
}

void MovieWriter::setFaultInjector(FaultInjector injector)
{
    m_impl->faultInjector = std::move(injector);
}

void MovieWriter::setLanguageCode(int input, const QString& code)
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown || input < 0 || input >= static_cast<int>(d.inputs.size()) || code.isEmpty())
        return;
    av_dict_set(&d.inputs[static_cast<std::size_t>(input)].stream->metadata, "language", code.toLatin1().constData(),
                0);
}

void MovieWriter::setPresentationEnd(int input, MediaTime end)
{
    Impl& d = *m_impl;
    if (input < 0 || input >= static_cast<int>(d.inputs.size()) || !end.isValid())
        return;
    d.inputs[static_cast<std::size_t>(input)].presentationEnd = end;
}

void MovieWriter::setCreationTime(const QDateTime& time)
{
    if (m_impl->status == Status::unknown && time.isValid())
        m_impl->creationTime = time.toUTC();
}

Expected<int> MovieWriter::addAudioInput(const AudioSettings& settings, const QString& trackName)
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown)
        return writerError(badState, QStringLiteral("Inputs are added before writing starts"));
    if (settings.sampleRate <= 0 || settings.channelCount <= 0 || settings.channelCount > 8)
        return writerError(inputRefused, QStringLiteral("Unsupported audio settings"));
    const bool lossless = settings.format == AudioSettings::Format::appleLossless;
    const bool aac = settings.format == AudioSettings::Format::aac;
    if (settings.format == AudioSettings::Format::linearPCM16 && d.type != MovieFileType::quickTimeMovie)
        return writerError(inputRefused, QStringLiteral("Linear PCM is written into QuickTime movies only"));
    if (aac && d.type == MovieFileType::quickTimeMovie)
        return writerError(inputRefused, QStringLiteral("AAC is written into MPEG-4 files only"));
    const AVCodec* codec =
        avcodec_find_encoder(aac ? AV_CODEC_ID_AAC : lossless ? AV_CODEC_ID_ALAC : AV_CODEC_ID_PCM_S16LE);
    if (!codec)
        return writerError(inputRefused, QStringLiteral("No audio encoder"));
    Impl::Input input;
    input.audio = true;
    input.settings = settings;
    input.encoder = avcodec_alloc_context3(codec);
    if (!input.encoder)
        return writerError(inputRefused, QStringLiteral("Out of memory"));
    AVCodecContext* encoder = input.encoder;
    encoder->sample_rate = settings.sampleRate;
    av_channel_layout_default(&encoder->ch_layout, settings.channelCount);
    encoder->sample_fmt = aac ? AV_SAMPLE_FMT_FLTP : lossless ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    if (aac)
        encoder->bit_rate = settings.bitRate > 0 ? settings.bitRate : 96000;
    encoder->bits_per_raw_sample = settings.bitDepthHint > 0 ? settings.bitDepthHint : 16;
    encoder->time_base = AVRational{1, settings.sampleRate};
    if (d.format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(encoder, codec, nullptr);
    if (result < 0) {
        avcodec_free_context(&input.encoder);
        return writerError(inputRefused,
                           QStringLiteral("Could not open the audio encoder: %1").arg(ffmpegErrorText(result)));
    }
    input.frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    input.fifo = av_audio_fifo_alloc(encoder->sample_fmt, settings.channelCount, input.frameSize * 2);
    input.stream = avformat_new_stream(d.format, nullptr);
    if (!input.fifo || !input.stream || avcodec_parameters_from_context(input.stream->codecpar, encoder) < 0) {
        avcodec_free_context(&input.encoder);
        if (input.fifo)
            av_audio_fifo_free(input.fifo);
        return writerError(inputRefused, QStringLiteral("The writer cannot take another audio track"));
    }
    input.stream->time_base = encoder->time_base;
    nameTrack(input.stream, trackName);
    input.encoderMemory = audioEncoderMemory(settings.format);
    d.encoderBytes += input.encoderMemory;
    d.inputs.push_back(input);
    return static_cast<int>(d.inputs.size()) - 1;
}

Expected<int> MovieWriter::addVideoInput(const VideoSettings& settings, const QString& trackName)
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown)
        return writerError(badState, QStringLiteral("Inputs are added before writing starts"));
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2
        || settings.timeScale <= 0 || !(settings.nominalFrameRate > 0))
        return writerError(inputRefused, QStringLiteral("Unsupported video settings %1x%2")
                                             .arg(settings.width)
                                             .arg(settings.height));
    const bool proRes = settings.codec == VideoSettings::Codec::proResLT;
    if (proRes && d.type != MovieFileType::quickTimeMovie)
        return writerError(inputRefused, QStringLiteral("ProRes is written into QuickTime movies only"));
    Impl::Input input;
    input.video = true;
    input.videoSettings = settings;
    if (settings.twoPass && !proRes && !settings.constantRateFactor) {
        if (!d.passFolder) {
            // x265 reads its settings as "key=value:key=value": a folder
            // whose name has either sign falls back to /tmp.
            QString base = QDir::tempPath();
            if (base.contains(QLatin1Char(':')) || base.contains(QLatin1Char('=')))
                base = QStringLiteral("/tmp");
            d.passFolder = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("corvallet-passes-XXXXXX")));
            if (!d.passFolder->isValid()) {
                d.passFolder.reset();
                return writerError(inputRefused, QStringLiteral("No folder for the first pass's statistics in %1").arg(base));
            }
        }
        input.pass = 1;
        input.passOnAppend = 1;
        input.statsPath = d.passFolder->filePath(QStringLiteral("video-%1.stats").arg(d.inputs.size()));
    }
    std::shared_ptr<void> encoderThreads = LeftBehindWork::enterCall(QStringLiteral("a movie's picture encoder"));
    if (!encoderThreads)
        return writerError(inputRefused, QStringLiteral("The application is closing: no picture encoder is opened"));
    input.picture = av_frame_alloc();
    int processors = 1;
    Expected<AVCodecContext*> opened = d.openVideoEncoder(settings, input.pass, input.statsPath, &processors);
    if (!opened || !input.picture) {
        av_frame_free(&input.picture);
        if (opened) {
            AVCodecContext* encoder = *opened;
            avcodec_free_context(&encoder);
            return writerError(inputRefused, QStringLiteral("Out of memory"));
        }
        return opened.error();
    }
    input.encoder = *opened;
    AVCodecContext* encoder = input.encoder;
    input.stream = avformat_new_stream(d.format, nullptr);
    if (!input.stream || avcodec_parameters_from_context(input.stream->codecpar, encoder) < 0) {
        avcodec_free_context(&input.encoder);
        av_frame_free(&input.picture);
        return writerError(inputRefused, QStringLiteral("The writer cannot take another video track"));
    }
    input.encoderThreads = std::move(encoderThreads);
    if (settings.codec == VideoSettings::Codec::hevc)
        input.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    input.stream->time_base = encoder->time_base;
    input.stream->avg_frame_rate = encoder->framerate;
    if (const int turn = settings.displayRotation % 360; turn != 0) {
        uint8_t* side = av_stream_new_side_data(input.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t));
        if (side) {
            // The angle the setter takes and the one the getter (and so a
            // reader of this file) reports have had opposite signs in some
            // FFmpeg versions: the matrix is the one a reader reads back as
            // `turn`.
            auto* matrix = reinterpret_cast<std::int32_t*>(side);
            const auto degrees = [](double angle) { return ((std::lround(angle) % 360) + 360) % 360; };
            av_display_rotation_set(matrix, double(turn));
            if (degrees(av_display_rotation_get(matrix)) != degrees(turn))
                av_display_rotation_set(matrix, -double(turn));
        }
    }
    nameTrack(input.stream, trackName);
    // Live H.264 and HEVC encode one picture at a time (zerolatency); two
    // passes and offline encodes keep several in flight.
    const bool oneAtATime = settings.expectsMediaDataInRealTime && input.pass == 0;
    input.encoderMemory = videoEncoderMemory(settings, encoder->pix_fmt, oneAtATime, processors);
    d.encoderBytes += input.encoderMemory;
    d.inputs.push_back(input);
    return static_cast<int>(d.inputs.size()) - 1;
}

Expected<int> MovieWriter::addPassthroughInput(const MediaFormatDescription& sourceFormatHint, const QString& trackName)
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown)
        return writerError(badState, QStringLiteral("Inputs are added before writing starts"));
    const AVCodecParameters* parameters = sourceFormatHint.codecParameters();
    if (!parameters)
        return writerError(inputRefused, QStringLiteral("A pass-through track needs its format description"));
    if (avformat_query_codec(d.format->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return writerError(inputRefused, QStringLiteral("%1 cannot be stored in this file type")
                                             .arg(sourceFormatHint.codecName()));
    Impl::Input input;
    input.stream = avformat_new_stream(d.format, nullptr);
    if (!input.stream || avcodec_parameters_copy(input.stream->codecpar, parameters) < 0)
        return writerError(inputRefused, QStringLiteral("The writer cannot take another track"));
    // The source container's tag may mean nothing in this one. HEVC with its
    // parameter sets in the header is tagged as the encoding path tags it.
    input.stream->codecpar->codec_tag = 0;
    if (parameters->codec_id == AV_CODEC_ID_HEVC && parameters->extradata_size > 0)
        input.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    input.stream->time_base = parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate > 0
                                  ? AVRational{1, parameters->sample_rate}
                                  : AVRational{1, 90000};
    if (const std::int32_t* matrix = sourceFormatHint.displayMatrix()) {
        uint8_t* side = av_stream_new_side_data(input.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t));
        if (side)
            std::memcpy(side, matrix, 9 * sizeof(std::int32_t));
    }
    nameTrack(input.stream, trackName);
    d.inputs.push_back(input);
    return static_cast<int>(d.inputs.size()) - 1;
}

Expected<void> MovieWriter::startWriting()
{
    Impl& d = *m_impl;
    if (d.status != Status::unknown)
        return writerError(badState, QStringLiteral("The writer has already started"));
    if (d.inputs.empty())
        return d.fail(badState, QStringLiteral("The writer has no inputs"));
    const QByteArray stamp = d.creationTime.toString(Qt::ISODateWithMs).toUtf8();
    av_dict_set(&d.format->metadata, "creation_time", stamp.constData(), 0);
    if (d.tempPath != d.path) {
        // A temporary of this write's own: what a process that ended before
        // its rename left under the temporary's name never stands in the way
        // (on a FAT drive one could not even be truncated).
        Expected<NamedTempFile> temp = NamedTempFile::create(d.path);
        if (!temp)
            return d.fail(createFailed, QStringLiteral("Could not create a temporary beside %1: %2")
                                            .arg(d.path, temp.error().message));
        d.tempPath = temp->path();
        d.namedTemp = std::move(*temp);
        d.tempCreated = true;
    }
    const QByteArray encoded = QFile::encodeName(d.tempPath);
    int result = avio_open(&d.format->pb, encoded.constData(), AVIO_FLAG_WRITE);
    if (result < 0)
        return d.failIO(result, QStringLiteral("Could not create"));
    d.tempCreated = true;
    if (d.fragmentInterval <= 0)
        d.writebackFd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    // Room for the header is kept for a movie written whole, header first,
    // that encodes no pictures (an encoder's count of packets is not known).
    if (d.fragmentInterval > 0 || !d.fastStart
        || std::any_of(d.inputs.begin(), d.inputs.end(), [](const Impl::Input& input) { return input.video; })) {
        d.headerRoomSamples = 0;
        d.headerRoomSoundFrames = 0;
    }
    AVDictionary* options = nullptr;
    if (d.fragmentInterval > 0) {
        // The movie header is written first and empty, so it carries no edit
        // lists; each track's fragments carry its own start time instead
        // (frag_discont: the first fragment's decode time is the track's
        // first time, not zero), and the audio priming, rounded up to whole
        // picture frames, shifts every track alike (choosePrimingShift).
        // FFmpeg's default here would move each track's first sample to zero:
        // a track that starts late would play early, and the first picture
        // would stretch over the priming while the rest moved later.
        // Fragments are cut here, not by the muxer (frag_custom), so each cut
        // is known to have reached the file (cutBefore).
        av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof+frag_discont", 0);
        av_dict_set(&options, "use_editlist", "0", 0);
        av_dict_set(&options, "avoid_negative_ts", "make_non_negative", 0);
        av_dict_set(&options, "flush_packets", "1", 0);
        // Interleaving waits for every track; a silent or late track must not
        // keep the others' packets in memory, where a crash would lose them:
        // at most half a fragment's time on top of the fragment itself.
        d.format->max_interleave_delta = std::llround(std::min(d.fragmentInterval / 2, 0.5) * 1e6);
    } else if (d.headerRoomSamples + d.headerRoomSoundFrames > 0) {
        // A sound encoder makes a packet of each frame size of sound, and a
        // few more for its priming and its tail.
        for (const Impl::Input& input : d.inputs)
            if (input.audio)
                d.headerRoomSamples += d.headerRoomSoundFrames / std::max(input.frameSize, 1) + 8;
        // The header's tables take at most a few dozen bytes a sample (times,
        // sizes, offsets, chunks, key frames, sample groups: 57 when every
        // sample differs from the last in each); each track's description
        // its set-up, names and boxes; the movie's own boxes a few more.
        std::int64_t room = 64 * 1024 + d.headerRoomSamples * 64;
        for (const Impl::Input& input : d.inputs) {
            room += 4096 + std::max(input.stream->codecpar->extradata_size, 0);
            for (const char* key : {"title", "handler_name"})
                if (const AVDictionaryEntry* name = av_dict_get(input.stream->metadata, key, nullptr, 0))
                    room += 2 * std::int64_t(std::strlen(name->value));
        }
        av_dict_set_int(&options, "moov_size", room, 0);
    } else if (d.fastStart) {
        av_dict_set(&options, "movflags", "+faststart", 0);
        // Moving the header forward reopens the file by its name.
        av_free(d.format->url);
        d.format->url = av_strdup(encoded.constData());
    }
    if (d.fragmentInterval <= 0 && d.expectedMediaBytes > 0) {
        // Set aside without growing the file; a file system that cannot
        // (or a disk without the room) leaves the writes to find it. The
        // media's bytes alone: with the header's and the boxes' the movie
        // grows past them, so nothing is left to give back.
        const std::int64_t bytes = d.expectedMediaBytes;
        if (const int fd = ::open(encoded.constData(), O_WRONLY | O_CLOEXEC); fd >= 0) {
            if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes)) == 0)
                d.setAsideBytes = bytes;
            ::close(fd);
        }
    }
    if (d.fragmentInterval <= 0) {
        // A movie written whole carries each track's start in its edit
        // lists, in the movie's time scale; a fragmented one carries none.
        result = avformat_init_output(d.format, &options);
        if (result >= 0) {
            const std::int64_t scale = exactMovieTimeScale(d.format);
            if (scale > 1)
                result = av_opt_set_int(d.format->priv_data, "movie_timescale", scale, 0);
        }
    }
    if (result >= 0)
        result = avformat_write_header(d.format, &options);
    av_dict_free(&options);
    if (result < 0) {
        d.fail(writeFailed, QStringLiteral("Could not start %1: %2").arg(d.path, ffmpegErrorText(result)));
        cancelWriting();
        d.setStatus(Status::failed);
        return *d.error;
    }
    d.headerWritten = true;
    if (d.fragmentInterval > 0) {
        d.choosePrimingShift();
        for (unsigned i = 0; i < d.format->nb_streams && d.pictureStream < 0; ++i)
            if (d.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                d.pictureStream = int(i);
    }
    d.setStatus(Status::writing);
    if (d.queueDepth > 0) {
        d.queued.assign(d.inputs.size(), 0);
        d.queuedSoundSeconds.assign(d.inputs.size(), 0.0);
        d.encoderThread = std::thread([&d] { d.runEncoder(); });
        if (d.backlog.seconds > 0)
            d.backlog.thread = std::thread([&d] { d.runBacklog(); });
    }
    return {};
}

void MovieWriter::startSession(MediaTime sourceTime)
{
    if (sourceTime.isValid())
        m_impl->sessionStart = sourceTime;
}

void MovieWriter::setOnFragmentWritten(std::function<void(const WrittenExtent&)> handler)
{
    std::lock_guard guard(m_impl->stateLock);
    m_impl->onFragmentWritten = std::move(handler);
}

MovieWriter::WrittenExtent MovieWriter::writtenExtent() const
{
    std::lock_guard guard(m_impl->stateLock);
    return m_impl->written;
}

void MovieWriter::setEncodesOnOwnThread(int queueDepth)
{
    if (m_impl->status == Status::unknown)
        m_impl->queueDepth = std::max(0, queueDepth);
}

void MovieWriter::setPictureQueueBound(double seconds, std::size_t maxBytes)
{
    if (m_impl->status == Status::unknown && std::isfinite(seconds)) {
        m_impl->pictureQueueSeconds = std::max(0.0, seconds);
        m_impl->pictureQueueBytes = std::max<std::size_t>(maxBytes, 1);
    }
}

void MovieWriter::setWriteBacklog(double seconds, std::size_t maxBytes)
{
    if (m_impl->status == Status::unknown && std::isfinite(seconds)) {
        m_impl->backlog.seconds = std::max(0.0, seconds);
        m_impl->backlog.maxBytes = std::max<std::size_t>(maxBytes, 1);
    }
}

bool MovieWriter::isWaitingForWrites() const
{
    Impl& d = *m_impl;
    std::lock_guard guard(d.backlog.lock);
    // Not once the file took a packet, though the encoder is still to see it.
    return d.backlog.full && d.backlogFull(d.backlog.waitingStart);
}

void MovieWriter::setOnMemoryFreed(std::function<void()> freed)
{
    std::lock_guard guard(m_impl->freedLock);
    m_impl->onMemoryFreed = std::move(freed);
}

std::uint64_t MovieWriter::progress() const
{
    return m_impl->moves.load();
}

namespace {

std::chrono::nanoseconds heldSince(const std::atomic<std::int64_t>& sinceNs)
{
    const std::int64_t since = sinceNs.load();
    if (since == 0)
        return std::chrono::nanoseconds(0);
    return std::max(std::chrono::nanoseconds(0),
                    std::chrono::steady_clock::now().time_since_epoch() - std::chrono::nanoseconds(since));
}

}  // namespace

std::chrono::nanoseconds MovieWriter::fileWriteHeldFor() const
{
    return heldSince(*m_impl->fileWriteSinceNs);
}

std::function<std::chrono::nanoseconds()> MovieWriter::fileWriteWatch() const
{
    return [since = std::shared_ptr<const std::atomic<std::int64_t>>(m_impl->fileWriteSinceNs)] {
        return heldSince(*since);
    };
}

MovieWriter::Held MovieWriter::held() const
{
    Impl& d = *m_impl;
    Held held;
    double from = 0;
    double end = 0;
    const auto addPicture = [&](double start, double stop) {
        from = held.pictures == 0 ? start : std::min(from, start);
        end = held.pictures == 0 ? stop : std::max(end, stop);
        ++held.pictures;
    };
    {
        std::lock_guard guard(d.stateLock);
        held.queuedBytes = d.queuedBytes;
        if (d.encodingEnd > d.encodingStart)
            addPicture(d.encodingStart, d.encodingEnd);
        for (const Impl::Job& job : d.queue)
            if (!job.frame.isNull())
                addPicture(job.start, job.end);
    }
    {
        std::lock_guard guard(d.backlog.lock);
        held.packetBytes = d.backlog.bytes;
        for (const auto& [pkt, start] : d.backlog.packets)
            if (d.isPicture(pkt))
                addPicture(start, d.packetEnd(pkt));
    }
    held.encoderBytes = d.encoderBytes;
    held.writingBytes = d.writingBytes;
    held.bytes = held.queuedBytes + held.packetBytes + held.encoderBytes + held.writingBytes;
    held.seconds = std::max(0.0, end - from);
    return held;
}

MovieWriter::Held MovieWriter::holdAtMost(std::size_t keepBytes)
{
    Impl& d = *m_impl;
    // The encoders and what the file is being handed stay: the media gets
    // what is left, the packets first (they come before the queued media).
    const std::size_t fixed = d.encoderBytes + d.writingBytes;
    const std::size_t room = keepBytes > fixed ? keepBytes - fixed : 0;
    std::size_t packets = 0;
    {
        std::lock_guard guard(d.backlog.lock);
        packets = d.backlog.bytes;
    }
    Impl::DroppedMedia unencoded;
    std::size_t queuedLeft = 0;
    {
        std::lock_guard guard(d.stateLock);
        const std::size_t queueRoom = room > packets ? room - packets : 0;
        if (d.queuedBytes > queueRoom)
            unencoded = d.dropQueuedLocked(queueRoom);
        queuedLeft = d.queuedBytes;
    }
    const std::size_t packetRoom = room > queuedLeft ? room - queuedLeft : 0;
    std::lock_guard guard(d.backlog.lock);
    const double before = d.backlog.dropped.seconds;
    Held dropped;
    d.countDropped(unencoded, dropped);
    d.backlog.maxBytes = std::min(d.backlog.maxBytes, std::max<std::size_t>(packetRoom, 1));
    if (d.backlog.bytes > packetRoom) {
        d.backlog.cut = true;
        while (!d.backlog.packets.empty() && d.backlog.bytes > packetRoom) {
            auto [pkt, start] = d.backlog.packets.back();
            d.backlog.packets.pop_back();
            d.backlog.bytes -= std::min(d.backlog.bytes, std::size_t(std::max(pkt->size, 0)));
            d.countDropped(pkt, start, dropped);
        }
    }
    dropped.seconds = d.backlog.dropped.seconds - before;
    // An encoder waiting for room drops what it holds from now on.
    d.backlog.changed.notify_all();
    return dropped;
}

MovieWriter::Held MovieWriter::droppedHeld() const
{
    Impl& d = *m_impl;
    std::lock_guard guard(d.backlog.lock);
    return d.backlog.dropped;
}

MovieWriter::Held MovieWriter::giveUp()
{
    Impl& d = *m_impl;
    Impl::DroppedMedia unencoded;
    {
        std::lock_guard guard(d.stateLock);
        if (d.status == Status::completed || d.status == Status::cancelled || d.givenUp)
            return {};
        d.givenUp = true;
        unencoded = d.dropQueuedLocked(0);
        d.queueChanged.notify_all();
    }
    std::lock_guard guard(d.backlog.lock);
    const double before = d.backlog.dropped.seconds;
    Held dropped;
    d.countDropped(unencoded, dropped);
    d.backlog.cut = true;
    while (!d.backlog.packets.empty()) {
        auto [pkt, start] = d.backlog.packets.back();
        d.backlog.packets.pop_back();
        d.countDropped(pkt, start, dropped);
    }
    d.backlog.bytes = 0;
    dropped.seconds = d.backlog.dropped.seconds - before;
    dropped.encoderBytes = d.encoderBytes;
    dropped.givenUp = true;
    d.backlog.dropped.encoderBytes = dropped.encoderBytes;
    d.backlog.dropped.givenUp = true;
    // The encoder waiting for room, and the finish waiting for the file's
    // thread, go on at once.
    d.backlog.changed.notify_all();
    return dropped;
}

bool MovieWriter::isReadyForMoreMediaData(int input) const
{
    const Impl& d = *m_impl;
    std::lock_guard guard(d.stateLock);
    if (!d.checkInputLocked(input))
        return false;
    return d.roomLocked(static_cast<std::size_t>(input));
}

Expected<void> MovieWriter::appendAudio(int index, const AudioBuffer& buffer)
{
    Impl& d = *m_impl;
    if (auto ok = d.checkInput(index); !ok)
        return ok;
    Impl::Input& input = d.inputs[static_cast<std::size_t>(index)];
    if (!input.audio)
        return writerError(inputRefused, QStringLiteral("Input %1 does not take audio").arg(index));
    if (auto fault = d.injected(FaultPoint::append, index); !fault)
        return fault;
    if (buffer.isEmpty())
        return {};
    if (buffer.sampleRate() < 1 || buffer.channelCount() <= 0)
        return writerError(inputRefused, QStringLiteral("Audio buffer without a rate or channels"));
    if (d.queueDepth > 0) {
        Impl::Job job;
        job.input = index;
        job.audio = buffer;
        job.bytes = buffer.samples().size() * sizeof(float);
        return d.enqueue(std::move(job));
    }
    return d.runAudio(input, buffer);
}

Expected<void> MovieWriter::Impl::runAudio(Input& input, const AudioBuffer& buffer)
{
    Impl& d = *this;
    const int rate = static_cast<int>(buffer.sampleRate());
    if (!input.started) {
        input.started = true;
        if (buffer.presentationTime().isValid()) {
            const MediaTime offset = buffer.presentationTime().convertedTo(input.settings.sampleRate);
            const MediaTime start = d.sessionStart.convertedTo(input.settings.sampleRate);
            if (offset.isValid() && start.isValid() && offset.value > start.value)
                input.nextPts = offset.value - start.value;
        }
        if (auto led = d.leadWithSilence(input); !led)
            return led;
    }
    if (!input.converter || input.converterInRate != rate || input.converterInChannels != buffer.channelCount()
        || input.converterInLayout != buffer.layout()) {
        if (input.converter) {
            auto flushed = d.convertInto(input, nullptr, 0);
            if (!flushed)
                return flushed;
        }
        swr_free(&input.converter);
        AVChannelLayout inLayout{};
        av_channel_layout_default(&inLayout, buffer.channelCount());
        const AVSampleFormat inFormat =
            buffer.layout() == AudioBuffer::Layout::interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
        const int result = swr_alloc_set_opts2(&input.converter, &input.encoder->ch_layout, input.encoder->sample_fmt,
                                               input.encoder->sample_rate, &inLayout, inFormat, rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (result < 0 || swr_init(input.converter) < 0) {
            swr_free(&input.converter);
            return d.fail(encoderFailed, QStringLiteral("Could not convert the audio for the encoder"));
        }
        input.converterInRate = rate;
        input.converterInChannels = buffer.channelCount();
        input.converterInLayout = buffer.layout();
    }
    std::vector<const uint8_t*> planes;
    const auto& samples = buffer.samples();
    if (buffer.layout() == AudioBuffer::Layout::interleaved) {
        planes.push_back(reinterpret_cast<const uint8_t*>(samples.data()));
    } else {
        for (int c = 0; c < buffer.channelCount(); ++c)
            planes.push_back(reinterpret_cast<const uint8_t*>(buffer.planarChannel(c).data()));
    }
    auto converted = d.convertInto(input, planes.data(), static_cast<int>(buffer.frameCount()));
    if (!converted)
        return converted;
    return d.drainFifo(input, false);
}

Expected<void> MovieWriter::appendSample(int index, const EncodedSample& sample)
{
    return appendSample(index, EncodedSample(sample));
}

Expected<void> MovieWriter::appendSample(int index, EncodedSample&& sample)
{
    Impl& d = *m_impl;
    if (auto ok = d.checkInput(index); !ok)
        return ok;
    Impl::Input& input = d.inputs[static_cast<std::size_t>(index)];
    if (input.audio || input.video)
        return writerError(inputRefused, QStringLiteral("Input %1 encodes, it takes no stored samples").arg(index));
    if (auto fault = d.injected(FaultPoint::append, index); !fault)
        return fault;
    if (sample.isNull())
        return writerError(inputRefused, QStringLiteral("Empty sample"));
    const AVRational source{sample.timeBaseNum(), sample.timeBaseDen()};
    if (!std::move(sample).releaseInto(d.packet))
        return d.fail(writeFailed, QStringLiteral("Out of memory"));
    // Shift by the session start, counted in the sample's own time base.
    const MediaTime start = d.sessionStart;
    const std::int64_t shift = av_rescale_q(start.value, AVRational{1, start.scale}, source);
    if (d.packet->pts != AV_NOPTS_VALUE)
        d.packet->pts -= shift;
    if (d.packet->dts != AV_NOPTS_VALUE)
        d.packet->dts -= shift;
    av_packet_rescale_ts(d.packet, source, input.stream->time_base);
    d.packet->stream_index = input.stream->index;
    d.packet->pos = -1;
    auto written = d.deliverPacket(d.packet);
    av_packet_unref(d.packet);
    return written;
}

Expected<void> MovieWriter::appendVideo(int index, const VideoFrame& frame, MediaTime presentationTime)
{
    Impl& d = *m_impl;
    if (auto ok = d.checkInput(index); !ok)
        return ok;
    Impl::Input& input = d.inputs[static_cast<std::size_t>(index)];
    if (!input.video)
        return writerError(inputRefused, QStringLiteral("Input %1 does not take pictures").arg(index));
    if (frame.isNull() || !presentationTime.isValid())
        return writerError(inputRefused, QStringLiteral("A picture needs pixels and a time"));
    const MediaTime relative{presentationTime.value, presentationTime.scale};
    const std::int64_t pts = av_rescale_q_rnd(relative.value, AVRational{1, relative.scale}, input.encoder->time_base,
                                              AV_ROUND_NEAR_INF)
                             - av_rescale_q_rnd(d.sessionStart.value, AVRational{1, d.sessionStart.scale},
                                                input.encoder->time_base, AV_ROUND_NEAR_INF);
    if (pts <= input.lastVideoPts)
        return writerError(inputRefused, QStringLiteral("Picture times must increase (%1 after %2)")
                                             .arg(pts)
                                             .arg(input.lastVideoPts));
    if (auto fault = d.injected(FaultPoint::append, index); !fault)
        return fault;
    input.lastVideoPts = pts;
    if (d.queueDepth > 0) {
        Impl::Job job;
        job.input = index;
        job.frame = frame;
        job.pts = pts;
        job.bytes = std::size_t(std::max<std::int64_t>(frame.byteCount(), 0));
        job.start = double(pts) * av_q2d(input.encoder->time_base);
        job.end = job.start + 1.0 / input.videoSettings.nominalFrameRate;
        return d.enqueue(std::move(job));
    }
    return d.runVideo(input, frame, pts);
}

Expected<void> MovieWriter::Impl::runVideo(Input& input, const VideoFrame& frame, std::int64_t pts)
{
    Impl& d = *this;
    const AVFrame* source = frame.avFrame();
    AVCodecContext* encoder = input.encoder;
    // RGB in: BT.709 limited-range YUV out, matching the track's colour tags.
    // YUV in (decoded or captured pictures): the values are kept as they are,
    // only brought to limited range, since the same table on both sides is
    // what keeps the scaler from converting between matrices. A full-range
    // picture is handed over as the scaler's full-range ("J") format, as its
    // plain copy of one format to itself would not change the range.
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source->format));
    const bool rgb = described && (described->flags & AV_PIX_FMT_FLAG_RGB);
    AVPixelFormat sourceFormat = static_cast<AVPixelFormat>(source->format);
    if (!rgb && source->color_range == AVCOL_RANGE_JPEG) {
        if (sourceFormat == AV_PIX_FMT_YUV420P)
            sourceFormat = AV_PIX_FMT_YUVJ420P;
        else if (sourceFormat == AV_PIX_FMT_YUV422P)
            sourceFormat = AV_PIX_FMT_YUVJ422P;
        else if (sourceFormat == AV_PIX_FMT_YUV444P)
            sourceFormat = AV_PIX_FMT_YUVJ444P;
    }
    const bool fullRange = rgb || source->color_range == AVCOL_RANGE_JPEG || sourceFormat == AV_PIX_FMT_YUVJ420P
                           || sourceFormat == AV_PIX_FMT_YUVJ422P || sourceFormat == AV_PIX_FMT_YUVJ444P;
    AVFrame* picture = input.picture;
    av_frame_unref(picture);
    if (!rgb && !fullRange && sourceFormat == encoder->pix_fmt && source->width == encoder->width
        && source->height == encoder->height) {
        // Already the encoder's format, size and range: the picture is handed
        // over as it is (the encoders copy what they keep), with its own
        // frame type, side data and tags left behind.
        if (av_frame_ref(picture, source) < 0)
            return d.fail(encoderFailed, QStringLiteral("Out of memory"));
        while (picture->nb_side_data > 0)
            av_frame_remove_side_data(picture, picture->side_data[0]->type);
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        picture->key_frame = 0;
        return encodePicture(input, picture, pts);
    }
    input.scaler = sws_getCachedContext(input.scaler, source->width, source->height, sourceFormat, encoder->width,
                                        encoder->height, encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!input.scaler)
        return d.fail(encoderFailed, QStringLiteral("Cannot convert %1x%2 pictures for the encoder")
                                         .arg(source->width)
                                         .arg(source->height));
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    int* inTable = nullptr;
    int* outTable = nullptr;
    int inFull = 0, outFull = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(input.scaler, &inTable, &inFull, &outTable, &outFull, &brightness, &contrast,
                                 &saturation)
        >= 0)
        sws_setColorspaceDetails(input.scaler, rgb ? inTable : coefficients, fullRange ? 1 : 0, coefficients, 0,
                                 brightness, contrast, saturation);
    picture->format = encoder->pix_fmt;
    picture->width = encoder->width;
    picture->height = encoder->height;
    if (av_frame_get_buffer(picture, 0) < 0)
        return d.fail(encoderFailed, QStringLiteral("Out of memory"));
    sws_scale(input.scaler, source->data, source->linesize, 0, source->height, picture->data, picture->linesize);
    return encodePicture(input, picture, pts);
}

Expected<void> MovieWriter::Impl::encodePicture(Input& input, AVFrame* picture, std::int64_t pts)
{
    Impl& d = *this;
    AVCodecContext* encoder = input.encoder;
    picture->pts = pts;
    // A fragment is one group of pictures: a picture that comes a key frame
    // interval of media time after the last key frame is one, however few
    // pictures came between (the group's count of pictures alone would
    // stretch a group over pictures that never came).
    if (d.fragmentInterval > 0 && input.pass == 0) {
        const std::int64_t interval = av_rescale_q(std::llround(input.videoSettings.keyFrameInterval * 1e6),
                                                   AVRational{1, 1000000}, encoder->time_base);
        if (input.lastKeyPts == INT64_MIN || pts - input.lastKeyPts >= interval) {
            picture->pict_type = AV_PICTURE_TYPE_I;
            input.lastKeyPts = pts;
        }
    }
    picture->color_primaries = AVCOL_PRI_BT709;
    picture->color_trc = AVCOL_TRC_BT709;
    picture->colorspace = AVCOL_SPC_BT709;
    picture->color_range = AVCOL_RANGE_MPEG;
    auto encoded = d.encode(input, picture);
    av_frame_unref(picture);
    return encoded;
}

Expected<void> MovieWriter::markAsFinished(int index)
{
    Impl& d = *m_impl;
    if (auto ok = d.checkInput(index); !ok)
        return ok;
    Impl::Input& input = d.inputs[static_cast<std::size_t>(index)];
    if (d.queueDepth > 0) {
        {
            std::lock_guard guard(d.stateLock);
            input.closed = true;
        }
        Impl::Job job;
        job.input = index;
        job.finish = true;
        return d.enqueue(std::move(job));
    }
    return d.finishInput(input);
}

bool MovieWriter::canPerformMultiplePasses(int index) const
{
    const Impl& d = *m_impl;
    return index >= 0 && index < static_cast<int>(d.inputs.size())
           && d.inputs[static_cast<std::size_t>(index)].passOnAppend > 0;
}

int MovieWriter::currentPass(int index) const
{
    const Impl& d = *m_impl;
    if (index < 0 || index >= static_cast<int>(d.inputs.size()))
        return 1;
    return std::max(1, d.inputs[static_cast<std::size_t>(index)].passOnAppend);
}

Expected<void> MovieWriter::markCurrentPassAsFinished(int index)
{
    Impl& d = *m_impl;
    if (auto ok = d.checkInput(index); !ok)
        return ok;
    Impl::Input& input = d.inputs[static_cast<std::size_t>(index)];
    if (input.passOnAppend != 1)
        return writerError(badState, QStringLiteral("Input %1 has no further pass").arg(index));
    input.passOnAppend = 2;
    input.lastVideoPts = INT64_MIN;
    if (d.queueDepth > 0) {
        Impl::Job job;
        job.input = index;
        job.endPass = true;
        return d.enqueue(std::move(job));
    }
    return d.endFirstPass(input);
}

Expected<void> MovieWriter::finishWriting()
{
    Impl& d = *m_impl;
    // A movie given up (giveUp) while this waits ends as a cancel.
    const auto givenUp = [&]() -> Expected<void> {
        cancelWriting();
        std::lock_guard guard(d.stateLock);
        return d.error ? *d.error : writerError(badState, QStringLiteral("The movie was given up"));
    };
    d.stopEncoderThread(true);
    if (d.givenUp)
        return givenUp();
    if (d.status != Status::writing) {
        if (d.status == Status::failed && d.error) {
            // Nothing of a failed write is kept: its file and statistics go.
            const Error failure = *d.error;
            cancelWriting();
            return failure;
        }
        return writerError(badState, QStringLiteral("The writer is not writing"));
    }
    if (auto fault = d.injected(FaultPoint::finish, -1); !fault) {
        cancelWriting();
        return fault;
    }
    for (Impl::Input& input : d.inputs) {
        if (auto finished = d.finishInput(input); !finished) {
            cancelWriting();
            d.setStatus(Status::failed);
            return finished;
        }
    }
    // What still waits for the file goes in before the trailer.
    if (!d.drainBacklog())
        return givenUp();
    if (d.currentStatus() == Status::failed && d.error) {
        const Error failure = *d.error;
        cancelWriting();
        return failure;
    }
    // The movie's end is written here, not on the file's thread: its write
    // counts as one (fileWriteHeldFor), so a folder that stops taking writes
    // as the movie ends is told as soon as one mid-take is.
    d.beginFileWrite();
    int result = av_write_trailer(d.format);
    if (result >= 0) {
        avio_flush(d.format->pb);
        result = d.format->pb->error;
    }
    if (result < 0) {
        d.endFileWrite();
        d.failIO(result, QStringLiteral("Could not finish"));
        cancelWriting();
        d.setStatus(Status::failed);
        return *d.error;
    }
    avio_closep(&d.format->pb);
    d.endFileWrite();
    d.writingBytes = 0;
    // Tracks shown to an end of their own (setPresentationEnd): a movie
    // written whole has its header complete now.
    std::vector<std::pair<std::uint32_t, double>> ends;
    for (const Impl::Input& input : d.inputs)
        if (input.presentationEnd.isValid() && d.fragmentInterval <= 0)
            // The muxer numbers the tracks as their streams, from 1.
            ends.emplace_back(std::uint32_t(input.stream->index + 1),
                              input.presentationEnd.seconds() - d.sessionStart.seconds());
    if (!ends.empty()) {
        if (auto ended = endTrackPresentations(d.tempPath, ends); !ended) {
            QFile::remove(d.tempPath);
            return d.fail(writeFailed, ended.error().message);
        }
    }
    const QByteArray temp = QFile::encodeName(d.tempPath);
    const QByteArray target = QFile::encodeName(d.path);
    // Room set aside past the movie's end goes back (a truncation to the
    // same length frees it).
    if (struct stat info {}; d.setAsideBytes > 0 && ::stat(temp.constData(), &info) == 0
                             && info.st_size < d.setAsideBytes)
        (void)::truncate(temp.constData(), info.st_size);
    if (const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (d.tempPath != d.path && d.keepsExistingFile) {
        const Expected<QString> moved = moveToFreeName(d.tempPath, d.path);
        if (!moved) {
            QFile::remove(d.tempPath);
            return d.fail(writeFailed, QStringLiteral("Could not move the finished movie to %1: %2")
                                           .arg(d.path, moved.error().message));
        }
        d.path = *moved;
        d.namedTemp->landed();
        d.setStatus(Status::completed);
        return {};
    }
    // rename() replaces the destination in one step: readers see the old
    // movie or the new one, never a half-written file.
    if (d.tempPath != d.path && std::rename(temp.constData(), target.constData()) != 0) {
        const int code = errno;
        QFile::remove(d.tempPath);
        return d.fail(writeFailed, QStringLiteral("Could not move the finished movie to %1: %2")
                                       .arg(d.path, QString::fromLocal8Bit(std::strerror(code))));
    }
    if (d.namedTemp)
        d.namedTemp->landed();
    d.removePassStatistics();
    d.setStatus(Status::completed);
    return {};
}

void MovieWriter::cancelWriting()
{
    Impl& d = *m_impl;
    d.signalBacklogStop(false);
    d.stopEncoderThread(false);
    // Nothing encodes any more: the encoders' memory goes before the wait
    // for the file's thread, which a folder that takes no writes may hold.
    d.freeEncoders();
    d.stopBacklog(false);
    if (d.status == Status::completed || d.status == Status::cancelled)
        return;
    if (d.format && d.format->pb)
        avio_closep(&d.format->pb);
    d.writingBytes = 0;
    // A fragmented movie keeps the fragments written so far: it is playable
    // as it stands, as after a crash.
    const bool keep = d.tempPath == d.path && d.headerWritten;
    if (d.tempCreated && !keep)
        QFile::remove(d.tempPath);
    d.removePassStatistics();
    if (d.status == Status::failed)
        return;
    std::optional<Error> givenUp;
    if (d.givenUp)
        givenUp = d.givenUpError();
    std::lock_guard guard(d.stateLock);
    d.status = Status::cancelled;
    if (givenUp)
        d.error = givenUp;
}

MovieWriter::Status MovieWriter::status() const
{
    return m_impl->currentStatus();
}

std::optional<Error> MovieWriter::error() const
{
    std::lock_guard guard(m_impl->stateLock);
    return m_impl->error;
}

}  // namespace corvallet
