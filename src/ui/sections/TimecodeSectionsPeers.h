#pragma once

#include "foundation/Expected.h"
#include "model/LTCSection.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace corvallet {

class CueManager;

// What the timecode sections panel needs of the playback engine (the loaded
// recording, its LTC stretches, the playhead, the batch clip export and the
// audio track count) and of the cloud live-notes client (publishing the
// project's sections). The application adapts its player and client to
// this; tests script it. Main thread.
class TimecodeSectionsPeers : public QObject {
    Q_OBJECT

public:
    using ExportItem = std::pair<LTCSection, int>;  // stretch and its index in ltcSections()
    using Progress = std::function<void(int done, int total)>;

    using QObject::QObject;
    ~TimecodeSectionsPeers() override;

    // Player: the loaded recording and its scan.
    virtual QList<LTCSection> ltcSections() const = 0;
    virtual std::optional<QString> loadedURL() const = 0;
    virtual std::optional<QString> sourceUnavailableMessage() const = 0;
    virtual double fps() const = 0;
    // The cue manager holding the loaded recording's cue metadata; may be null.
    virtual CueManager* cueManager() const = 0;

    // Player: the playhead. playerTime() reads the media clock itself at any
    // moment (not finite when it cannot tell); currentTime() is the published
    // playhead.
    virtual double currentTime() const = 0;
    virtual QString currentTimecode() const = 0;
    virtual bool isPlaying() const = 0;
    virtual double playerTime() const = 0;

    // The number of audio tracks of a movie; 0 when they cannot be loaded.
    virtual QCoro::Task<int> countAudioTracks(QString moviePath) = 0;
    // Exports each stretch (with handles) as a clip into `folder`, reporting
    // progress after each clip; the written files, or why it failed.
    virtual QCoro::Task<Expected<QStringList>> exportLTCSections(QList<ExportItem> items, QString folder,
                                                                  std::optional<QList<int>> trackSlots, Progress progress,
                                                                  double before, double after) = 0;

    // Cloud live notes: sends every section of the project when a session is
    // hosted; the outcome does not come back.
    virtual void pushTimecodeSections() = 0;

signals:
    // ltcSections, loadedURL, sourceUnavailableMessage, fps or cueManager changed.
    void recordingChanged();
    void currentTimeChanged();
    void currentTimecodeChanged();
    void isPlayingChanged();
};

}  // namespace corvallet
