/*
 * Pins down the texts made from durations and ages, and the SHA-256 of files, with tables of
 * inputs and exact results. The formatters cut fractions off rather than round, and turn negative
 * input into zero.
 */
#include "foundation/Digest.h"
#include "foundation/TextFormat.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace TextFormatTest_cpp {

using namespace corvallet;

// Hours appear from 3600 on, and the minutes are then padded: 3725 is 1 h, 2 min and 5 s, so
// \"1:02:05\". NaN and minus infinity give \"0:00\".
TEST(TextFormat, ClockDuration)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},        {-5, "0:00"},      {45, "0:45"},        {59.99, "0:59"},   {75, "1:15"},
        {3599, "59:59"},    {3599.9, "59:59"}, {3600, "1:00:00"},   {3725, "1:02:05"}, {36000 + 61, "10:01:01"},
        {NAN, "0:00"},      {-INFINITY, "0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatClockDuration(seconds), QString::fromLatin1(text)) << seconds;
}

// Minutes run on past 59 instead of turning into hours: 3725 s is 62 min and 5 s.
TEST(TextFormat, MinutesSeconds)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"}, {9.99, "0:09"}, {65.9, "1:05"}, {3725, "62:05"}, {3725.7, "62:05"}, {-3, "0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(minutesSecondsText(seconds), QString::fromLatin1(text)) << seconds;
}

// The unit changes at exactly 60000 ms and 3600000 ms. Hours are the largest unit, so 26 hours do
// not become a day, and a time in the future reads as 0s.
TEST(TextFormat, RelativeAgo)
{
    const QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(20, 0), Qt::UTC);
    const std::pair<qint64, const char*> cases[] = {
        {0, "0s ago"},         {59900, "59s ago"},      {60000, "1m ago"},          {3599000, "59m ago"},
        {3600000, "1h ago"},   {26 * 3600000LL + 5, "26h ago"}, {-5000, "0s ago"},  {-500, "0s ago"},
    };
    for (const auto& [msAgo, text] : cases)
        EXPECT_EQ(relativeAgoText(now, now.addMSecs(-msAgo)), QString::fromLatin1(text)) << msAgo;
}

TEST(Digest, Sha256OfFile)
{
    const QString folder = test::makeTempDir();
    // Answers the path; the file is closed when the lambda ends, before the digest is taken.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    EXPECT_EQ(sha256HexOfFile(write(QStringLiteral("abc"), "abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(sha256HexOfFile(write(QStringLiteral("empty"), {})),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    // Across the 8 MiB reading boundary.
    QByteArray big(8 * 1024 * 1024 + 3, '\0');
    // Scatters differing bytes over the zeros, so that a piece lost or read twice changes the
    // digest. The 3 bytes beyond 8 MiB call for a second read.
    for (qsizetype i = 0; i < big.size(); i += 4093)
        big[i] = static_cast<char>(i);
    EXPECT_EQ(sha256HexOfFile(write(QStringLiteral("big"), big)),
              QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));

    // A failed read yields no value, unlike the empty file above, which has a digest.
    EXPECT_FALSE(sha256HexOfFile(folder + QStringLiteral("/missing")));
    EXPECT_FALSE(sha256HexOfFile(folder));  // a folder has no content to hash
}

}  // namespace TextFormatTest_cpp
