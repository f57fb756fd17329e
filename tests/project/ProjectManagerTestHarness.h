/*
 * Builds a complete project manager for a test, with preferences, secrets, application state and
 * dialogs that belong to the test alone. The constructor sets these up in the order they depend on
 * each other, and the destructor takes them down in reverse. A test presets answers in the fake
 * dialogs, acts on the manager, then reads back the recorded questions, warnings and log lines.
 */
#pragma once

#include "support/TestSupport.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "model/SessionTypeNames.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace corvallet::test {

// Stands in for the panels and modal alerts; records what was asked.
class FakeProjectDialogs : public ProjectDialogs {
public:
    // With no value set, the panel answers without a URL; a test that needs a file chosen must set
    // this before acting.
    std::optional<QUrl> openChoice;
    std::optional<QUrl> saveChoice;
    OtherStationChoice otherStationAnswer = OtherStationChoice::cancel;
    int saveLocationRequests = 0;
    int otherStationQuestions = 0;
    QString lastOtherStationMessage;
    QStringList warnings;

    std::optional<QUrl> chooseProjectToOpen(const QStringList&) override { return openChoice; }
    std::optional<QUrl> chooseSaveLocation(const QString&, const QString&) override
    {
        ++saveLocationRequests;
        return saveChoice;
    }
    OtherStationChoice askOtherStationChange(const QString& message, const QString&) override
    {
        ++otherStationQuestions;
        lastOtherStationMessage = message;
        return otherStationAnswer;
    }
    void showWarning(const QString& message, const QString&) override { warnings.append(message); }
};

struct LogLine {
    QString level;
    QString message;
    bool telemetry = false;
};

// A project manager with its own defaults file, secrets, application state
// and dialogs, in a private folder.
struct ProjectHarness {
    // Members are initialised in declaration order, and the defaults file below is placed in this
    // folder, so root must stay first.
    QString root = makeTempDir(QStringLiteral("project"));
    UserDefaults defaults{QDir(root).filePath(QStringLiteral("defaults.json"))};
    SecretStore secrets;
    ManualScheduler scheduler;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<ProjectManager> manager;
    FakeProjectDialogs dialogs;
    QList<LogLine> lines;

    // A test may pass its own backend; otherwise secrets stay in memory.
    explicit ProjectHarness(std::unique_ptr<SecretStore::Backend> secretService = SecretStore::makeInMemoryBackend())
        : secrets(std::move(secretService))
    {
        // This hands out a pointer to a member, which the destructor withdraws before the defaults
        // go away.
        SessionTypeNames::useDefaults(&defaults);
        appState = std::make_unique<AppState>(defaults, scheduler);
        manager = makeManager();
    }
    ~ProjectHarness()
    {
        // The manager is declared before dialogs and lines, so by default it would be destroyed
        // after them. Resetting it here keeps its dialog pointer and log callback valid until it
        // is gone.
        manager.reset();
        appState.reset();
        SessionTypeNames::useDefaults(nullptr);
    }

    // Further managers share the same defaults and secrets, so a test can see what a relaunch
    // would find. They hold pointers into this harness and must not outlive it.
    std::unique_ptr<ProjectManager> makeManager()
    {
        auto pm = std::make_unique<ProjectManager>(defaults, secrets);
        pm->setDialogs(&dialogs);
        pm->setLog([this](const QString& level, const QString& message, bool telemetry) {
            lines.append({level, message, telemetry});
        });
        return pm;
    }

    QString path(const QString& relative) const { return QDir(root).filePath(relative); }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    bool logged(const QString& level, const QString& fragment) const
    {
        // The level must match exactly; the fragment may stand anywhere in the message and is
        // case-sensitive.
        for (const LogLine& line : lines) {
            if (line.level == level && line.message.contains(fragment)) {
                return true;
            }
        }
        return false;
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        // Parent folders are created first, because opening a file for writing does not create
        // them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened and an empty file both give an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

}  // namespace corvallet::test
