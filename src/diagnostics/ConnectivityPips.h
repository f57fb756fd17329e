#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace corvallet {

// One indicator of the bottom bar's connectivity strip: a dot, a short title
// and a value for a show-control link, a local server, a cloud link or a
// stream.
struct ConnectivityPip {
    QString id{};     // fixed key of the kind ("OSCIN", ...), unique in a list
    QString title{};
    QString value{};
    bool online = false;
    bool warning = false;  // drawn orange
    std::optional<QDateTime> activityAt{};
    QString help{};
    bool caution = false;   // drawn yellow
    bool critical = false;  // neither online nor warning: drawn red, not grey
    int pulseViewers = 0;
    std::optional<QString> copyURL{};
    bool operator==(const ConnectivityPip&) const = default;
};

// The strip's indicators from the links' published state, apart from the
// widgets: which indicators exist, in a fixed order, and their texts and
// flags. The recording drive, the OSC inputs and the RTMP stream are read
// from plain values here; every other link answers its own indicator through
// a source (none while it is off), so a link that joins the application later
// slots in by its key. The main window's strip and the rack display share it;
// the rack passes no drive, so its list never holds "DISK".
class ConnectivityPips {
public:
    // The recording drive as the strip knows it: the recorder's two flags and
    // the figures of the last reading, taken off the main thread.
    struct Drive {
        bool recording = false;
        bool finalizing = false;
        // Free bytes of the recording folder's volume; none while not known
        // (not read yet, or the folder could not be read).
        std::optional<qint64> freeBytes;
        // The last reading could not read the folder at all. Kept apart from
        // 0 free bytes: a full drive is not an unreadable one.
        bool unreadable = false;
        // Seconds of recording the free space holds.
        std::optional<double> secondsLeft;
        // The mirror drive's free bytes; none while no mirror is active.
        std::optional<qint64> mirrorFreeBytes;
    };
    // A warning below 5 GB in decimal units.
    static constexpr qint64 lowSpaceBytes = 4'999'999'999;

    struct OSCLink {
        std::uint16_t cueInputPort = 0;
        bool cueInputListening = false;
        std::optional<QDateTime> lastCueMessageTime;
        std::uint16_t remoteControlPort = 0;
        bool remoteControlListening = false;
        std::optional<QDateTime> lastControlMessageTime;
    };
    struct StreamLink {
        bool streaming = false;
        std::optional<QString> error;
        // The configured video bit rate, bits per second; none: not known.
        std::optional<double> bitrate;
    };
    // A link's own indicator now, or none while the link is off.
    using Source = std::function<std::optional<ConnectivityPip>()>;

    struct Inputs {
        // None: no recording manager (the rack display), so no drive pip.
        std::optional<Drive> drive;
        OSCLink osc;
        std::optional<StreamLink> rtmp;
        // By key, for every other link the application has.
        std::map<QString, Source> sources;
    };

    // The keys in the order the strip shows them.
    static QStringList order();
    static QList<ConnectivityPip> build(const Inputs& inputs, const QDateTime& now = QDateTime::currentDateTime());
    static QList<ConnectivityPip> buildPips(const Inputs& inputs, const QDateTime& now = QDateTime::currentDateTime())
    {
        return build(inputs, now);
    }

    // The "DISK" pip, or none when the drive is idle and nothing is known of
    // it yet. `now` sets the moment the drive would be full.
    static std::optional<ConnectivityPip> drive(const Drive& drive, const QDateTime& now);

    static ConnectivityPip oscInput(const OSCLink& osc);
    static std::optional<ConnectivityPip> oscControl(const OSCLink& osc);
    static std::optional<ConnectivityPip> rtmp(const StreamLink& stream);
    // "4.5M" for 4,500,000 bits per second; an unreadable rate reads 0.0M.
    static QString megabitsText(double bitsPerSecond);
};

// A recording time in short: whole minutes below an hour ("45m", negative
// as 0m), else hours with one decimal ("1.5h"). The drive pip and the
// pre-flight panel write recording time alike.
QString recordingTimeText(double seconds);
// When a drive holding `seconds` of recording is full, counted from `now`:
// the short time the same day, the time and " tomorrow" the next day, else
// the abbreviated weekday and the time.
QString driveFullClockText(double seconds, const QDateTime& now);

}  // namespace corvallet
