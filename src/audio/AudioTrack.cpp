/*
 * Converts audio tracks and their filter settings to and from JSON, supplies the stock track list,
 * and finds tracks named for timecode. A track's JSON nests that of its filters, so the track's
 * writer and reader call those of the filters. Both readers return a plain value, with defaults
 * where nothing usable was read; a failure is left to the JsonReader they are given. The functions
 * share no state besides constant word lists.
 */
#include "audio/AudioTrack.h"

#include "foundation/JsonInteger.h"

namespace corvallet {

QJsonObject AudioDSPFilters::toJson() const
{
    return QJsonObject{
        {QStringLiteral("compressorEnabled"), compressorEnabled},
        {QStringLiteral("compressorThresholdDB"), compressorThresholdDB},
        {QStringLiteral("compressorRatio"), compressorRatio},
        {QStringLiteral("compressorAttackMs"), compressorAttackMs},
        {QStringLiteral("compressorReleaseMs"), compressorReleaseMs},
        {QStringLiteral("gateEnabled"), gateEnabled},
        {QStringLiteral("gateThresholdDB"), gateThresholdDB},
        {QStringLiteral("notch50HzEnabled"), notch50HzEnabled},
        {QStringLiteral("notch60HzEnabled"), notch60HzEnabled},
    };
}

AudioDSPFilters AudioDSPFilters::readJson(const JsonReader& r)
{
    AudioDSPFilters f;
    auto flag = [&r](QStringView key, bool& field) {
        if (r.require(key))
            field = r.boolean(key);
    };
    // A number past a float's range keeps the setting's default.
    auto number = [&r](QStringView key, float& field) {
        if (r.require(key))
            field = floatOf(r.real(key)).value_or(field);
    };
    flag(u"compressorEnabled", f.compressorEnabled);
    number(u"compressorThresholdDB", f.compressorThresholdDB);
    // A ratio of 1e300 does not fit a float, so floatOf gives nothing and the ratio stays 4.
    number(u"compressorRatio", f.compressorRatio);
    number(u"compressorAttackMs", f.compressorAttackMs);
    number(u"compressorReleaseMs", f.compressorReleaseMs);
    flag(u"gateEnabled", f.gateEnabled);
    number(u"gateThresholdDB", f.gateThresholdDB);
    flag(u"notch50HzEnabled", f.notch50HzEnabled);
    flag(u"notch60HzEnabled", f.notch60HzEnabled);
    return f;
}

QList<AudioTrack> AudioTrack::defaultTracks()
{
    auto make = [](const char* name, int channel, bool enabled) {
        AudioTrack track;
        // Each call makes new ids, and operator== compares ids, so two default lists do not
        // compare equal.
        track.id = QUuid::createUuid();
        track.name = QString::fromLatin1(name);
        track.channelIndex = channel;
        track.isEnabled = enabled;
        return track;
    };
    return {make("PGM Audio", 0, true), make("Comms", 1, false), make("Aux", 2, false)};
}

const QStringList& AudioTrack::genericTrackNames()
{
    static const QStringList names{QStringLiteral("LINE"), QStringLiteral("MIC"),     QStringLiteral("AUX"),
                                   QStringLiteral("FX"),   QStringLiteral("PGM"),     QStringLiteral("Track 1"),
                                   QStringLiteral("Track 2"), QStringLiteral("Track 3")};
    return names;
}

QList<AudioTrack> AudioTrack::replacingLegacyGenericList(const QList<AudioTrack>& tracks)
{
    // An empty list would pass the loop below without meeting a custom name and come back as three
    // tracks.
    if (tracks.isEmpty())
        return tracks;
    for (const AudioTrack& track : tracks) {
        // One name off the list keeps all the tracks. The default list is itself kept, since "PGM
        // Audio", "Comms" and "Aux" are not generic: "Aux" differs from "AUX" by case.
        if (!genericTrackNames().contains(track.name))
            return tracks;
    }
    return defaultTracks();
}

QJsonObject AudioTrack::toJson() const
{
    QJsonObject out{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("channelIndex"), channelIndex},
        {QStringLiteral("isMuted"), isMuted},
        {QStringLiteral("isEnabled"), isEnabled},
        {QStringLiteral("gain"), gain},
        {QStringLiteral("filters"), filters.toJson()},
    };
    // No device is written as a missing key, which readJson turns back into an empty optional.
    if (deviceUID)
        out.insert(QStringLiteral("deviceUID"), *deviceUID);
    return out;
}

AudioTrack AudioTrack::readJson(const JsonReader& r)
{
    AudioTrack track;
    // A stored track without an id gets a new one at each read, so its id lasts only once the
    // track is written back.
    track.id = r.optionalUuid(u"id").value_or(QUuid::createUuid());
    if (r.require(u"name"))
        track.name = r.string(u"name");
    track.deviceUID = r.optionalString(u"deviceUID");
    track.channelIndex = r.integer(u"channelIndex", 0);
    track.isMuted = r.boolean(u"isMuted", false);
    track.isEnabled = r.boolean(u"isEnabled", true);
    // 1 stands in twice: for a missing key and for a number that does not fit a float.
    track.gain = floatOf(r.real(u"gain", 1.0)).value_or(1.0f);
    if (auto filters = r.optionalChild(u"filters"))
        track.filters = AudioDSPFilters::readJson(*filters);
    return track;
}

std::optional<int> timecodeNamedTrack(const QList<AudioTrack>& tracks)
{
    static const QStringList kWords{QStringLiteral("tc"), QStringLiteral("ltc"), QStringLiteral("timecode"),
                                    QStringLiteral("smpte")};
    for (int i = 0; i < tracks.size(); ++i) {
        QString word;
        // The added space ends the last word. Without it "Cam LTC" would leave "ltc" in word,
        // never compared.
        const QString name = tracks.at(i).name.toLower() + QLatin1Char(' ');
        for (const QChar c : name) {
            if (c.isLetterOrNumber()) {
                word.append(c);
                continue;
            }
            // "LTC-1" gives "ltc" and matches at the hyphen, while "LTC1" stays one word and does
            // not.
            if (kWords.contains(word))
                return i;
            word.clear();
        }
    }
    return std::nullopt;
}

QString timecodeNamedTrackWarning(const QString& name)
{
    return QStringLiteral("\u201C") + name +
           QStringLiteral("\u201D records audio only and does not feed the timecode counter. Corvallet records "
                          "timecode on its own track automatically. Choose the timecode input under Settings, Timecode.");
}

}  // namespace corvallet
