// The picture-loss wiring follows each take of the running application from
// its first picture to its end, whichever way it ends: a stop, or a writer
// fault that bins the take or keeps it. Once a take has ended, nothing of it
// is kept.

#include "WiredApp.h"
#include "app/wiring/AppWiringPictureLoss.h"
#include "foundation/Subscriptions.h"
#include "recorder/RecordingManager.h"
#include "support/GreyPictures.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace AppPictureLossWiringTest_cpp {

using namespace corvallet;

TEST(AppPictureLossWiring, ATakeIsForgottenOnceItHasEndedWhateverEndedIt)
{
    test::WiredApp app;
    Subscriptions subscriptions;
    const PictureLossEvents wired = wirePictureLoss(*app.managers, subscriptions);
    RecordingManager& recorder = app.managers->recordingManager();
    int stamped = 0;
    QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
    // The take's picture `failAt` (none at 0) cannot be written.
    struct Fault {
        std::atomic<int> appended = 0;
        std::atomic<int> failAt = 0;
    };
    const auto fault = std::make_shared<Fault>();
    recorder.setWriterFaultInjector([fault](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
        if (point != MovieWriter::FaultPoint::append || input != 0 || ++fault->appended != fault->failAt.load())
            return std::nullopt;
        return Error{QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::writeFailed,
                     QStringLiteral("Writing the picture failed: injected")};
    });
    struct Row {
        const char* name;
        int failAt;
        // A take whose writer fails within its first five seconds holds
        // nothing that plays and goes to the Bin; a later one is kept.
        bool kept;
    };
    const Row rows[] = {
        {"a take stopped", 0, true},
        {"a take its writer fault bins", 3, false},
        {"a take its writer fault keeps", 75, true},
    };
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingManager::TakeSettings settings;
        settings.outputPath = app.folder + QStringLiteral("/Take_%1.mp4").arg(++number);
        settings.codec = VideoCodec::h264;
        fault->appended = 0;
        fault->failAt = row.failAt;
        QElapsedTimer armed;
        armed.start();
        recorder.start(settings);
        recorder.appendVideo(test::greyPicture(0));
        ASSERT_TRUE(test::waitUntil([&] { return wired.takesFollowed() == 1; }));
        if (row.failAt > 0 && row.kept)
            ASSERT_TRUE(test::waitUntil([&] { return armed.elapsed() > 5500; }, std::chrono::seconds(30)));
        for (int i = 1; i < 200 && recorder.isRecording(); ++i) {
            const int before = stamped;
            recorder.appendVideo(test::greyPicture(i));
            // The next comes once the encoder has taken this one, as a camera's would.
            ASSERT_TRUE(test::waitUntil(
                [&] { return (stamped > before && fault->appended > i) || !recorder.isRecording(); }));
            if (row.failAt == 0 && i == 10)
                recorder.stop();
        }
        ASSERT_TRUE(test::waitUntil([&] { return !recorder.isRecording() && !recorder.isFinalizing(); },
                                    std::chrono::seconds(60)));
        EXPECT_EQ(QFileInfo::exists(settings.outputPath), row.kept);
        EXPECT_TRUE(test::waitUntil([&] { return wired.takesFollowed() == 0; })) << wired.takesFollowed();
    }
    recorder.setWriterFaultInjector({});
}

}  // namespace AppPictureLossWiringTest_cpp
