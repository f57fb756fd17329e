/*
 * Checks how audio tracks, output buses and bus sends turn into JSON and back: their defaults,
 * which keys may be absent, which may not, and what becomes of numbers too large for a float.
 * Values go out through toJson and come back through the decode helper, and the result is compared
 * either whole, with the type's own equality, or field by field. One test needs no JSON and checks
 * how old track lists are replaced. The number test also reads show files below
 * CORVALLET_FIXTURES_DIR, which the build must define. The tests share no state and can run in any
 * order.
 */
#include "audio/AudioTrack.h"
#include "audio/BusSend.h"
#include "audio/OutputBus.h"
#include "model/SidecarJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace AudioTrackTest_cpp {

using namespace corvallet;

namespace {

// T::readJson returns a plain T even when a key is missing or has the wrong type, so a failure can
// only be reported through the reader. That is why result() is asked after the read: it gives back
// either the value or the error.
template <typename T>
Expected<T> decode(const QJsonObject& object)
{
    JsonReader reader(object);
    T value = T::readJson(reader);
    return reader.result(std::move(value));
}

TEST(AudioTrack, DefaultsAndRoundTrip)
{
    const QList<AudioTrack> tracks = AudioTrack::defaultTracks();
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks[0].name, QStringLiteral("PGM Audio"));
    EXPECT_TRUE(tracks[0].isEnabled);
    EXPECT_FALSE(tracks[1].isEnabled);
    EXPECT_EQ(tracks[2].channelIndex, 2);
    // Two calls give different ids, so tracks from separate default lists are never the same
    // track.
    EXPECT_NE(AudioTrack::defaultTracks()[0].id, tracks[0].id);

    // This default is a disabled one. A missing isEnabled reads as true, so the round trip only
    // holds if the false is really written.
    AudioTrack track = tracks[1];
    track.deviceUID = QStringLiteral("hw:1");
    track.gain = 0.8f;
    track.filters.gateEnabled = true;
    track.filters.compressorRatio = 2.5f;
    const auto back = decode<AudioTrack>(track.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, track);
    // A default track leaves this key out, while a bus writes it even when it is empty and cannot
    // be read without it.
    EXPECT_FALSE(tracks[0].toJson().contains(QStringLiteral("deviceUID")));
}

TEST(AudioTrack, OnlyNameIsRequiredButFiltersMustBeWhole)
{
    const auto minimal = decode<AudioTrack>(QJsonObject{{QStringLiteral("name"), QStringLiteral("Mic")}});
    ASSERT_TRUE(minimal);
    EXPECT_TRUE(minimal->isEnabled);
    EXPECT_FALSE(minimal->isMuted);
    EXPECT_EQ(minimal->gain, 1.0f);
    EXPECT_EQ(minimal->filters, AudioDSPFilters{});
    // A track read without an id is given one instead of keeping a null id.
    EXPECT_FALSE(minimal->id.isNull());

    EXPECT_FALSE(decode<AudioTrack>(QJsonObject{{QStringLiteral("channelIndex"), 1}}));
    // Leaving out the filters altogether gives the defaults, but a filters object that is present
    // must have its keys: one missing threshold fails the whole track, not just the filters.
    QJsonObject filters = AudioDSPFilters{}.toJson();
    filters.remove(QStringLiteral("gateThresholdDB"));
    EXPECT_FALSE(decode<AudioTrack>(QJsonObject{{QStringLiteral("name"), QStringLiteral("Mic")},
                                                {QStringLiteral("filters"), filters}}));
    // A wrong type is an error, not a reason to fall back to the default: the number 1 is not
    // taken for true.
    EXPECT_FALSE(decode<AudioTrack>(QJsonObject{{QStringLiteral("name"), QStringLiteral("Mic")},
                                                {QStringLiteral("isMuted"), 1}}));
}

TEST(AudioTrack, LegacyGenericListsAreReplaced)
{
    auto named = [](std::initializer_list<const char*> names) {
        QList<AudioTrack> tracks;
        for (const char* name : names) {
            AudioTrack track;
            track.name = QString::fromLatin1(name);
            tracks.append(track);
        }
        return tracks;
    };
    // Both names count as generic, so the two tracks give way to the three defaults. One name of
    // the user's own, such as "Vocals" below, keeps the whole list as it is, and an empty list
    // stays empty instead of gaining the defaults.
    const auto replaced = AudioTrack::replacingLegacyGenericList(named({"LINE", "Track 2"}));
    ASSERT_EQ(replaced.size(), 3);
    EXPECT_EQ(replaced[0].name, QStringLiteral("PGM Audio"));
    EXPECT_EQ(AudioTrack::replacingLegacyGenericList(named({"LINE", "Vocals"})), named({"LINE", "Vocals"}));
    EXPECT_EQ(AudioTrack::replacingLegacyGenericList(named({"line"})), named({"line"}));
    EXPECT_TRUE(AudioTrack::replacingLegacyGenericList({}).isEmpty());
}

