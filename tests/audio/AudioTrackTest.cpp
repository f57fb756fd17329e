#include "audio/AudioTrack.h"
#include "audio/OutputBus.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace AudioTrackTest_cpp {

using namespace corvallet;

namespace {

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
    EXPECT_NE(AudioTrack::defaultTracks()[0].id, tracks[0].id);

    AudioTrack track = tracks[1];
    track.deviceUID = QStringLiteral("hw:1");
    track.gain = 0.8f;
    track.filters.gateEnabled = true;
    track.filters.compressorRatio = 2.5f;
    const auto back = decode<AudioTrack>(track.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, track);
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
    EXPECT_FALSE(minimal->id.isNull());

    EXPECT_FALSE(decode<AudioTrack>(QJsonObject{{QStringLiteral("channelIndex"), 1}}));
    QJsonObject filters = AudioDSPFilters{}.toJson();
    filters.remove(QStringLiteral("gateThresholdDB"));
    EXPECT_FALSE(decode<AudioTrack>(QJsonObject{{QStringLiteral("name"), QStringLiteral("Mic")},
                                                {QStringLiteral("filters"), filters}}));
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
    const QJsonObject plain = buses[0].toJson();
    EXPECT_FALSE(plain.contains(QStringLiteral("rightChannelIndex")));
    EXPECT_FALSE(plain.contains(QStringLiteral("delayMs")));

    OutputBus stereo = buses[0];
    stereo.rightChannelIndex = 1;
    stereo.delayMs = 12.5;
    stereo.volume = 0.5f;
    EXPECT_EQ(*decode<OutputBus>(stereo.toJson()), stereo);

    for (const char* key : {"id", "name", "deviceUID", "channelIndex", "volume"}) {
        QJsonObject missing = plain;
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(decode<OutputBus>(missing)) << key;
    }
}

}  // namespace

}  // namespace AudioTrackTest_cpp
