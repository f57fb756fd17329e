#pragma once

#include "foundation/Expected.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/EncodedSample.h"
#include "platform/media/MediaFormatDescription.h"
#include "platform/media/MovieFileType.h"
#include "platform/media/VideoFrame.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// Writes a movie file the way an asset writer does: create it for a path and
// a file type, add one input per track, start writing, start the session at a
// source time, append media with presentation times, mark inputs finished and
// finish. The file is written beside its destination under a hidden temporary
// name of its own (".tmp_<name>.<suffix>", NamedTempFile: a leftover of a
// killed process never stands in its way, and one an hour old goes once a
// write lands) and only replaces the destination when finishing succeeds, so
// a failed or cancelled write leaves whatever stood there untouched; a fragmented movie
// is written in place instead (see setMovieFragmentInterval). Finishing syncs
// the file to disk before it reports success. One thread at a time calls it.
// By default appends encode and write before they return, so an input is
// ready for more data whenever the writer is writing and the input is not
// finished; with setEncodesOnOwnThread they are queued instead.
class MovieWriter {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    // An encoded audio track; appended buffers are float PCM of any layout at
    // `sampleRate` with `channelCount` channels.
    struct AudioSettings {
        // AAC is written into MPEG-4 files only (as linear PCM into movies).
        enum class Format { linearPCM16, appleLossless, aac };
        Format format = Format::linearPCM16;
        int sampleRate = 48000;
        int channelCount = 2;
        int bitDepthHint = 16;
        int bitRate = 96000;  // AAC only
    };

    // An encoded picture track fed with 32-bit BGRA (or any) frames; written
    // as BT.709, limited range. H.264 and HEVC never reorder frames (no
    // B-frames: decode order is presentation order, so no negative decode
    // times); ProRes LT uses a fixed quality scale instead of a bitrate.
    struct VideoSettings {
        enum class Codec { h264, hevc, proResLT };
        Codec codec = Codec::h264;
        int width = 0;
        int height = 0;
        std::int64_t averageBitRate = 12'000'000;  // bits per second; H.264 and HEVC
        // A data-rate limit (the encoder's VBV): the highest rate and the
        // buffer it is measured over, in bits; 0 leaves the rate free.
        std::int64_t maxBitRate = 0;
        std::int64_t bufferSize = 0;
        // Units of the track's presentation times: appended times are kept
        // exactly when their scale divides it.
        std::int32_t timeScale = 90000;
        double nominalFrameRate = 25;
        // A key frame at least this often (seconds), so every fragment of a
        // fragmented movie starts with one.
        double keyFrameInterval = 1.0;
        int proResQualityScale = 9;
        // H.264 and HEVC: a constant quality (the encoders' CRF, 0 best to
        // 51) in place of the average bit rate; the data-rate limit still holds.
        std::optional<int> constantRateFactor;
        // H.264 and HEVC at an average bit rate: two passes over the same
        // pictures. The first only measures them (its packets are dropped and
        // its statistics go to a private temporary folder); the second
        // writes the track, spending the bits where the measurements say.
        // The statistics are removed when the writer finishes, fails, is
        // cancelled or goes.
        bool twoPass = false;
        // H.264 and HEVC: the pictures come from a live source and a killed
        // writer must lose as little as possible, so the encoder holds no
        // picture back: no look-ahead, no frame threads (one picture is
        // encoded in slices on several threads), each packet handed to the
        // muxer as its picture is encoded. Offline encodes keep the look-ahead,
        // which spends the bits better.
        bool expectsMediaDataInRealTime = false;
        // H.264 and HEVC: the threads the encoder may use; 0 lets it choose
        // (one and a half per core, each holding pictures of its own).
        int encoderThreads = 0;
        // How far a player turns the pictures for display, counter-clockwise
        // in degrees (a multiple of 90; 0 shows them as stored): stored as
        // the track's display matrix, as a turned source keeps it.
        int displayRotation = 0;
    };

