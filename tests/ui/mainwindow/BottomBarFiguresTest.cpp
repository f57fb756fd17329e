// The bottom bar's texts and decisions by table: the CPU figure and its
// colour (non-finite loads clamp, not-a-number reads 0), the version label,
// free space, and the recording time left with its formatter.
#include "ui/mainwindow/BottomBarFigures.h"

#include <gtest/gtest.h>

#include <limits>

namespace BottomBarFiguresTest_cpp {

using namespace corvallet;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct CpuCase {
    double percent;
    const char* text;
    BottomBarFigures::CpuLevel level;
};

TEST(BottomBarFigures, CpuTextAndColourLevel)
{
    using L = BottomBarFigures::CpuLevel;
    const CpuCase cases[] = {
        {0, "CPU 0%", L::normal},
        {37.4, "CPU 37%", L::normal},
        {37.5, "CPU 38%", L::normal},
        {36.5, "CPU 37%", L::normal},
        {60, "CPU 60%", L::normal},
        {60.4, "CPU 60%", L::busy},  // above 60 though it rounds to 60
        {80, "CPU 80%", L::busy},
        {80.5, "CPU 81%", L::high},
        {81.2, "CPU 81%", L::high},
        {100, "CPU 100%", L::high},
        {250, "CPU 100%", L::high},
        {-5, "CPU 0%", L::normal},
        {kNaN, "CPU 0%", L::normal},
        {kInf, "CPU 100%", L::high},
        {-kInf, "CPU 0%", L::normal},
    };
    for (const CpuCase& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(BottomBarFigures::cpuText(c.percent), QString::fromLatin1(c.text));
        EXPECT_EQ(BottomBarFigures::cpuLevel(c.percent), c.level);
    }
}

TEST(BottomBarFigures, VersionLabel)
{
    EXPECT_EQ(BottomBarFigures::versionText(QStringLiteral("2.4.1")), QStringLiteral("v2.4.1"));
    EXPECT_EQ(BottomBarFigures::versionText(std::nullopt), QStringLiteral("v?"));
    EXPECT_EQ(BottomBarFigures::versionText(QString()), QStringLiteral("v?"));
    EXPECT_EQ(BottomBarFigures::versionText(QStringLiteral("  ")), QStringLiteral("v?"));
}

struct TimeLeftCase {
    qint64 freeBytes;
    std::optional<double> measured;
    double estimated;
    std::optional<double> seconds;
};

TEST(BottomBarFigures, RecordingTimeLeftPrefersAMeasuredRateAboveZero)
{
    const TimeLeftCase cases[] = {
        {3'600'000, std::nullopt, 1000, 3600},  // nothing measured: the estimate
        {3'600'000, 2000.0, 1000, 1800},        // measured wins
        {3'600'000, 0.0, 1000, 3600},           // a rate of 0 is no measurement
        {3'600'000, -4.0, 1000, 3600},
        {3'600'000, kNaN, 1000, 3600},
        {3'600'000, kInf, 1000, 3600},
        {0, 2000.0, 1000, 0},
        {-10, std::nullopt, 1000, 0},
        {3'600'000, std::nullopt, 0, std::nullopt},  // no usable rate at all
        {3'600'000, std::nullopt, kNaN, std::nullopt},
    };
    for (const TimeLeftCase& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        EXPECT_EQ(BottomBarFigures::recordingSecondsLeft(c.freeBytes, c.measured, c.estimated), c.seconds);
    }
}

}  // namespace

}  // namespace BottomBarFiguresTest_cpp
