#pragma once

#include "CueFire.h"
#include "RemoteNote.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace CorvalletKit {

// One crew member the host lists as connected; the name is its identity.
struct PresenceEntry {
    QString name;
    QString id() const { return name; }
    bool operator==(const PresenceEntry&) const = default;
};

// The live state of a show as its host publishes it, from the state request or
// one event of its stream. Read leniently: every member is optional, a member
// of the wrong JSON type takes its default, and a list or map with one
// unreadable element is taken as empty while the rest of the document stands.
// Compared field by field so observers hear only of real changes.
struct ServerState {
    QString showName;
    QString showCode;
    QString nextShowNumber;
    QString sessionName;
    QString showNumberLabel;
    QString ltc = QStringLiteral("--:--:--:--");
    QString ltcStatus;
    double fps = 25;
    QString lightingCue;
    QString mediaCue;
    QString currentSection;
    std::optional<double> lightingCueChangedAt;
    std::optional<double> ltcSampledAtEpoch;
    std::optional<double> recordingStartedAtEpoch;
    QString showStatePhase;
    QString showStateLabel;
    double showStateStartedAt = 0;
    double showStatePlannedDuration = 0;
    double showStateFrozenSeconds = 0;
    double showStateCurtainAt = 0;
    double showStateActProgress = 0;
    QString operatorMessage;
    QString operatorMessageColor;
    bool operatorMessageFlashes = false;
    bool isDemo = false;
    bool macOffline = false;
    // The host answered with the last state it had, however old, because
    // its main thread was too busy to make a new one in time ("stale":
    // true). A state without it (every event of the stream) is current.
    bool stale = false;
    qint64 stagePort = 8080;
    bool isRecording = false;
    // The take recording, as the host names it; a note begun now carries it
    // (NoteSubmission::takeId). Empty while none records or from a host
    // that does not name its takes.
    QString takeId;
    double recordTimeSeconds = 0;
    bool allowRecord = false;
    QList<CueFire> cueFires;
    // Each map is keyed by department raw value; any may be empty and any
    // department may be missing from it.
    QHash<QString, QString> deptColors;
    QHash<QString, QString> deptLabels;
    QHash<QString, QString> deptIcons;
    QHash<QString, QStringList> quickNotes;
    QList<PresenceEntry> presence;
    QList<RemoteNote> notes;

    bool operator==(const ServerState&) const = default;

    static ServerState fromJson(const QJsonObject& object);
    // None when the bytes are not one JSON object. `maxBytes` bounds what is
    // parsed at all (a hostile host cannot make the reader build a huge tree).
    static std::optional<ServerState> fromJsonBytes(const QByteArray& bytes, qsizetype maxBytes = 16 * 1024 * 1024);
};

// A cue label's number and name ("12 — Blackout" gives "12" and "Blackout").
struct LightingCueParts {
    QString number;
    QString name;
    bool operator==(const LightingCueParts&) const = default;
};
LightingCueParts lightingCueParts(const QString& label);

}  // namespace CorvalletKit