    // The CRF of a quality between 0 and 1 (1 best): 51 - 40 x quality,
    // rounded, so 0.7 is 23.
    static int rateFactorForQuality(double quality);

    // Where an injected fault strikes: an append call, the encoder, a write
    // to the file, the finish.
    enum class FaultPoint { append, encode, write, finish };
    // Consulted at each fault point (input -1 for writes and the finish); an
    // error returned fails the writer there as a real fault would. Tests only.
    using FaultInjector = std::function<std::optional<Error>(FaultPoint point, int input)>;

    static constexpr auto kErrorDomain = "media.writer";
    enum ErrorCode { createFailed = 1, badState, inputRefused, encoderFailed, writeFailed, diskFull, headerRoomExceeded };

    // Fails when the destination's folder cannot take the temporary file.
    static Expected<std::unique_ptr<MovieWriter>> create(const QString& path, MovieFileType type);
    // Cancels an unfinished write.
    ~MovieWriter();

    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Where the movie is written (after finishWriting: where it went).
    QString path() const;
    MovieFileType fileType() const;
    // The movie's creation date (written as creation_time); default: when the
    // writer was created. Before startWriting.
    void setCreationTime(const QDateTime& time);

    // Before startWriting: the movie is written as fragments directly at its
    // path, so a killed writer leaves a playable file that lacks at most the
    // fragment being gathered. A fragment is cut before each key frame of the
    // picture track (so each holds one group of pictures, at most the key
    // frame interval of media time: set it no longer than `seconds`), and by
    // media time when no key frame came for twice `seconds` (a stalled
    // picture, a movie without one). At each cut the media every track has
    // handed over so far is written to the file first; then the fragment is
    // reported written (see setOnFragmentWritten).
    void setMovieFragmentInterval(double seconds);

