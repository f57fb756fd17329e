// The recording drive's indicator as snapshot tables: which texts, colours
// and flags each drive state gives, the low-space and time thresholds, the
// mirror, the unreadable folder kept apart from a full drive, and the short
// recording-time and drive-full texts the pre-flight panel shares.
#include "diagnostics/ConnectivityPips.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ConnectivityPipsTest_cpp {

using namespace corvallet;

namespace {

// A fixed locale and moment, so times and weekdays read the same anywhere.
class DrivePip : public ::testing::Test {
protected:
    // The default locale belongs to the whole process and decides how numbers, weekdays and times
    // are written. It is set before each test and put back after it, so other tests keep the
    // system's.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    // Saturday, 10:00 local time.
    const QDateTime now{QDate(2026, 12, 19), QTime(10, 0)};
};

// Builds a drive on which no take runs. A missing byte count also marks the folder as unreadable,
// which keeps it apart from a count of 0, a drive that was read and is full. A missing `left`
// means that no recording time can be given.
ConnectivityPips::Drive idle(std::optional<qint64> free, std::optional<double> left = {})
{
    ConnectivityPips::Drive drive;
    drive.freeBytes = free;
    drive.unreadable = !free;
    drive.secondsLeft = left;
    return drive;
}

}  // namespace

