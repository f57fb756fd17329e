#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvallet {

// Per-track processing settings. Every key is written and required in JSON.
struct AudioDSPFilters {
    bool compressorEnabled = false;
    float compressorThresholdDB = -20;
    float compressorRatio = 4;
    float compressorAttackMs = 5;
    float compressorReleaseMs = 100;
    bool gateEnabled = false;
    float gateThresholdDB = -50;
    bool notch50HzEnabled = false;
    bool notch60HzEnabled = false;

    bool operator==(const AudioDSPFilters&) const = default;

    QJsonObject toJson() const;
    static AudioDSPFilters readJson(const JsonReader& r);
};

// One input track that is captured and recorded. Stored in the user defaults
// and the project document with the same keys.
struct AudioTrack {
    QUuid id;
    QString name;
    std::optional<QString> deviceUID;  // absent: the programme input device
    int channelIndex = 0;
    bool isMuted = false;
    bool isEnabled = true;
    float gain = 1.0f;
    AudioDSPFilters filters;

    bool operator==(const AudioTrack&) const = default;

    // "PGM Audio" (enabled), "Comms" and "Aux" on channels 0-2, new ids.
    static QList<AudioTrack> defaultTracks();
    // Track names of older versions: "LINE", "MIC", "AUX", "FX", "PGM",
    // "Track 1", "Track 2", "Track 3" (exact, case-sensitive).
    static const QStringList& genericTrackNames();
    // A non-empty list whose every name is generic comes from an older
    // version and is replaced by the default tracks; any other list is kept.
    static QList<AudioTrack> replacingLegacyGenericList(const QList<AudioTrack>& tracks);

    QJsonObject toJson() const;
    // Defaults key by key; only a missing name, or a filters object without
    // all nine keys, fails.
    static AudioTrack readJson(const JsonReader& r);
};

// The first track whose name has a whole word "tc", "ltc", "timecode" or
// "smpte" (any case; words split at everything but letters and digits): a
// track meant for timecode, which records audio only.
std::optional<int> timecodeNamedTrack(const QList<AudioTrack>& tracks);
// What the input table says under such a track.
QString timecodeNamedTrackWarning(const QString& name);

}  // namespace corvallet
