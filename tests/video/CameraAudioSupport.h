#pragma once

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/AudioSystem.h"
#include "recording/CaptureStallWatch.h"
#include "support/TestSupport.h"
#include "video/CameraManager.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace corvallet::test {

// A camera manager on a manual main scheduler with its own stall watch and
// audio system; what reaches the three audio consumers is gathered per UID.
struct CameraAudioHarness {
    struct PerDevice {
        int buffers = 0;
        int taps = 0;
        std::vector<std::size_t> channelCounts;
        std::vector<double> rates;
        std::vector<std::vector<float>> lastChannels;
        std::vector<MediaTime> times;
        std::vector<std::vector<double>> rms;  // per call, per channel
    };

    ManualScheduler scheduler;
    CaptureStallWatch watch{&scheduler.clock()};
    QString folder = makeTempDir(QStringLiteral("camera-audio"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    std::shared_ptr<AudioSystem> audioSystem;
    std::function<CaptureDeviceRef()> defaultAudioDevice = [] { return CaptureDeviceRef(); };
    // The cameras discovery finds; none by default (sound only).
    std::vector<CaptureDeviceRef> videoDevices;
    // The manager's lines go to the application's log (read through
    // LogCapture) instead of `lines`.
    bool applicationLog = false;
    // How long a session call under way as the manager goes is waited for
    // (CameraManager::Options::lateCallSeconds).
    std::optional<double> lateCallSeconds;
    std::mutex lock;
    std::vector<std::pair<QString, QString>> lines;  // level, message
    std::map<QString, PerDevice> received;
    std::unique_ptr<CameraManager> manager;

    // Auxiliary starts and stops run on the pool and report to this watch.
    ~CameraAudioHarness()
    {
        manager.reset();
        QThreadPool::globalInstance()->waitForDone(30000);
    }

    CameraManager& make()
    {
        CameraManager::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        options.hostClock = &scheduler.clock();
        options.stallWatch = &watch;
        if (!applicationLog)
            options.log = [this](const QString& level, const QString&, const QString& message, bool) {
                std::lock_guard guard(lock);
                lines.emplace_back(level, message);
            };
        options.discoverVideoDevices = [list = videoDevices] { return list; };
        options.defaultVideoDevice = [] { return CaptureDeviceRef(); };
        options.defaultAudioDevice = defaultAudioDevice;
        options.audioSystem = audioSystem;
        options.lateCallSeconds = lateCallSeconds;
        manager = std::make_unique<CameraManager>(options);
        manager->setOnAudioBuffer([this](const AudioBuffer& buffer, const QString& uid) {
            std::lock_guard guard(lock);
            ++received[uid].buffers;
            received[uid].times.push_back(buffer.presentationTime());
        });
        manager->setOnAudioBufferTap([this](const AudioBuffer&) {
            std::lock_guard guard(lock);
            ++received[QStringLiteral("tap")].taps;
        });
        manager->setOnAllChannelBuffers([this](const std::vector<std::vector<float>>& channels, double rate, const QString& uid, MediaTime) {
            std::lock_guard guard(lock);
            received[uid].channelCounts.push_back(channels.size());
            received[uid].rates.push_back(rate);
            received[uid].lastChannels = channels;
            std::vector<double> levels;
            for (const auto& channel : channels) {
                double sum = 0;
                for (float v : channel)
                    sum += double(v) * double(v);
                levels.push_back(channel.empty() ? 0.0 : std::sqrt(sum / double(channel.size())));
            }
            received[uid].rms.push_back(std::move(levels));
        });
        return *manager;
    }

    int count(const QString& message)
    {
        std::lock_guard guard(lock);
        return int(std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.second == message; }));
    }
    int countMatching(const QString& level, const QString& pattern)
    {
        const QRegularExpression re(pattern);
        std::lock_guard guard(lock);
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const auto& line) { return line.first == level && re.match(line.second).hasMatch(); }));
    }
    int buffers(const QString& uid)
    {
        std::lock_guard guard(lock);
        return received[uid].buffers;
    }
    int allChannelCalls(const QString& uid)
    {
        std::lock_guard guard(lock);
        return int(received[uid].channelCounts.size());
    }
    int taps()
    {
        std::lock_guard guard(lock);
        return received[QStringLiteral("tap")].taps;
    }
    PerDevice snapshot(const QString& uid)
    {
        std::lock_guard guard(lock);
        return received[uid];
    }
    // Everything queued on the session queue so far has run, and every
    // direct capture's start under way on its probe worker has answered
    // there.
    void drainSession()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        manager->runSessionWork(QStringLiteral("test marker"), [done] { *done = true; });
        ASSERT_TRUE(waitUntil([&] { return done->load(); }));
        ASSERT_TRUE(waitUntil([&] { return manager->audioCaptureStatus().directStartsUnderWay.empty(); }))
            << "a direct capture's start did not answer";
        processEvents(10);
    }
    void rebuildAndStart()
    {
        manager->requestRebuild(QStringLiteral("live view setup"));
        manager->startSession();
        scheduler.advance(std::chrono::milliseconds(250));
        drainSession();
    }
};

}  // namespace corvallet::test