TEST_F(DrivePip, SnapshotsOfTheDriveStates)
{
    // One drive state with everything the indicator should show. Texts are UTF-8 and converted
    // when compared, as several hold a middle dot.
    struct Row {
        const char* name;
        ConnectivityPips::Drive drive;
        const char* title;
        const char* value;
        bool online, warning, caution;
        int pulse;
        const char* help;
    };
    // The main drive has 400 GB for 4 hours, the mirror 100 GB. The limit is 100/400 of 4 hours,
    // so 1 hour, and the title gains ×2.
    ConnectivityPips::Drive recordingMirror = idle(400'000'000'000, 4 * 3600);
    recordingMirror.recording = true;
    recordingMirror.mirrorFreeBytes = 100'000'000'000;
    // Both flags are set to show which one wins: finishing the take is reported as saving, not as
    // an unavailable drive.
    ConnectivityPips::Drive finalizingUnknown;
    finalizingUnknown.finalizing = true;
    finalizingUnknown.unreadable = true;
    // A take with a time estimate but no byte count. The value says writing in place of the space,
    // and 5400 seconds still give ~1.5h and the caution.
    ConnectivityPips::Drive recordingUnknown;
    recordingUnknown.recording = true;
    recordingUnknown.secondsLeft = 5400;
    ConnectivityPips::Drive recordingFull = idle(0, 0);
    recordingFull.recording = true;
    // Space and time are judged apart. 4,999,999,999 bytes warn even with ten hours left, though
    // the text already rounds to 5 GB, while 5,000,000,000 don't. On time alone, 50 minutes warn,
    // 60 and 90 minutes only give the caution, and ten hours give neither. No row has warning and
    // caution together. The clock counts from 10:00, so 50 minutes end at 10:50. Idle help says
    // "if you started now", help during a take "if the take keeps going".
    const Row rows[] = {
        {"unreadable folder", idle(std::nullopt), "Disk", "unavailable", false, true, false, 0,
         "The recording folder can't be read. If it's on a drive, check it is connected."},
        // A full drive is a full drive, not an unreadable one.
        {"full drive", idle(0, 0), "Disk", "0 bytes \u00B7 ~0m", true, true, false, 0,
         "Free space on the recording drive: 0 bytes \u00B7 about 0m of recording at the current codec and quality "
         "\u00B7 full at 10:00 if you started now"},
        {"just under 5 GB", idle(4'999'999'999, 10 * 3600), "Disk", "5 GB \u00B7 ~10.0h", true, true, false, 0,
         "Free space on the recording drive: 5 GB \u00B7 about 10.0h of recording at the current codec and "
         "quality \u00B7 full at 20:00 if you started now"},
        {"5 GB with ten hours", idle(5'000'000'000, 10 * 3600), "Disk", "5 GB \u00B7 ~10.0h", true, false, false,
         0,
         "Free space on the recording drive: 5 GB \u00B7 about 10.0h of recording at the current codec and "
         "quality \u00B7 full at 20:00 if you started now"},
        {"5 GB with 50 minutes", idle(5'000'000'000, 50 * 60), "Disk", "5 GB \u00B7 ~50m", true, true, false, 0,
         "Free space on the recording drive: 5 GB \u00B7 about 50m of recording at the current codec and "
         "quality \u00B7 full at 10:50 if you started now"},
        {"5 GB, no rate", idle(5'000'000'000), "Disk", "5 GB", true, false, false, 0,
         "Free space on the recording drive: 5 GB"},
        {"200 GB with 90 minutes", idle(200'000'000'000, 90 * 60), "Disk", "200 GB \u00B7 ~1.5h", true, false,
         true, 0,
         "Free space on the recording drive: 200 GB \u00B7 about 1.5h of recording at the current codec and "
         "quality \u00B7 full at 11:30 if you started now"},
        {"200 GB with 50 minutes", idle(200'000'000'000, 50 * 60), "Disk", "200 GB \u00B7 ~50m", true, true,
         false, 0,
         "Free space on the recording drive: 200 GB \u00B7 about 50m of recording at the current codec and "
         "quality \u00B7 full at 10:50 if you started now"},
        // The fuller mirror sets the limit: a quarter of the space, so a
        // quarter of the time.
        {"recording, mirror fuller", recordingMirror, "Disk \u00D72", "100 GB \u00B7 ~1.0h", true, false, true, 1,
         "Recording to disk \u00B7 100 GB free \u00B7 about 1.0h of recording time left at the current rate "
         "\u00B7 full at 11:00 if the take keeps going \u00B7 main drive 400 GB free, mirror drive 100 GB "
         "free; the fuller one sets the limit"},
        {"finalising, unknown", finalizingUnknown, "Disk", "saving\u2026", false, false, false, 0,
         "Finishing the recording (writing to disk)\u2026"},
        {"recording, unknown", recordingUnknown, "Disk", "writing \u00B7 ~1.5h", true, false, true, 1,
         "Recording to disk \u00B7 about 1.5h of recording time left at the current rate \u00B7 full at 11:30 if the "
         "take keeps going"},
        // While a take runs an empty drive is a byte count with the warning.
        {"recording, full", recordingFull, "Disk", "0 bytes \u00B7 ~0m", true, true, false, 1,
         "Recording to disk \u00B7 0 bytes free \u00B7 about 0m of recording time left at the current rate \u00B7 "
         "full at 10:00 if the take keeps going"},
    };
    for (const Row& row : rows) {
        const std::optional<ConnectivityPip> pip = ConnectivityPips::drive(row.drive, now);
        // Stops the test here if there is no indicator, as the lines below read through the
        // optional.
        ASSERT_TRUE(pip) << row.name;
        EXPECT_EQ(pip->id, QStringLiteral("DISK")) << row.name;
        EXPECT_EQ(pip->title, QString::fromUtf8(row.title)) << row.name;
        EXPECT_EQ(pip->value, QString::fromUtf8(row.value)) << row.name;
        EXPECT_EQ(pip->online, row.online) << row.name;
        EXPECT_EQ(pip->warning, row.warning) << row.name;
        EXPECT_EQ(pip->caution, row.caution) << row.name;
        // The pulse is 1 in the rows where a take is recording and 0 in the others, finishing
        // included.
        EXPECT_EQ(pip->pulseViewers, row.pulse) << row.name;
        EXPECT_EQ(pip->help, QString::fromUtf8(row.help)) << row.name;
        // Holds for each drive state, even one with plenty of room: the indicator is marked
        // critical and carries neither an activity time nor a link to copy.
        EXPECT_TRUE(pip->critical) << row.name;
        EXPECT_FALSE(pip->activityAt) << row.name;
        EXPECT_FALSE(pip->copyURL) << row.name;
    }
}

// Idle with nothing read yet there is no drive figure; the rack display,
// which passes no drive, never has one whatever the links say.
TEST_F(DrivePip, NoFigureBeforeTheFirstReadingAndNoneForTheRack)
{
    // A default drive has no byte count but isn't marked unreadable either, so nothing is known
    // yet and no indicator is shown.
    EXPECT_FALSE(ConnectivityPips::drive(ConnectivityPips::Drive{}, now));
    ConnectivityPips::Inputs rack;
    rack.osc.cueInputListening = true;
    // This source answers with the drive's id under another link's key. The list must still hold
    // no DISK, so a drive figure can't come in by way of a link.
    rack.sources[QStringLiteral("PSN")] = [] {
        ConnectivityPip pip;
        pip.id = QStringLiteral("DISK");
        return std::optional<ConnectivityPip>(pip);
    };
    const QList<ConnectivityPip> pips = ConnectivityPips::buildPips(rack, now);
    ASSERT_EQ(pips.size(), 1);
    EXPECT_EQ(pips[0].id, QStringLiteral("OSCIN"));

    // The same links again, now with a drive. DISK comes first and its value is that of the drive,
    // not of the source above; the list has two entries, so there is no second DISK.
    ConnectivityPips::Inputs strip = rack;
    // 3.5 × 3600 is 12,600 seconds, shown as ~3.5h. The space keeps one decimal where it has one,
    // unlike the plain 5 GB and 200 GB above.
    strip.drive = idle(118'400'000'000, 3.5 * 3600);
    const QList<ConnectivityPip> withDrive = ConnectivityPips::buildPips(strip, now);
    ASSERT_EQ(withDrive.size(), 2);
    EXPECT_EQ(withDrive[0].id, QStringLiteral("DISK"));
    EXPECT_EQ(withDrive[0].value, QString::fromUtf8("118.4 GB \u00B7 ~3.5h"));
}

TEST_F(DrivePip, ShortRecordingTimeAndTheMomentTheDriveIsFull)
{
    // Below 3600 seconds the text is in rounded minutes, from there on in hours with one decimal.
    // The unit is chosen before rounding, so 3599.9 gives 60m and not 1.0h. Negative, infinite and
    // not-a-number input all give 0m.
    const std::pair<double, const char*> durations[] = {
        {-5, "0m"},   {0, "0m"},        {2700, "45m"}, {3599.9, "60m"}, {3600, "1.0h"},
        {5400, "1.5h"}, {1.9 * 3600, "1.9h"}, {std::nan(""), "0m"}, {std::numeric_limits<double>::infinity(), "0m"},
    };
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(recordingTimeText(seconds), QString::fromUtf8(text)) << seconds;

    // The moment is Saturday 10:00 plus the seconds. Up to 23:59 the time stands alone; 14 hours
    // reach midnight and add "tomorrow"; 38 hours pass the whole of Sunday, so the weekday is
    // named from Monday 00:00 on. A negative time counts as now.
    const std::pair<double, const char*> clocks[] = {
        {-60, "10:00"},
        {2 * 3600, "12:00"},
        {13 * 3600 + 59 * 60, "23:59"},
        {14 * 3600, "00:00 tomorrow"},
        {20 * 3600, "06:00 tomorrow"},
        {38 * 3600, "Mon 00:00"},
        {3 * 86400, "Tue 10:00"},
    };
    for (const auto& [seconds, text] : clocks)
        EXPECT_EQ(driveFullClockText(seconds, now), QString::fromUtf8(text)) << seconds;
}

}  // namespace ConnectivityPipsTest_cpp
