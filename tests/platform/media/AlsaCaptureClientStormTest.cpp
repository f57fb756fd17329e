// An ALSA device that answers every read at once (ALSA's "null" plugin: a
// storm of sound with no time behind it) costs its reader little processor:
// over seconds of reads the processor time the kernel counts for the
// reader's thread stays a small fraction of the time it read for, and its
// reads still say no sound that counts (none placed, none held as late).

#include "foundation/Clock.h"
#include "platform/media/AlsaCaptureClient.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <ctime>
#include <optional>

namespace AlsaCaptureClientStormTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

std::int64_t threadProcessorNs()
{
    timespec spent{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return std::int64_t(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
}

}  // namespace

TEST(CaptureSessionAlsaStorm, AStormingDeviceCostsItsReaderLittleProcessor)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString config = folder.filePath(QStringLiteral("asound.conf"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("pcm.nullstorm {\n    type null\n}\n");
    }
    std::optional<QByteArray> old;
    if (qEnvironmentVariableIsSet("ALSA_CONFIG_PATH"))
        old = qgetenv("ALSA_CONFIG_PATH");
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(config));
    struct Restore {
        std::optional<QByteArray>& old;
        ~Restore()
        {
            if (old)
                qputenv("ALSA_CONFIG_PATH", *old);
            else
                qunsetenv("ALSA_CONFIG_PATH");
        }
    } restore{old};

    auto opened = AlsaCaptureClient::open(QStringLiteral("nullstorm"));
    ASSERT_TRUE(opened.hasValue()) << opened.error().message.toStdString();
    AlsaCaptureClient& client = **opened;

    // Three seconds of reads as a capture reader makes them (each waits at
    // most 200 ms), the processor time of this thread counted across them.
    const std::int64_t fromNs = monotonicNow().count();
    const std::int64_t spentFromNs = threadProcessorNs();
    int placed = 0;
    int heldAfterASecond = 0;
    int silent = 0;
    while (monotonicNow().count() - fromNs < 3'000'000'000) {
        AlsaCaptureClient::Block block;
        const AlsaCaptureClient::Read read = client.read(block, 200ms);
        ASSERT_NE(read, AlsaCaptureClient::Read::deviceGone) << client.failure().toStdString();
        if (read == AlsaCaptureClient::Read::block)
            ++placed;
        else if (read == AlsaCaptureClient::Read::held && monotonicNow().count() - fromNs > 1'000'000'000)
            ++heldAfterASecond;
        else if (read == AlsaCaptureClient::Read::timedOut)
            ++silent;
    }
    const std::int64_t readNs = monotonicNow().count() - fromNs;
    const std::int64_t spentNs = threadProcessorNs() - spentFromNs;

    EXPECT_LT(spentNs, readNs / 10) << "the reader ran " << spentNs / 1'000'000 << " ms of processor in "
                                    << readNs / 1'000'000 << " ms of a storm";
    // The storm gives no sound that counts: its reads say none came.
    EXPECT_GT(silent, 0);
    EXPECT_EQ(heldAfterASecond, 0) << "a storm's sound was held as late sound";
    EXPECT_LE(placed, 1) << "a storm's sound was placed";
}

}  // namespace AlsaCaptureClientStormTest_cpp
