#pragma once

#include "diagnostics/ConnectivityPips.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// The strip's indicators of the show-control links, local servers, cloud
// notes, SRT, position tracking and Companion, each from the plain state its
// link publishes. A link's indicator is asked for only while the link is on
// (the caller's source answers none otherwise). Ports and counts are plain
// decimal; texts join with " · ".
class LinkPips {
public:
    struct QLab {
        bool connected = false;
        QString workspaceName;
        QString accessSummary;
        std::optional<QDateTime> activityAt;
    };
    struct Listener {
        bool listening = false;
        int port = 0;
        QString statusMessage;
        std::optional<QDateTime> activityAt;
    };
    struct Pixera {
        Listener osc;
        bool pollEnabled = false;
        bool apiConnected = false;
        bool timelinePlaying = false;
    };
    struct Disguise {
        Listener osc;
        bool connected = false;  // a heartbeat is heard
        QString currentSection;
        std::optional<QDateTime> lastBeat;
    };
    struct AudioConsole {
        bool connected = false;
        QString consoleName;
        std::optional<QDateTime> activityAt;
    };
    struct TheatreMix {
        bool online = false;
        std::optional<QDateTime> lastEventAt;
    };
    // The stage display and live notes servers on this computer.
    struct Server {
        Listener listener;
        int connectedClients = 0;
        QStringList viewerNames;  // live notes only
    };
    struct Cloud {
        bool online = false;
        std::optional<QString> sessionCode;
        // The cloud notes web host, without scheme ("notes.example.org").
        QString webHost;
        QStringList presenceNames;
        struct Left {
            QString name;
            QDateTime until;
        };
        QList<Left> recentlyLeft;
        QString statusMessage;
        std::optional<QDateTime> activityAt;
    };
    struct SRT {
        enum class State { idle, listening, streaming };
        State state = State::idle;
        std::optional<QString> error;
        int boundPort = 0;
        double bitrate = 0;  // bits per second
    };
    struct Tracking {
        bool psnEnabled = false;
        bool rttrpEnabled = false;
        int psnPort = 0;
        int rttrpPort = 0;
        bool psnListening = false;
        bool rttrpListening = false;
        bool hasReceived = false;
        std::optional<QDateTime> activityAt;
    };
    struct Companion {
        bool connected = false;
        int port = 0;
        int knownVariables = 0;
        QString statusMessage;
        std::optional<QDateTime> activityAt;
    };

    static ConnectivityPip qlab(const QLab& link);
    static ConnectivityPip millumin(const Listener& link);
    static ConnectivityPip pixera(const Pixera& link);
    static ConnectivityPip disguise(const Disguise& link);
    static ConnectivityPip audioConsole(const AudioConsole& link);
    static ConnectivityPip theatreMix(const TheatreMix& link);
    static ConnectivityPip stageDisplay(const Server& server);
    static ConnectivityPip liveNotes(const Server& server);
    static ConnectivityPip cloud(const Cloud& cloud);
    // None while idle without an error.
    static std::optional<ConnectivityPip> srt(const SRT& stream);
    // None unless PSN or RTTrP is on.
    static std::optional<ConnectivityPip> tracking(const Tracking& tracking);
    static ConnectivityPip companion(const Companion& link);

    // The cloud live notes page of a show code, the code percent-encoded
    // as one path segment.
    static QString liveNotesLink(const QString& webHost, const QString& code);
};

}  // namespace corvallet
