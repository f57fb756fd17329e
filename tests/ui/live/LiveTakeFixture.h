#pragma once

// The take controller of the live screen on the whole application's managers
// (WiredApp), with the recording folder's disk read through a probe the test
// sets, and helpers to read what the operator was shown.
#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "log/AlertCenter.h"
#include "model/SidecarData.h"
#include "support/BackgroundWork.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "ui/live/RecordingFreeSpaceProbe.h"
#include "../../app/WiredApp.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet::test {

class ScriptedFreeSpace final : public RecordingFreeSpaceProbe {
public:
    RecordingFolderReading read(const QString&) const override
    {
        std::lock_guard guard(m_lock);
        return m_next;
    }
    void set(const RecordingFolderReading& reading)
    {
        std::lock_guard guard(m_lock);
        m_next = reading;
    }

private:
    mutable std::mutex m_lock;
    RecordingFolderReading m_next{true, std::nullopt};
};

// ProRes LT's fixed estimate, 9,759,000 bytes a second: the free bytes of
// `seconds` of recording.
// A take's record as a file holds it (a record beside a movie, a recovery
// file); none when it is missing or does not read.
inline std::optional<SidecarData> takeRecordFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Expected<SidecarData> decoded = SidecarData::decode(file.readAll());
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

inline qint64 proResBytesFor(double seconds)
{
    return qint64(seconds * 9'759'000.0);
}

struct LiveTakeWorld {
    // `probe` none: the real disk.
    // `scheduler` none: the application's main-thread scheduler.
    // `guard`: the crash guard the controller arms, none to leave it alone.
    explicit LiveTakeWorld(std::shared_ptr<const RecordingFreeSpaceProbe> probe, Scheduler* scheduler = nullptr,
                           CrashRecoveryManager* guard = nullptr)
    {
        AppManagers& m = *app.managers;
        LiveTakeController::Managers managers{m.appState(),
                                              m.cueManager(),
                                              m.recordingManager(),
                                              m.projectManager(),
                                              m.alerts(),
                                              scheduler ? *scheduler : m.mainScheduler(),
                                              &m.cameraManager(),
                                              &m.audioSetup(),
                                              &m.cueSnapshots(),
                                              guard,
                                              probe,
                                              &m.noteSnapshots(),
                                              {}};
        controller = std::make_unique<LiveTakeController>(managers);
        makeController = [managers] { return std::make_unique<LiveTakeController>(managers); };
        folder = app.folder + QStringLiteral("/Takes");
        QDir().mkpath(folder);
        state().setRecordingFolder(QUrl::fromLocalFile(folder));
        state().setShowName(QStringLiteral("Hamlet"));
    }
    ~LiveTakeWorld()
    {
        controller.reset();
        // The recorder's encoder self-tests read the managers on pool threads.
        test::waitForBackgroundWork();
    }

    AppState& state() { return app.managers->appState(); }

    // Closes the banners shown, so an equal notice can be posted again.
    void dismissBanners()
    {
        for (const AppNotice& notice : app.alerts.banners())
            app.alerts.dismiss(notice.id);
    }

    // Title and message of every notice posted so far, in order.
    QStringList notices() const
    {
        QStringList texts;
        const QList<NoticeRecord>& history = app.alerts.history();  // newest first
        for (auto it = history.rbegin(); it != history.rend(); ++it)
            texts.append(it->title + QStringLiteral(" | ") + it->message);
        return texts;
    }

    // Hidden recovery files in the recording folder.
    QStringList recoveryFiles() const
    {
        return QDir(folder).entryList({QStringLiteral("*tindamar-cues-recovery*")}, QDir::Files | QDir::Hidden);
    }

    WiredApp app;
    QString folder;
    std::unique_ptr<LiveTakeController> controller;
    // Another take controller on the same managers (the live screen made
    // again, its window reopened).
    std::function<std::unique_ptr<LiveTakeController>()> makeController;
};

}  // namespace corvallet::test
