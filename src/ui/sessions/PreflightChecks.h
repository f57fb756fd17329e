#pragma once

// The show-ready check's rules: plain values in, rows out. The panel gathers
// a `PreflightInputs` from the managers once a second (the disk figures from
// its queue's last reading) and draws the rows these functions return; every
// text, status and order of the panel is decided here.

#include "model/AppStateTypes.h"
#include "model/CueEvent.h"
#include "model/CueSource.h"
#include "osc/ConsoleType.h"
#include "video/CaptureDriverCheck.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvallet::preflight {

// Stored as one byte; a byte above 3 draws as `failure`.
enum class CheckStatus : std::uint8_t { pass = 0, warning = 1, inactive = 2, failure = 3 };
CheckStatus checkStatusFromByte(std::uint8_t value);

// One line of a section: a check row (dot, symbol, title, value column), a
// one-line notice that stands in for rows, an advice sentence under a row, or
// the timecode's "Last seen" line.
struct Line {
    enum class Kind { check, notice, advice, lastSeen };
    Kind kind = Kind::check;
    CheckStatus status = CheckStatus::pass;
    QString symbol;
    QString title;
    QString value;
    std::optional<QString> detail;
    bool operator==(const Line&) const = default;

    static Line check(CheckStatus status, QString symbol, QString title, QString value,
                      std::optional<QString> detail = std::nullopt);
    static Line notice(QString text);
    static Line advice(QString text);
    static Line lastSeen(QString text);
};
using Lines = QList<Line>;

// One entry of the last-cue list: the newest cue of one source.
struct LatestCue {
    CueSource source = CueSource::unknown;
    QString label;
    QDateTime time;
    bool operator==(const LatestCue&) const = default;
};

struct AudioTrackFacts {
    QString id;
    QString name;
    bool isMuted = false;
    bool isEnabled = true;
};

// What the panel reads, taken at one moment.
struct PreflightInputs {
    QDateTime now;
    bool isRecording = false;

    // Video.
    VideoSourceMode videoSourceMode = VideoSourceMode::camera;
    bool ndiConnected = false;
    std::optional<QString> ndiSourceName;
    std::optional<QSize> ndiFrameSize;
    bool cameraRunning = false;
    std::optional<double> cameraFPS;
    std::optional<QString> cameraName;
    QSize cameraSourceSize;
    std::optional<QString> lastDropReason;
    CaptureDriverCheck::Status driverStatus;
    QString programAudioDeviceName;
    QStringList trackDeviceUIDs;
    QStringList inputDeviceNames;

    // Timecode and audio.
    TimecodeSource timecodeSource = TimecodeSource::ltcAudio;
    QString currentLTC;
    LTCStatus ltcStatus = LTCStatus::noSignal;
    std::optional<double> detectedFps;
    std::optional<QDateTime> lastTimecodeAt;
    QString lastGoodTimecode;
    std::optional<double> lastGoodFps;
    QList<AudioTrackFacts> tracks;
    QList<float> trackLevels;
    QList<std::optional<QDateTime>> trackLastSignalAt;
    float ltcSignalLevel = 0;
    // What keeps the LTC input from being read ("Missing: <name>", "<name>
    // has no channel 2"); none when nothing does.
    std::optional<QString> ltcInputProblem;
    std::optional<QDateTime> ltcLastSignalAt;

    // Cue inputs.
    bool cueInputListening = false;
    std::optional<QDateTime> lastLXCueTime;
    std::optional<QDateTime> lastEosCueTime;
    std::optional<ConsoleType> detectedConsole;
    // Datagrams the system dropped at the cue and remote-control ports
    // since launch (their receive queue full).
    quint64 cueInputDropped = 0;
    quint64 remoteControlDropped = 0;
    bool midiListening = false;
    std::optional<QDateTime> midiLastCueTime;
    bool qlabEnabled = false;
    bool qlabConnected = false;
    QString qlabWorkspaceName;
    std::optional<QDateTime> qlabLastActivityAt;
    bool dmxEnabled = false;
    bool dmxListening = false;
    int dmxUniverse = 0;
    int dmxLastLevel = 0;
    std::optional<QDateTime> dmxLastPacketAt;
    QList<CueEvent> cues;

