/*
 * Pins the texts and JSON that the app-state types read and write, and the signal of the timecode
 * clock. A shared template checks an enumeration in both directions against a literal list, and
 * the recording test covers encoding, a round trip and the inputs decoding refuses. The tests
 * share no state.
 */
#include "model/AppStateTypes.h"
#include "appstate/RecentRecording.h"
#include "appstate/TimecodeClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace AppStateTypesTest_cpp {

using namespace corvallet;

namespace {

// The texts must stand in the order allCases gives, since the two lists are compared by index.
template <typename E>
void expectRawValues(const QStringList& texts)
{
    const QList<E> cases = allCases<E>();
    // A size mismatch ends the helper here, before the loop could index past the shorter list.
    ASSERT_EQ(cases.size(), texts.size());
    for (int i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), texts[i]);
        EXPECT_EQ(fromRawValue<E>(texts[i]), cases[i]);
        // Matching is case-sensitive: "Camera" is tried as "camera", while "auto", already lower
        // case, is tried as "AUTO" so that the text really differs.
        EXPECT_FALSE(fromRawValue<E>(texts[i].toLower() == texts[i] ? texts[i].toUpper() : texts[i].toLower()))
            << texts[i].toStdString();
        EXPECT_FALSE(fromRawValue<E>(texts[i] + QLatin1Char(' ')));
    }
}

}  // namespace

TEST(AppStateTypesTest, StoredEnumerationsKeepTheirExactTexts)
{
    expectRawValues<VideoSourceMode>({"Camera", "NDI"});
    expectRawValues<TimecodeSource>({"LTC IN", "sACN", "ArtNet", "MTC", "disguise TC", "NDI TC"});
    expectRawValues<VideoQuality>({"Low", "Medium", "High", "Very High", "Custom"});
    expectRawValues<VideoCodec>({"ProRes LT", "H.264", "H.265 / HEVC"});
    expectRawValues<LowPowerSetting>({"auto", "on", "off"});
    expectRawValues<TimeWarpLayout>({"full", "side", "corner"});
    expectRawValues<RecordingFinalizationTaskKind>({"closeFile", "writeMetadata", "generateWaveform", "exportSummary"});
    EXPECT_EQ(rawValue(TimecodeSource::disguise).size(), 11);
    EXPECT_EQ(modeName(AppMode::live), QString("live"));
    EXPECT_EQ(modeName(AppMode::playback), QString("playback"));
}

TEST(AppStateTypesTest, RecentRecordingCodingRules)
{
    const RecentRecording bare{QUuid::createUuid(), QUrl::fromLocalFile("/shows/a b.mp4"), std::nullopt, std::nullopt};
    const QJsonObject json = bare.toJson();
    // Unset optionals leave out their keys instead of writing null.
    EXPECT_EQ(json.keys(), (QStringList{"id", "url"}));
    EXPECT_EQ(json.value("url").toString(), QString("file:///shows/a%20b.mp4"));
    // QUuid prints lower case by itself, so this holds only if the encoder raises it.
    EXPECT_EQ(json.value("id").toString(), json.value("id").toString().toUpper());
    EXPECT_EQ(*RecentRecording::fromJson(json), bare);

    // One broken rule each: no id, no url, a numeric showName, a recordingDate in words, and an
    // object where the list belongs.
    const char* const bad[] = {
        R"([{"url": "file:///a.mp4"}])",
        R"([{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10"}])",
        R"([{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "url": "file:///a.mp4", "showName": 3}])",
        R"([{"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10", "url": "file:///a.mp4", "recordingDate": "yesterday"}])",
        R"({"id": "6D9A1C3E-0B7F-4E2A-9C51-3F0D2B8A7E10"})",
    };
    for (const char* text : bad)
        EXPECT_FALSE(RecentRecording::decodeList(QByteArray(text))) << text;
    // Reading is looser than writing: a lower-case id is accepted, and a null showName counts as
    // absent.
    const auto ok = RecentRecording::decodeList(QByteArray(
        R"([{"id": "6d9a1c3e-0b7f-4e2a-9c51-3f0d2b8a7e10", "url": "file:///a.mp4", "showName": null}])"));
    ASSERT_TRUE(ok);
    EXPECT_FALSE(ok->first().showName);
}

TEST(AppStateTypesTest, TimecodeClockNotifiesEveryFrame)
{
    TimecodeClock clock;
    EXPECT_EQ(clock.currentLTC(), QString("--:--:--:--"));
    QSignalSpy spy(&clock, &TimecodeClock::currentLTCChanged);
    clock.setCurrentLTC("01:00:00:00");
    // The same text again must still signal, so a check for an unchanged value in the setter would
    // give 1, not 2.
    clock.setCurrentLTC("01:00:00:00");
    EXPECT_EQ(spy.count(), 2);
}

}  // namespace AppStateTypesTest_cpp
