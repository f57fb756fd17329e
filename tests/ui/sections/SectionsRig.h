/*
 * Builds a real sections panel around scripted surroundings, so tests can drive it without a
 * player, a cloud client or file dialogs. SectionsRig owns the settings, project, alerts and
 * panel; ScriptedSectionsPeers answers the panel's questions from plain fields and records what it
 * is asked to do. A test sets the fields, emits a change through the setters, acts on the panel
 * and reads the records. The file panels are installed process-wide, so one rig should live at a
 * time.
 */
#pragma once

// A sections panel on private settings with a scripted player and cloud
// client, a notice centre of its own and scripted file panels.

#include "log/AlertCenter.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "ui/environment/Environment.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/sections/TimecodeListPanel.h"
#include "ui/sections/TimecodeSectionsPeers.h"

#include <QCoro/QCoroSignal>

#include <cmath>
#include <memory>

namespace corvallet::test {

class ScriptedSectionsPeers : public TimecodeSectionsPeers {
    Q_OBJECT

public:
    // Assigning these fields directly emits no signal. Use setRecording and setTime when the panel
    // has to hear of the change.
    QList<LTCSection> sections;
    std::optional<QString> url;
    std::optional<QString> unavailable;
    double frameRate = 25;
    CueManager* cues = nullptr;
    double time = 0;
    QString timecode;
    bool playing = false;
    // NaN until a test sets a time; every ordered comparison with it is false.
    double clock = std::nan("");
    int trackCount = 0;
    int pushes = 0;

    // The batch export: what was asked, and what it answers once released.
    struct ExportCall {
        QList<ExportItem> items;
        QString folder;
        std::optional<QList<int>> trackSlots;
        double before = 0;
        double after = 0;
    };
    QList<ExportCall> exportCalls;
    // Either a list of written files or an error. It is read when the export finishes, so a test
    // may still change it while the export is held.
    Expected<QStringList> exportAnswer = QStringList{QStringLiteral("/clips/a.mov")};
    bool holdExport = false;

    QList<LTCSection> ltcSections() const override { return sections; }
    std::optional<QString> loadedURL() const override { return url; }
    std::optional<QString> sourceUnavailableMessage() const override { return unavailable; }
    double fps() const override { return frameRate; }
    CueManager* cueManager() const override { return cues; }
    double currentTime() const override { return time; }
    QString currentTimecode() const override { return timecode; }
    bool isPlaying() const override { return playing; }
    double playerTime() const override { return clock; }
    QCoro::Task<int> countAudioTracks(QString) override { co_return trackCount; }
    QCoro::Task<Expected<QStringList>> exportLTCSections(QList<ExportItem> items, QString folder,
                                                          std::optional<QList<int>> trackSlots, Progress progress,
                                                          double before, double after) override
    {
        // Recorded before the coroutine can suspend, so tests can inspect the call while the
        // export is still running.
        exportCalls.append({items, folder, trackSlots, before, after});
        const int total = static_cast<int>(items.size());
        if (total > 0)
            progress(1, total);
        // The signal is caught only once the coroutine waits here. A releaseExport call made
        // earlier is lost, and the export would then stay suspended until the next one.
        if (holdExport)
            co_await qCoro(this, &ScriptedSectionsPeers::exportReleased);
        co_return exportAnswer;
    }
    void pushTimecodeSections() override { ++pushes; }

    void setRecording(QList<LTCSection> s, std::optional<QString> u)
    {
        // Both values are stored before the signal, so a listener never sees new stretches with
        // the old URL.
        sections = std::move(s);
        url = std::move(u);
        emit recordingChanged();
    }
    void setTime(double t)
    {
        time = t;
        emit currentTimeChanged();
    }
    void releaseExport() { emit exportReleased(); }

signals:
    void exportReleased();
};

inline LTCSection stretch(double start, double end, const QString& startLTC, const QString& endLTC)
{
    return LTCSection{QUuid::createUuid(), start, end, startLTC, endLTC};
}

inline TimecodeSection named(const QString& name, double start, double end, const QString& colour = QString())
{
    return TimecodeSection{QUuid::createUuid(), name, start, end, colour};
}

// Members are destroyed in reverse order, so the order of declaration matters: the settings come
// before the app state and project built on them, and the panel comes last because it uses
// everything above it.
struct SectionsRig {
    ManualScheduler scheduler;
    std::unique_ptr<UserDefaults> defaults;
    SecretStore secrets;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<ProjectManager> project;
    AlertCenter alerts;
    Environment env;
    ScriptedSectionsPeers peers;
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    QList<double> jumps;
    std::unique_ptr<TimecodeListPanel> panel;

    SectionsRig()
    {
        defaults = std::make_unique<UserDefaults>(makeTempDir() + QStringLiteral("/defaults.json"));
        appState = std::make_unique<AppState>(*defaults, scheduler);
        project = std::make_unique<ProjectManager>(*defaults, secrets);
        env.appState = appState.get();
        env.projectManager = project.get();
        env.alerts = &alerts;
        env.defaults = defaults.get();
        // Installed before the panel exists; the rig keeps its own shared pointer to queue answers
        // and read the requests.
        FilePanels::setShared(panels);
        panel = std::make_unique<TimecodeListPanel>(env, peers, [this](double t) { jumps.append(t); });
        panel->resize(340, 420);
        panel->show();
        processEvents();
    }
    ~SectionsRig()
    {
        // The panel goes first, while the scripted file panels are still installed.
        panel.reset();
        FilePanels::setShared(nullptr);
    }

    void setSections(const QList<TimecodeSection>& sections)
    {
        project->setTimecodeSections(sections);
        // Clears the dirty mark left by the setup, so a mark seen later comes from the action
        // under test.
        project->setIsDirty(false);
        processEvents();
    }
    // The newest notice handed to the centre.
    std::optional<NoticeRecord> lastNotice() const
    {
        if (alerts.history().isEmpty())
            return std::nullopt;
        // The history lists the newest notice first.
        return alerts.history().first();
    }
};

}  // namespace corvallet::test
