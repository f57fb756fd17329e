// The watch over the recording time left while a take runs, read through the
// free-space probe: its thresholds as one table, the warning given once per
// take, and the stop it asks for.
#include "LiveTakeFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace LiveTakeStorageWatchTest_cpp {

using namespace corvallet;

namespace {

struct StorageRow {
    const char* name;
    bool folderExists;
    std::optional<double> secondsOfSpace;  // none: free space unknown
    const char* notice;                    // none: nothing shown
    bool stops;
};

void PrintTo(const StorageRow& row, std::ostream* out)
{
    *out << row.name;
}

class LiveTakeStorageThresholds : public ::testing::TestWithParam<StorageRow> {};

TEST_P(LiveTakeStorageThresholds, OneCheckOfARunningTake)
{
    const StorageRow& row = GetParam();
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    test::LiveTakeWorld world(probe);
    AppState& state = world.state();
    state.setVideoCodec(VideoCodec::proResLT);
    state.setRecording(true);
    RecordingFolderReading reading;
    reading.folderExists = row.folderExists;
    if (row.secondsOfSpace)
        reading.freeBytes = test::proResBytesFor(*row.secondsOfSpace);
    probe->set(reading);
    const qsizetype before = world.notices().size();

    QSignalSpy checked(world.controller.get(), &LiveTakeController::storageChecked);
    world.controller->checkRecordingStorage();
    ASSERT_TRUE(test::waitUntil([&] { return checked.count() == 1; }));

    const QStringList shown = world.notices().mid(before);
    if (!row.notice) {
        EXPECT_TRUE(shown.isEmpty()) << shown.join(QStringLiteral("\n")).toStdString();
    } else {
        QString expected = QString::fromUtf8(row.notice);
        expected.replace(QStringLiteral("<folder>"), world.folder);
        EXPECT_EQ(shown, QStringList{expected});
    }
    EXPECT_EQ(state.lastStopRequest.startsWith(QStringLiteral("system protection (disk or folder)")), row.stops)
        << state.lastStopRequest.toStdString();
    state.setRecording(false);
}

INSTANTIATE_TEST_SUITE_P(
    LiveTakeStorage, LiveTakeStorageThresholds,
    ::testing::Values(
        StorageRow{"HalfAnHourLessOneSecondWarns", true, 1799,
                   "Low Recording Storage | Recording storage has dropped below 30 minutes. About 30 minutes remains at "
                   "the current codec and quality.",
                   false},
        StorageRow{"HalfAnHourSaysNothing", true, 1800, nullptr, false},
        StorageRow{"ElevenSecondsWarnsAndGoesOn", true, 11,
                   "Low Recording Storage | Recording storage has dropped below 30 minutes. About 0 minutes remains at "
                   "the current codec and quality.",
                   false},
        StorageRow{"TenSecondsStops", true, 10,
                   "Recording Error | Recording stopped because the output volume is effectively out of free space.",
                   true},
        StorageRow{"NoFreeByteStops", true, 0,
                   "Recording Error | Recording stopped because the output volume is effectively out of free space.",
                   true},
        StorageRow{"UnreadableFreeSpaceIsUnknownAndGoesOn", true, std::nullopt, nullptr, false},
        StorageRow{"AFolderThatIsGoneStops", false, std::nullopt,
                   "Recording Error | Recording stopped because the folder it was being saved to is no longer there:\n"
                   "<folder>\n\nIf that's a drive or network share, it may have disconnected. Anything recorded since "
                   "it disappeared could not be written.",
                   true}),
    [](const ::testing::TestParamInfo<StorageRow>& info) { return std::string(info.param.name); });

TEST(LiveTakeStorageWatch, WarnsOncePerTakeAndAgainInTheNextTake)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    test::LiveTakeWorld world(probe);
    AppState& state = world.state();
    state.setVideoCodec(VideoCodec::proResLT);
    QSignalSpy checked(world.controller.get(), &LiveTakeController::storageChecked);
    const auto check = [&](double seconds) {
        probe->set(RecordingFolderReading{true, test::proResBytesFor(seconds)});
        const qsizetype count = checked.count();
        world.controller->checkRecordingStorage();
        return test::waitUntil([&] { return checked.count() == count + 1; });
    };
    const auto warnings = [&] {
        return world.notices().filter(QStringLiteral("Low Recording Storage | Recording storage has dropped")).size();
    };

    state.setRecording(true);
    ASSERT_TRUE(check(1799));
    EXPECT_EQ(warnings(), 1);
    EXPECT_TRUE(world.controller->didWarnLowStorageDuringRecording());
    world.dismissBanners();
    ASSERT_TRUE(check(600));
    EXPECT_EQ(warnings(), 1);

    // The take ends: the next check clears the warned state.
    state.setRecording(false);
    world.controller->checkRecordingStorage();
    EXPECT_FALSE(world.controller->didWarnLowStorageDuringRecording());
    state.setRecording(true);
    ASSERT_TRUE(check(600));
    EXPECT_EQ(warnings(), 2);
    // The warning of a running take offers no actions.
    ASSERT_FALSE(world.app.alerts.banners().isEmpty());
    EXPECT_TRUE(world.app.alerts.banners().last().actions.isEmpty());
    state.setRecording(false);
}

}  // namespace

}  // namespace LiveTakeStorageWatchTest_cpp
