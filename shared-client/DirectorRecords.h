#pragma once

#include <foundation/Expected.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace CorvalletKit {

// The records of a cloud show's director index, read leniently: a member that
// is missing, null or mistyped takes its default; a missing id becomes a new
// random UUID (so such a record has a new identity at every decoding).
struct DirectorRecording {
    double recordingStartedAt = 0;  // seconds since 1970; the identity
    QString sessionName;
    QString showNumberLabel;
    double duration = 0;
    double fps = 25;
    bool dropFrame = false;
    bool isGuide = false;
    std::optional<double> recordingDate;
    bool operator==(const DirectorRecording&) const = default;
    static DirectorRecording fromJson(const QJsonObject& o);
};

struct DirectorSection {
    QString id;
    QString name;
    double startSeconds = 0;
    double endSeconds = 0;  // not part of the section
    QString colorHex;
    bool operator==(const DirectorSection&) const = default;
    bool contains(double t) const { return startSeconds <= t && t < endSeconds; }
    static DirectorSection fromJson(const QJsonObject& o);
};

// Whole seconds of "hh:mm:ss:ff" (":", ";" or "." between pieces, empty
// pieces dropped, frames ignored); none when it does not read.
namespace DirectorTC {
std::optional<double> seconds(const QString& timecode);
}

struct DirectorCue {
    QString id;
    std::optional<double> cueNumber;
    QString cueNumberLabel;
    QString label;
    QString category;
    QString source;
    QString lxTrackKey;
    double videoTimestamp = 0;
    QString ltc;
    bool operator==(const DirectorCue&) const = default;
    bool isLighting() const { return category == QLatin1String("lighting"); }
    std::optional<double> ltcSeconds() const { return DirectorTC::seconds(ltc); }
    static DirectorCue fromJson(const QJsonObject& o);
};

struct DirectorMarker {
    QString id;
    double videoTimestamp = 0;
    QString ltc;
    QString text;
    QString category = QStringLiteral("general");
    QString anchorMode = QStringLiteral("video");
    QString markerKind = QStringLiteral("marker");
    bool operator==(const DirectorMarker&) const = default;
    bool isCuepoint() const { return markerKind == QLatin1String("cuepoint"); }
    std::optional<double> ltcSeconds() const { return DirectorTC::seconds(ltc); }
    static DirectorMarker fromJson(const QJsonObject& o);
};

struct DirectorIndex {
    QList<DirectorRecording> recordings;
    QList<DirectorSection> sections;
    QList<DirectorMarker> cuepoints;
    // Fails only when the body is not a JSON object.
    static corvallet::Expected<DirectorIndex> decode(const QByteArray& body);
};

struct DirectorRecordingData {
    QList<DirectorCue> cues;
    QList<DirectorMarker> markers;
    // Both lists are required: missing, mistyped or with a non-object element
    // fails the whole decoding.
    static corvallet::Expected<DirectorRecordingData> decode(const QByteArray& body);
};

}  // namespace CorvalletKit
