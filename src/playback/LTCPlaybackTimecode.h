#pragma once

#include "foundation/Tasks.h"
#include "model/LTCSection.h"
#include "model/TimecodeSegment.h"
#include "playback/LTCMarker.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

class LTCSynth;

// The timecode side of playback: the scan of the loaded take's LTC track (once
// per file and run), its sections and timeline ticks, the timecode text at any
// playback time, and LTC synthesised into the fourth output for takes whose
// LTC track turned out empty. The player owns one and forwards to it. Main
// thread, except mixLTCIntoPlaybackAudio (the audio feeder's queue).
class LTCPlaybackTimecode : public QObject {
    Q_OBJECT

public:
    using Chunk = std::vector<std::vector<float>>;
    using ChunkHandler = std::function<void(const Chunk& chunk)>;

    // What a scan of one file found: its runs (none when the file has no LTC
    // track or nothing in it decodes) and the LTC frames they came from.
    struct ScanOutcome {
        std::optional<QList<TimecodeSegment>> segments;
        int frames = 0;
    };
    // Blocking; runs on a worker thread.
    using Scanner = std::function<ScanOutcome(const QString& path, const CancelToken& cancel)>;

    // What the player tells about itself.
    struct Player {
        std::function<std::optional<QString>()> loadedURL;
        std::function<double()> duration;  // 0 or less while not known
        std::function<double()> fps;
        // The player's own time, else the published playhead.
        std::function<double()> currentTime;
        // Publishes the transport's timecode text.
        std::function<void(const QString&)> setCurrentTimecode;
    };

    // What the cue manager holding the loaded take's metadata answers.
    struct CueTimecode {
        std::function<QList<LTCSection>()> ltcSections;
        std::function<void(const std::optional<QList<TimecodeSegment>>& segments, const QString& url)>
            applyScannedTimecode;
        std::function<std::optional<QString>(double time, double frameRate)> timecodeText;
        std::function<bool()> isDropFrame;
        // The loaded sidecar's timecode frame rate; none when no sidecar is loaded.
        std::function<std::optional<double>()> sidecarFrameRate;
    };

    using Log = std::function<void(const QString& level, const QString& category, const QString& message)>;

    static constexpr auto kGapText = "--:--:--:--";

    explicit LTCPlaybackTimecode(Player player, QObject* parent = nullptr);
    ~LTCPlaybackTimecode() override;

    // Default: the timecode recovery's scan of the track named "LTC" (else
    // the first one marked "zxx").
    void setScanner(Scanner scanner);
    // None: no cue manager (no sections, every text is the gap text).
    void setCueTimecode(std::optional<CueTimecode> cue);
    // Default: the application log.
    void setLog(Log log);
    // Where chunks go after the LTC was mixed in; any thread.
    void setOnPlaybackAudioChunk(ChunkHandler handler);

    // Every file loaded: the cached answer at once, else a scan off the main
    // thread whose result is applied here later (dropped when another file
    // was loaded or another scan started meanwhile).
    void startLTCScan(const QString& url);
    void applyLTCScanResult(const QString& url, const std::optional<QList<TimecodeSegment>>& segments, int frames,
                            std::chrono::steady_clock::time_point start);
    void reloadLTCMarkers();
    void rebuildLTCSynth();
    // Load and unload: no answer for the new file yet, no synthesiser.
    void reset();

    // Ticks about twelve to a section, 5 to 10 s apart, labelled at `fps` in
    // the section's own notation (the first label is its start text).
    static QList<LTCMarker> buildLTCMarkers(const QList<LTCSection>& sections, double fps);

    QString timecodeString(double time) const;
    bool isInLTCGap(double time) const;
    // The rate timecode is shown and synthesised at.
    double timecodeRate() const;

    // The feeder's chunk callback: with a synthesiser the chunk is widened to
    // four outputs and the fourth carries LTC for `time`.
    void mixLTCIntoPlaybackAudio(Chunk chunk, double time);

    const QList<LTCSection>& ltcSections() const { return m_ltcSections; }
    const QList<LTCMarker>& ltcMarkers() const { return m_ltcMarkers; }
    std::optional<bool> recordedLTCFound() const { return m_recordedLTCFound; }
    bool hasLTCSynth() const;
    bool isScanning() const { return m_scanToken.has_value(); }
    // Entries never leave the cache: a file is scanned once per run.
    bool isCached(const QString& url) const { return m_ltcScanCache.contains(url); }

    static ScanOutcome scanLTCTrack(const QString& path, const CancelToken& cancel);

signals:
    void ltcSectionsChanged();
    void ltcMarkersChanged();
    void recordedLTCFoundChanged();
    void scanFinished(const QString& url);

private:
    void setRecordedLTCFound(std::optional<bool> found);
    void log(const QString& level, const QString& category, const QString& message) const;

    Player m_player;
    std::optional<CueTimecode> m_cue;
    Scanner m_scanner;
    Log m_log;

    QList<LTCSection> m_ltcSections;
    QList<LTCMarker> m_ltcMarkers;
    QHash<QString, std::optional<QList<TimecodeSegment>>> m_ltcScanCache;
    std::optional<bool> m_recordedLTCFound;
    std::optional<CancelToken> m_scanToken;
    std::uint64_t m_scanGeneration = 0;

    // Swapped on the main thread, rendered on the feeder's queue.
    mutable std::mutex m_mixMutex;
    std::shared_ptr<LTCSynth> m_ltcSynth;
    ChunkHandler m_onPlaybackAudioChunk;
};

}  // namespace corvallet
