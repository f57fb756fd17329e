// The memory the running application keeps after each of several takes, as
// an operator records them one after another: the process' footprint once a
// take and the work after it are done and every release of the heap's free
// pages the application asked for has run.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "foundation/HeapPolicy.h"
#include "library/RecordingLibraryManager.h"
#include "platform/diagnostics/ProcessMemory.h"
#include "recorder/RecordingManager.h"
#include "support/TestSupport.h"
#include "video/CameraManager.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <malloc.h>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace AppTakeMemoryTest_cpp {

using namespace corvallet;

namespace {

// Whether the Library lists the take at `path` with the duration it read
// from the movie (the last of its reads of a new take).
bool libraryReadTheTake(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const QList<LibraryRecording>& recordings = RecordingLibraryManager::shared().recordings();
    return std::any_of(recordings.begin(), recordings.end(), [&](const LibraryRecording& r) {
        return r.filename == name && r.duration && *r.duration > 0;
    });
}

}  // namespace

// Each take's buffers and encoders, and the reads of its movie after it (its
// waveform, the Library's duration), are gone once it is done, and the
// application hands the heap pages they held back itself: what it leaves
// after each take is what it holds once the test has the free pages handed
// back too, within a margin well under what one take's work holds (a 1080p
// take's pictures and its movie's decoders come to several tens of MB); and
// a second, third and fourth take keep no more than the first.
TEST(AppTakeMemory, EachTakeHandsItsFreedMemoryBackAndKeepsNoMoreThanTheFirst)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    AppState& state = app.managers->appState();
    CameraManager& camera = app.managers->cameraManager();
    RecordingManager& recorder = app.managers->recordingManager();
    test::setUpDressRehearsalTakes(app);
    ASSERT_TRUE(test::waitUntil([&] { return camera.selectedCamera() != nullptr; }));
    camera.startSession();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)));

    const auto releasesRun = [] {
        return test::waitUntil([] { return HeapPolicy::releasesDone() >= HeapPolicy::releasesRequested(); },
                               std::chrono::seconds(30));
    };
    const auto footprintMB = [] {
        const std::optional<std::uint64_t> bytes = ProcessMemory::footprintBytes();
        return bytes ? double(*bytes) / 1e6 : -1.0;
    };
    constexpr int kTakes = 4;
    constexpr double kMarginMB = 10.0;
    // What the application left after each take, and then with the heap's
    // free pages handed back.
    std::vector<double> left;
    // What the heap had in use as each `left` and `held` was read: an
    // excess of `left` over `held` is told apart as memory still in use
    // at the first reading (work not yet done) or free pages not handed back.
    std::vector<double> inUseLeft;
    std::vector<double> inUseHeld;
    // Of it, in blocks mapped on their own (pictures and other blocks of
    // HeapPolicy::kMappedBlockBytes or more), as each `held` was read.
    std::vector<double> mappedHeld;
    const auto heapInUseMB = [] {
        const struct mallinfo2 heap = mallinfo2();
        return double(heap.uordblks + heap.hblkhd) / 1e6;
    };
    std::vector<double> held;
    for (int take = 1; take <= kTakes; ++take) {
        state.setRequestRecord(true);
        ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 8.0; },
                                    std::chrono::seconds(90)))
            << "take " << take;
        const QString path = recorder.outputURL();
        state.setRequestStop(true);
        // The take is finished, the work after it done (its task list
        // emptied once its waveform is stored), the Library has read it, and
        // every release the application asked for has run.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return !state.isRecording() && !state.isFinalizingRecording() && !recorder.isRecording()
                       && !recorder.isFinalizing() && state.recordingFinalizationTasks().isEmpty()
                       && libraryReadTheTake(path);
            },
            std::chrono::seconds(120)))
            << "take " << take << " at " << path.toStdString();
        test::processEvents(50);
        ASSERT_TRUE(releasesRun());
        left.push_back(footprintMB());
        inUseLeft.push_back(heapInUseMB());
        HeapPolicy::releaseFreedMemory();
        ASSERT_TRUE(releasesRun());
        held.push_back(footprintMB());
        inUseHeld.push_back(heapInUseMB());
        mappedHeld.push_back(double(mallinfo2().hblkhd) / 1e6);
        ASSERT_GT(left.back(), 0) << "the process' memory could not be read";
        ASSERT_GT(held.back(), 0) << "the process' memory could not be read";
    }
    camera.stopSession();
    for (std::size_t i = 0; i < left.size(); ++i) {
        const int take = int(i) + 1;
        std::printf("[ figures  ] take %d left %.1f MB (the heap %.1f MB in use), %.1f MB once the test handed the "
                    "free pages back (the heap %.1f MB in use, %.1f MB of it in blocks mapped on their own)\n",
                    take, left[i], inUseLeft[i], held[i], inUseHeld[i], mappedHeld[i]);
        EXPECT_LE(left[i], held[i] + kMarginMB)
            << "take " << take << " left " << left[i] << " MB, of which only " << held[i] << " MB are held (the heap "
            << inUseLeft[i] << " MB in use, then " << inUseHeld[i] << " MB)";
        if (i == 0)
            continue;
        EXPECT_LE(left[i], left[0] + kMarginMB)
            << "take " << take << " left " << left[i] << " MB, the first " << left[0] << " MB";
        EXPECT_LE(held[i], held[0] + kMarginMB)
            << "take " << take << " holds " << held[i] << " MB, the first " << held[0] << " MB";
    }
}

}  // namespace AppTakeMemoryTest_cpp