    // What a fragmented movie's file holds: the fragments written to it so
    // far, the media time (seconds from the session's start) up to which it
    // holds the picture track (the end of its last picture written; of the
    // last media written when there is no picture track) and the pictures.
    // The bytes are in the file (the kernel's) when reported, so they outlive
    // a killed process; they reach the disk itself when the movie finishes.
    struct WrittenExtent {
        int fragments = 0;
        double seconds = 0;
        std::int64_t pictures = 0;
    };
    // Called on the thread that writes (the encoder thread when appends are
    // queued) after each fragment reached the file; any thread may set it.
    void setOnFragmentWritten(std::function<void(const WrittenExtent&)> handler);
    // Any thread: what the file held after the last fragment written.
    WrittenExtent writtenExtent() const;
    // Before startWriting, for a movie written whole: the movie header goes
    // before the media (MPEG-4 "faststart"), so a player can start while the
    // file still downloads. Ignored for fragmented movies.
    void setFastStart(bool fastStart);
    // Before startWriting, with the header first, for a movie whose inputs
    // pass stored samples through or encode sound: at most `samples` stored
    // samples will be appended in all, and at most `soundFrames` frames of
    // sound to each input that encodes sound. Room for the header of such a
    // movie is kept before the media and the header written into it at the
    // finish, so the file is written once, not moved along behind its header
    // afterwards (the rest of the room is a free box). A sample past the
    // room fails its append (headerRoomExceeded) and the movie is not
    // finished: write it again without the room.
    void setHeaderRoom(std::int64_t samples, std::int64_t soundFrames = 0);
    // Before startWriting, for a movie written whole: about how many bytes
    // of media it will hold (a copy's stored samples, as its source's index
    // tells them). Their room on the disk is set aside when writing starts,
    // so neither the writes nor the flush look for it a little at a time;
    // what is left unused is given back at the finish.
    void setExpectedMediaBytes(std::int64_t bytes);
    // Before startWriting, for a movie written whole: the finished movie
    // never replaces a file found at its path when it is moved into place;
    // it takes the first free "<name> 2", "<name> 3", … instead, and path()
    // then answers where it went.
    void setKeepsExistingFile(bool keeps);
    void setFaultInjector(FaultInjector injector);
    // Before startWriting: appends hand their media to a bounded queue per
    // input (`queueDepth` items, the one being encoded included; a sound
    // input holds a few seconds of sound instead, encoded ahead of the
    // pictures queued before it) in front of one encoder thread, so a slow
    // encoder or disk never blocks the caller. An input whose queue is full
    // is not ready for more media data (an append is then refused); a failure
    // on the encoder thread shows in status() and error() and in the result
    // of the next call. finishWriting() lets the queued media through first.
    void setEncodesOnOwnThread(int queueDepth);
    // Before startWriting, with setEncodesOnOwnThread: a picture input holds
    // pictures spanning less than `seconds` by their own times (the one
    // being encoded included; a picture's span lasts one frame of the
    // input's nominal rate) and less than `maxBytes` of them, instead of a
    // count: a camera at a low rate holds no more seconds than one at the
    // input's rate, large pictures no more memory than small ones.
    void setPictureQueueBound(double seconds, std::size_t maxBytes);
    // Before startWriting, with setEncodesOnOwnThread: the encoded media
    // reaches the file through a thread of its own, in front of which up to
    // `seconds` of it (and at most `maxBytes`) wait in memory, so a disk that
    // takes no writes for a while holds up neither the encoder nor the
    // caller. Once that is full the encoder waits for the disk, and an input
    // whose queue fills meanwhile is not ready for more media data.
    // finishWriting() lets what waits reach the file first.
    void setWriteBacklog(double seconds, std::size_t maxBytes);
    // Whether that backlog is full: the file has taken no writes for as long
    // as it holds, and the encoder waits for it.
    bool isWaitingForWrites() const;
    // Any thread: a count that grows each time the writer moves its movie
    // on (an encoder took a picture or sound or handed out encoded media,
    // the file took a packet or a fragment); it stands still while the
    // writer waits, for its folder above all. Whoever waits for a finish
    // tells by it a slow encoder (a busy computer) from a folder that takes
    // no writes.
    std::uint64_t progress() const;
    // Any thread, with setWriteBacklog: how long the write the file's thread
    // is in, or finishWriting's write of the movie's end (its trailer, the
    // flush and close of the file; not the sync after), has lasted so far;
    // zero while none is under way. A folder that takes no writes holds that
    // write for as long as it takes none.
    std::chrono::nanoseconds fileWriteHeldFor() const;
    // The same measure, for a watch that may outlive the writer (whose
    // finish runs on a thread that owns it).
    std::function<std::chrono::nanoseconds()> fileWriteWatch() const;
    // What the writer keeps in memory for its movie that the file does not
    // hold yet, or that letting the writer go would free: its bytes in all,
    // and the pictures waiting among them with the picture time they span
    // (seconds, from the start of the first to the end of the last).
    struct Held {
        std::size_t bytes = 0;
        std::int64_t pictures = 0;
        double seconds = 0;
        // Of `bytes`: the pictures and sound queued in front of the encoders
        // (setEncodesOnOwnThread), not encoded yet.
        std::size_t queuedBytes = 0;
        // Of `bytes`: the encoded media waiting in the backlog for the file.
        std::size_t packetBytes = 0;
        // Of `bytes`: the encoders' own memory (the pictures they work on and
        // refer to, their look-ahead, their threads' buffers), estimated from
        // their settings; freed once their inputs are finished, or when the
        // writer is given up or goes.
        std::size_t encoderBytes = 0;
        // Of `bytes`: what the file is being handed now (the fragment
        // gathered, the packet being written), freed once it took it.
        std::size_t writingBytes = 0;
        // droppedHeld(): the writer was given up (giveUp).
        bool givenUp = false;
    };
    // Any thread: what the writer holds now.
    Held held() const;
    // Any thread: the writer holds at most `bytes` from now on, as far as
    // giving up media does it. What it holds beyond them now is dropped:
    // first the newest pictures and sound queued in front of the encoders,
    // then the newest encoded media waiting for the file; from then on every
    // picture and packet that would follow what is kept is dropped too, so the
    // file ends where that ends (the finish still writes it whole). The
    // encoders and what the file is being handed are not given up: they stay
    // counted. The backlog then holds no more than the rest of `bytes` (an
    // encoder waits for room past it, as for a full backlog). Answers what
    // this call dropped (`bytes` media only); droppedHeld() counts what was
    // dropped after it as well.
    Held holdAtMost(std::size_t bytes);
    Held droppedHeld() const;
    // Any thread, for a writer whose finish (or cancel) waits for its folder:
    // gives the movie up. Every picture and sound still queued and every
    // packet waiting for the file is dropped, the encoders stop and are freed
    // once the thread that finishes sees it (at once when it waits for the
    // encoders or the file's thread, not while a write of its own is held
    // up), and that finish (or the next) ends as a cancel: a fragmented movie
    // keeps the fragments already written, status() is cancelled and error()
    // says what was lost. Answers what was dropped, with the encoders' memory
    // this frees. Does nothing once the movie is completed or cancelled.
    Held giveUp();
    // Any thread: `freed` is told, on the thread that frees them, each time
    // encoders' memory this writer held is freed (held() no longer counts
    // it). It takes no lock the writer's callers may hold.
    void setOnMemoryFreed(std::function<void()> freed);

