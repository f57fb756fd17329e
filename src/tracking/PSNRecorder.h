#pragma once

#include "tracking/PSNTrackWriter.h"
#include "tracking/PSNTracker.h"
#include "tracking/TrackingLog.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SerialQueue;

// Turns the PosiStageNet frames received during a take into the take's
// tracking file "<take>_psn.bin" beside its movie. The trackers of the first
// frame that carries any fix the file's tracker set; frames are kept at up to
// 30 per second.
//
// The file is written as the take runs, so a crash keeps what was recorded:
// while the take's movie path is known, the header goes to the tracking file
// beside it at once, the first frame with it and the rest about once a second
// (and at the end), written and synced on the recorder's own queue
// ("com.corvallet.psn.file"). A cut file reads back whole up to its last
// complete frame. When the take is finished the complete file is written in
// one atomic replace beside the final movie. Main thread.
class PSNRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(qsizetype sampleCount READ sampleCount NOTIFY changed)

public:
    static constexpr double kRateHz = 30;
    // Frames gathered before they are handed to the file queue.
    static constexpr int kFramesPerFlush = 30;

    struct Environment {
        TrackingLog log;
        // The movie file of the take being recorded; empty when none is
        // known (the file is then written only when the take is finished).
        std::function<QString()> takeMoviePath;
    };

    explicit PSNRecorder(Environment environment = {}, QObject* parent = nullptr);
    ~PSNRecorder() override;

    // Every PosiStageNet frame, with the recording flag, the take's
    // recording time in seconds and the frame's own timestamp (PSN's
    // microseconds; none or 0 when it carries none), by which frames are
    // thinned.
    void ingest(const PSNTrackerMap& trackers, bool recording, double time,
                std::optional<std::uint64_t> sourceMicros = std::nullopt);
    // Starts a writer for a new take; nothing for an empty map.
    void arm(const PSNTrackerMap& trackers);
    // Ends the take's tracking: the path of the tracking file that is being
    // written beside `moviePath`, or none when nothing was captured. The
    // write finishes on the file queue; `written` (optional) then receives
    // the path, or none when the write failed, on the main thread.
    std::optional<QString> finish(const QString& moviePath,
                                  std::function<void(std::optional<QString>)> written = {});

    bool isRecording() const { return m_isRecording; }
    qsizetype sampleCount() const { return m_sampleCount; }

    // Waits until the file queue has written what it was handed (tests).
    void waitForFileQueue();

signals:
    void changed();

private:
    void flushPending();

    Environment m_env;
    bool m_isRecording = false;
    qsizetype m_sampleCount = 0;
    std::unique_ptr<PSNTrackWriter> m_writer;
    // The file written as the take runs; empty when none.
    QString m_livePath;
    QByteArray m_pending;
    int m_pendingFrames = 0;
    std::unique_ptr<SerialQueue> m_queue;
    // The open live file; used on the file queue only.
    struct LiveFile;
    std::shared_ptr<LiveFile> m_liveFile;
};

}  // namespace corvallet
