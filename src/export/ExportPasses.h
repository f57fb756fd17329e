#pragma once

#include "export/OnlineExportSettings.h"
#include "foundation/Expected.h"
#include "model/SidecarData.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class MovieReader;
class MovieWriter;
struct MovieTrack;

// The one flag an export's threads share: set once the export is to stop.
class ExportCancel {
public:
    void cancel()
    {
        std::lock_guard lock(m_lock);
        m_flag = true;
    }
    bool isCancelled() const
    {
        std::lock_guard lock(m_lock);
        return m_flag;
    }
    // Sets the flag; true when it was set before.
    bool exchange()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_flag, true);
    }

private:
    mutable std::mutex m_lock;
    bool m_flag = false;
};

// One re-encoded export of a recording into a new MPEG-4 file: decoded
// pictures (with the watermark blended in) go through the chosen video
// encoder on the queue "corvallet.export.video" (read twice when the
// settings ask for two passes: once to measure, once to write) while the
// sound goes through AAC at 48 kHz on "corvallet.export.audio"; the two share only the cancel
// flag and the writer, under its lock. The file appears at its destination
// only once complete: a failure or cancel leaves whatever stood there, and no
// partial file.
//
// Blocking: run it off the main thread.
class ExportPasses {
public:
    struct Callbacks {
        // Fraction done, on the video thread.
        std::function<void(double)> progress;
        // About once a second, a picture 240 pixels wide, on the video thread.
        std::function<void(const QImage&)> preview;
    };

    struct Services {
        // Puts the cut cue metadata into the finished file (best effort).
        std::function<void(const SidecarData& sidecar, const QString& movie)> attachCueMetadata;
        // Warnings; default: the application log and telemetry.
        std::function<void(const QString& category, const QString& message)> warn;
        // Opens the source for each reader the export uses (the pictures,
        // the sound, a second picture pass); default: MovieReader::open.
        std::function<Expected<std::unique_ptr<MovieReader>>(const QString& source)> openSource;
        // Sees the writer once it exists, before anything is added to it
        // (tests inject faults through it).
        std::function<void(MovieWriter&)> writerCreated;
    };

    // How the sound of an export is laid out: each entry one AAC track made of
    // the listed source tracks' channels. Two tracks listed together make one
    // stereo track, the first on the left and the second on the right; a
    // single track is mixed to one channel, or to two identical ones.
    struct AudioTrackPlan {
        QList<int> sources;
        int channelCount = 1;
        // One source channel written to both channels.
        bool duplicateMono = false;
        bool operator==(const AudioTrackPlan&) const = default;
        // The channels read from each listed source track: its own for a
        // lone track, one for a pair or dual mono.
        int sourceChannelCount() const { return sources.size() == 1 && !duplicateMono ? channelCount : 1; }
    };
    // No list: every source track as its own track, with its own channels;
    // three or more listed: each as its own track; two: one stereo track; one:
    // mono, or dual mono. Indices outside the file are dropped; with none left
    // the first track is taken. A list for a file without sound gives one
    // track with no sources: silence, two channels for dual mono or a pair.
    static QList<AudioTrackPlan> audioPlan(const std::optional<QList<int>>& indices, bool dualMono,
                                           const QList<int>& sourceChannelCounts);
    // The plan for a source's sound tracks as its reader lists them (a track
    // that does not tell its channels counts as two).
    static QList<AudioTrackPlan> audioPlanFor(const std::optional<QList<int>>& indices, bool dualMono,
                                              const QList<MovieTrack>& sourceTracks);
    // The name an exported track carries: the source track's own when it is
    // made of one, none for a pair or silence.
    static QString audioTrackName(const AudioTrackPlan& entry, const QList<MovieTrack>& sourceTracks);

    static Expected<void> attempt(const QString& source, const QString& destination,
                                  const OnlineExportSettings& settings, const std::optional<SidecarData>& metadata,
                                  const Callbacks& callbacks, std::shared_ptr<ExportCancel> cancel,
                                  const Services& services = {});

    // Whether the two paths name one file (same device and inode).
    static bool isSameFile(const QString& a, const QString& b);
    // How long the source's picture runs: its first picture track's own
    // length, else the movie's. The movie's is its longest track's, and a
    // take's sound may run on past its last picture; a clip ends with its
    // picture, every track with it.
    static double pictureSeconds(const MovieReader& reader);
    // Where the source's picture starts on its timeline: its first picture
    // track's first picture, 0 when the file does not say. A take whose first
    // pictures were lost (a loaded recorder refused them) holds sound from
    // before it; a clip starts with its picture, every track with it, each
    // in its place against the picture.
    static double pictureStart(const MovieReader& reader);
};

}  // namespace corvallet