    // Local servers.
    bool stageDisplayEnabled = false;
    bool stageDisplayListening = false;
    int stageDisplayClients = 0;
    bool notesServerEnabled = false;
    bool notesServerListening = false;
    int notesServerClients = 0;
    // The address a server is set to listen on when it is no address of
    // this computer (the server then listens nowhere); empty otherwise.
    QString stageDisplayAbsentAddress;
    QString notesServerAbsentAddress;
    bool companionEnabled = false;
    bool companionConnected = false;
    std::optional<QDateTime> companionLastActivityAt;

    // Settings.
    double videoZoom = 1;
    QSet<std::uint16_t> portCollisions;
    // Ports a listener of this process wanted and another process holds.
    QSet<std::uint16_t> portsHeldElsewhere;
    int seenLXTrackCount = 0;
    std::optional<QString> mainLXTrackKey;
    QString mainLXTrackLabel;  // the label of the main list's key, the key itself when unknown
    int secondaryCueWidgetsWithoutList = 0;

    // Picture the take writer could not write (this take, else the last):
    // the seconds lost, the folder that took no writes, whether it still
    // loses picture now.
    double pictureLostSeconds = 0;
    QString pictureLossText;
    bool pictureLossOngoing = false;
    // The live take's cue journal that takes no writes or failed some: what
    // is held in memory only (empty: it takes its writes).
    QString cueJournalTroubleText;

    // Disk (the queue's last reading).
    QString recordingFolderName;
    QString recordingFolderParent;
    int recordingFolderState = 0;  // 0 usable, 1 not writable, 2 missing or not a folder
    // False until the queue has read this folder: its state and free bytes
    // are then not known, and the rows say they are being checked.
    bool recordingFolderRead = true;
    std::int64_t recordingFolderFreeBytes = 0;
    double recordingBytesPerSecond = 0;  // for a 1920 × 1080 frame
    bool timeWarpEnabled = false;
    int timeWarpRingMinutes = 0;
    std::optional<std::int64_t> temporaryVolumeAvailableCapacity;
};

inline constexpr float signalFloor = 0.02f;

// Shared texts.
QString agoText(const std::optional<QDateTime>& date, const QDateTime& now);
QString lastHeardText(const std::optional<QDateTime>& date, const QDateTime& now);
std::optional<QString> resolutionText(const std::optional<QSize>& size);
QString joinedDetail(const std::optional<QString>& first, const std::optional<QString>& second);

// The sections, in the panel's order.
Lines videoChecks(const PreflightInputs& in);
Lines captureDriverChecks(const PreflightInputs& in);
bool usesCaptureCard(const PreflightInputs& in);
Lines timecodeChecks(const PreflightInputs& in);
QString timecodeDetail(const PreflightInputs& in);
QString lastSeenText(const PreflightInputs& in);
Lines audioChecks(const PreflightInputs& in);
Line audioTrackRow(const PreflightInputs& in, int position, const AudioTrackFacts& track);
CheckStatus inputStatus(bool listening, const std::optional<QDateTime>& last, const QDateTime& now);
std::optional<QDateTime> latestConsoleCueTime(const PreflightInputs& in);
Lines cueInputChecks(const PreflightInputs& in);
// One pass over the cues: the newest of each source (the first of equal
// times stays), newest first.
QList<LatestCue> latestCues(const QList<CueEvent>& cues);
// Newest first, stable: entries of equal times keep their order.
void sortLatestCues(QList<LatestCue>& cues);
Line latestCueRow(const LatestCue& cue, const QDateTime& now);
Lines lastCueChecks(const PreflightInputs& in);
Lines lanServerChecks(const PreflightInputs& in);
Lines settingsChecks(const PreflightInputs& in);
QString destinationDetail(int folderState, const QString& parentPath);
Lines diskChecks(const PreflightInputs& in);

struct Section {
    QString title;
    Lines lines;
};
// The eight sections: VIDEO, TIMECODE, AUDIO, CONSOLES & CUE INPUT, LAST CUE
// PER SOURCE, LAN SERVERS, SETTINGS, DISK.
QList<Section> sections(const PreflightInputs& in);

}  // namespace corvallet::preflight
