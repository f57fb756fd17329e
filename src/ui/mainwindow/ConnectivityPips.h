#pragma once

#include <QColor>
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
    QString id;     // fixed key of the kind ("OSCIN", ...), unique in a list
    QString title;
    QString value;
    bool online = false;
    bool warning = false;  // drawn orange
    std::optional<QDateTime> activityAt;
    QString help;
    bool caution = false;   // drawn yellow
    bool critical = false;  // neither online nor warning: drawn red, not grey
    int pulseViewers = 0;
    std::optional<QString> copyURL;
    bool operator==(const ConnectivityPip&) const = default;
};

// The strip's link indicators from the links' published state, apart from
// the widgets: which indicators exist, in a fixed order, and their texts and
// flags. The OSC inputs and the RTMP stream are read from plain values here;
// every other link answers its own indicator through a source (none while it
// is off), so a link that joins the application later slots in by its key.
class ConnectivityPips {
public:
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
        OSCLink osc;
        std::optional<StreamLink> rtmp;
        // By key, for every other link the application has.
        std::map<QString, Source> sources;
    };

    // The keys in the order the strip shows them.
    static QStringList order();
    static QList<ConnectivityPip> build(const Inputs& inputs);

    static ConnectivityPip oscInput(const OSCLink& osc);
    static std::optional<ConnectivityPip> oscControl(const OSCLink& osc);
    static std::optional<ConnectivityPip> rtmp(const StreamLink& stream);
    // "4.5M" for 4,500,000 bits per second; an unreadable rate reads 0.0M.
    static QString megabitsText(double bitsPerSecond);

    // Warning orange, then caution yellow, then online green, then critical
    // red, else the idle grey.
    static QColor valueColor(const ConnectivityPip& pip);
};

}  // namespace corvallet
