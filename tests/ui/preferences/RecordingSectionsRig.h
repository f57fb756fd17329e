/*
 * Supplies the recording rows' tests with a connected set of managers over one settings file in a
 * temporary folder, and with helpers that show a section, find its widgets and read them. A test
 * builds the rig, with stored settings if it needs them, and passes env to the section. env holds
 * plain pointers into the rig, so the rig must outlive the section.
 */
#pragma once

// The managers the video preferences' recording rows receive, on private
// settings, a manual main-thread clock and scripted folder panels.

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "recording/Deinterlacer.h"
#include "recording/MirrorSettings.h"
#include "recording/RecordingDiskWatch.h"
#include "support/TestSupport.h"
#include "ui/environment/Environment.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace corvallet::test {

// Member order matters: members are destroyed in reverse, so defaults and scheduler outlive the
// managers built on them.
struct RecordingSectionsRig {
    ManualScheduler scheduler;
    QString folder = makeTempDir(QStringLiteral("rec"));
    std::unique_ptr<UserDefaults> defaults;
    SecretStore secrets;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<ProjectManager> project;
    std::unique_ptr<MirrorSettings> mirror;
    Deinterlacer deinterlacer;
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    Environment env;

    explicit RecordingSectionsRig(const QVariantMap& stored = {})
    {
        defaults = std::make_unique<UserDefaults>(folder + QStringLiteral("/defaults.json"));
        // Stored values go in before any manager exists, so the managers start up with them as
        // after a restart.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            defaults->set(it.key(), it.value());
        appState = std::make_unique<AppState>(*defaults, scheduler);
        project = std::make_unique<ProjectManager>(*defaults, secrets);
        mirror = std::make_unique<MirrorSettings>(*defaults);
        deinterlacer.setModeStore(defaults.get());
        env.appState = appState.get();
        env.projectManager = project.get();
        env.defaults = defaults.get();
        env.mirrorSettings = mirror.get();
        env.deinterlacer = &deinterlacer;
        FilePanels::setShared(panels);
    }
    // The shared panels are global, so they are taken back here and the next test does not meet
    // this rig's script.
    ~RecordingSectionsRig() { FilePanels::setShared(nullptr); }
};

inline void showRecordingSection(QWidget& widget)
{
    widget.resize(640, 700);
    widget.show();
    processEvents();
}

template <typename T>
T* named(const QWidget& parent, const QString& name)
{
    // A missing name is reported but the null is still returned, so a caller that uses it stops
    // there.
    T* found = parent.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

inline QColor textColor(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

// Visible as the user sees it: the widget and every ancestor shown.
inline bool shown(const QWidget* widget)
{
    // Asks about visibility relative to the window, so whether the window itself is on screen does
    // not count. A null widget counts as not shown.
    return widget && widget->isVisibleTo(widget->window());
}

}  // namespace corvallet::test