    // Before startWriting. A track's name is written both as its title and
    // as its handler name, so readers find it by handler name. Return the
    // input's number.
    Expected<int> addAudioInput(const AudioSettings& settings, const QString& trackName = {});
    Expected<int> addVideoInput(const VideoSettings& settings, const QString& trackName = {});
    // ISO 639-2 code of a track ("zxx": no linguistic content). Before startWriting.
    void setLanguageCode(int input, const QString& code);
    // Before finishWriting, for a movie written whole: the input's track is
    // shown up to `end` (a source time, as the session's start is) and no
    // further, though samples after it stay in the file: a copy keeps the
    // pictures past a cut that the pictures before it are decoded from. Its
    // edit list ends there, and the track's and movie's lengths with it. A
    // track that ends earlier keeps its own end.
    void setPresentationEnd(int input, MediaTime end);
    // Samples appended as stored, described by `sourceFormatHint` (codec and
    // display matrix are taken over).
    Expected<int> addPassthroughInput(const MediaFormatDescription& sourceFormatHint, const QString& trackName = {});

    Expected<void> startWriting();
    // Source time that becomes time zero of the file.
    void startSession(MediaTime sourceTime);

    bool isReadyForMoreMediaData(int input) const;
    // Audio follows on from the previous buffer of the input; the first
    // buffer's presentation time (when valid) places the track's start.
    Expected<void> appendAudio(int input, const AudioBuffer& buffer);
    Expected<void> appendSample(int input, const EncodedSample& sample);
    // The same, the sample's packet handed over (no new reference to its
    // bytes when the sample was their only holder); the sample is null after.
    Expected<void> appendSample(int input, EncodedSample&& sample);
    // Times must increase strictly; the frame is converted to the encoder's
    // size and format as needed.
    Expected<void> appendVideo(int input, const VideoFrame& frame, MediaTime presentationTime);
    // Flushes the input's encoder; further appends are refused.
    Expected<void> markAsFinished(int input);

    // Whether a picture input encodes in two passes (VideoSettings::twoPass).
    bool canPerformMultiplePasses(int input) const;
    // The pass an input is in: 1 (every single-pass input) or 2.
    int currentPass(int input) const;
    // Ends the first pass of a two-pass input: its measurements are
    // completed and the second pass starts, taking the same pictures again
    // from time zero. Refused for any other input or pass.
    Expected<void> markCurrentPassAsFinished(int input);

    // Finishes every input, completes the file and moves it into place.
    Expected<void> finishWriting();
    // Stops and removes the temporary file.
    void cancelWriting();

    Status status() const;
    std::optional<Error> error() const;

private:
    struct Impl;
    explicit MovieWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvallet
