/*
 * Runs a QLabManager in isolation and records what it reports. The harness builds the link on a
 * temporary settings file and a secret store, attaches a recording delegate, then installs hooks
 * that append one line per call to string lists. By default the constructor returns after waiting
 * for the passcode, so a test can start from a settled link. The hooks and the log searches share
 * one mutex.
 */
#pragma once

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/QLabEventHandling.h"
#include "links/QLabManager.h"
#include "platform/secrets/SecretStore.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace corvallet::test {

// What a link tells its delegate, as lines: "start <id> <number> <name>",
// "stop <id>", "resolved <id> <name> <number>".
class RecordingQLabDelegate : public QLabEventHandling {
public:
    void qlabCueStarted(const QLabRunningCue& cue) override
    {
        events << QStringLiteral("start %1 %2 %3").arg(cue.id, cue.number, cue.name);
        // The whole cue is kept beside its line, for checks on fields the line leaves out.
        started << cue;
    }
    void qlabCueStopped(const QString& id) override { events << QStringLiteral("stop ") + id; }
    void qlabCueNameResolved(const QString& id, const QString& name, const QString& number) override
    {
        events << QStringLiteral("resolved %1 %2 %3").arg(id, name, number);
    }

    QStringList events;
    QList<QLabRunningCue> started;
};

// A main link on its own settings file and secret store, its hooks recorded.
struct QLabHarness {
    // Pass waitForPasscode as false to look at the link before the secret store has answered.
    explicit QLabHarness(Scheduler& scheduler, const std::function<void(UserDefaults&)>& settings = {},
                         std::unique_ptr<SecretStore::Backend> secretService = SecretStore::makeInMemoryBackend(),
                         bool waitForPasscode = true)
        : secrets(std::move(secretService))
    {
        // The settings go in before the link is built, so its constructor already finds them in
        // defaults.
        if (settings)
            settings(defaults);
        link = std::make_unique<QLabManager>(defaults, secrets, scheduler);
        link->setDelegate(delegate);
        QLabManager::Services services;
        // The hooks capture this and lock the mutex, so calls from different threads can't corrupt
        // a list. The harness must therefore outlive the link.
        services.log = [this](const QString& level, const QString& category, const QString& message) {
            std::lock_guard lock(mutex);
            logs << level + QLatin1Char(' ') + category + QLatin1Char(' ') + message;
        };
        services.telemetry = [this](const QString& kind, const QString&, const QString& message) {
            std::lock_guard lock(mutex);
            telemetry << kind + QLatin1Char(' ') + message;
        };
        // The line is event, reason and port. A property that is absent shows as empty text or 0,
        // so an event with neither ends in two spaces and a 0.
        services.analytics = [this](const QString& event, const QVariantMap& properties) {
            std::lock_guard lock(mutex);
            analytics << event + QLatin1Char(' ') + properties.value(QStringLiteral("reason")).toString() + QLatin1Char(' ')
                             + QString::number(properties.value(QStringLiteral("port")).toInt());
        };
        services.audit = [this](const QString& target, const QString& detail, bool sent) {
            std::lock_guard lock(mutex);
            audits << (sent ? QStringLiteral("SENT ") : QStringLiteral("BLOCKED ")) + target + QStringLiteral(": ") + detail;
        };
        // A fixed address keeps results independent of the network interfaces of the computer
        // running the test.
        services.localAddresses = [] { return QSet<QString>{QStringLiteral("192.168.1.50")}; };
        link->setServices(services);
        // The passcode comes from the secret store's queue.
        if (waitForPasscode)
            waitUntil([this] { return link->isPasscodeKnown(); });
    }
    ~QLabHarness()
    {
        // The link goes first, by hand: the mutex and the lists are declared after it, so they
        // would otherwise be destroyed before it while its hooks still point at them. The events
        // left over then run while the members exist.
        link.reset();
        processEvents();
    }

    bool logged(const QString& fragment)
    {
        std::lock_guard lock(mutex);
        for (const QString& line : std::as_const(logs)) {
            if (line.contains(fragment))
                return true;
        }
        return false;
    }
    // Counts matching lines, not occurrences: a line holding the fragment twice adds 1.
    int loggedCount(const QString& fragment)
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const QString& line : std::as_const(logs))
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }

    // Members are initialized in this order: defaults needs the folder's path, and the link refers
    // to defaults and secrets.
    QString folder = makeTempDir(QStringLiteral("qlab"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    std::shared_ptr<RecordingQLabDelegate> delegate = std::make_shared<RecordingQLabDelegate>();
    std::unique_ptr<QLabManager> link;
    std::mutex mutex;
    QStringList logs;
    QStringList telemetry;
    QStringList analytics;
    QStringList audits;
};

}  // namespace corvallet::test