TEST(OutputBus, DefaultsRoundTripAndRequiredKeys)
{
    const QList<OutputBus> buses = OutputBus::defaultBuses();
    ASSERT_EQ(buses.size(), 2);
    EXPECT_EQ(buses[1].name, QStringLiteral("Out 2"));
    EXPECT_EQ(buses[1].channelIndex, 1);
    EXPECT_TRUE(buses[0].deviceUID.isEmpty());
    // The two optional settings are written only once they are set, so a plain bus has neither
    // key.
    const QJsonObject plain = buses[0].toJson();
    EXPECT_FALSE(plain.contains(QStringLiteral("rightChannelIndex")));
    EXPECT_FALSE(plain.contains(QStringLiteral("delayMs")));

    OutputBus stereo = buses[0];
    stereo.rightChannelIndex = 1;
    stereo.delayMs = 12.5;
    stereo.volume = 0.5f;
    EXPECT_EQ(*decode<OutputBus>(stereo.toJson()), stereo);

    // Each pass starts from a fresh copy, so exactly one key is missing at a time. Unlike a track,
    // a bus without an id is refused.
    for (const char* key : {"id", "name", "deviceUID", "channelIndex", "volume"}) {
        QJsonObject missing = plain;
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(decode<OutputBus>(missing)) << key;
    }
}

// A show whose audio settings hold numbers past a float's range opens with
// each of them at its default, the others kept, and its tracks are written
// again as they were read: the show can be saved.
TEST(AudioTrack, NumbersPastAFloatsRangeKeepTheDefaultAndCanBeSavedAgain)
{
    // Rows that name these defaults expect the file's number to be dropped; the plain numbers in
    // the other columns are expected to survive beside it.
    const AudioDSPFilters defaults;
    const struct {
        const char* show;
        float gain;
        float attack;
        float ratio;
        float release;
    } cases[] = {
        {"show-compressor-1e300-opens-but-cannot-be-saved.qvshow", 1.0f, defaults.compressorAttackMs,
         defaults.compressorRatio, defaults.compressorReleaseMs},
        {"show-compressorAttackMs-1e39.qvshow", 1.0f, defaults.compressorAttackMs, 4.0f, 5.0f},
        {"show-track-gain-1e300.qvshow", 1.0f, 5.0f, 4.0f, 5.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.show);
        QFile file(QStringLiteral(CORVALLET_FIXTURES_DIR "/numbers/") + QString::fromLatin1(c.show));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // A parse error or a missing key gives an empty value here, not a failure, so a broken
        // fixture shows up as a wrong track count.
        const QJsonArray tracks = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("audioTracks")).toArray();
        ASSERT_EQ(tracks.size(), 1);
        const auto track = decode<AudioTrack>(tracks.first().toObject());
        ASSERT_TRUE(track) << track.error().message.toStdString();
        EXPECT_EQ(track->name, QStringLiteral("Vocals"));
        EXPECT_EQ(track->gain, c.gain);
        EXPECT_EQ(track->filters.compressorAttackMs, c.attack);
        EXPECT_EQ(track->filters.compressorRatio, c.ratio);
        EXPECT_EQ(track->filters.compressorReleaseMs, c.release);
        EXPECT_EQ(track->filters.compressorThresholdDB, -20.0f);
        const QJsonObject written = track->toJson();
        // JSON has no infinity, so a number that had overflowed to one while being read would be
        // caught here, before it could block a save.
        const Expected<void> finite = checkFiniteNumbers(written);
        EXPECT_TRUE(finite) << finite.error().message.toStdString();
        EXPECT_EQ(*decode<AudioTrack>(written), *track);
    }

    // An output's volume and a send's levels the same way.
    QJsonObject bus = OutputBus::defaultBuses().first().toJson();
    // 1e39 is an ordinary double but lies past the largest float, about 3.4e38.
    bus.insert(QStringLiteral("volume"), 1e39);
    EXPECT_EQ(decode<OutputBus>(bus)->volume, OutputBus{}.volume);
    const auto send = decode<BusSend>(QJsonObject{{QStringLiteral("gain"), -1e39}, {QStringLiteral("pan"), 1e300}});
    ASSERT_TRUE(send);
    EXPECT_EQ(send->gain, BusSend{}.gain);
    EXPECT_EQ(send->pan, BusSend{}.pan);
}

}  // namespace

}  // namespace AudioTrackTest_cpp
