#pragma once

// The cloud client wired to a fake cloud notes service on 127.0.0.1, on a
// manual clock with a gate of its own, as the cloud client's tests use it.
#include "cloudnotes/NotesCloudClient.h"
#include "cloudnotes/NotesCloudPushLoop.h"
#include "cloudnotes/NotesCloudRequestFrame.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/CloudGate.h"
#include "shared-client/KitLog.h"
#include "support/FakeCloudNotesService.h"
#include "support/TestSupport.h"

#include <memory>

namespace corvallet {

using test::FakeCloudNotesService;
using test::TestHttpServer;

// A gate of its own on a manual clock, so that back-off from one case never
// reaches another and no wait is real.
inline CorvalletKit::CloudGate::Environment cloudTestGateEnvironment(const Clock& clock)
{
    CorvalletKit::CloudGate::Environment env;
    env.clock = &clock;
    env.wallNow = [] { return QDateTime::currentDateTimeUtc(); };
    env.random = [](double low, double) { return low; };
    env.sleep = [](CancelToken token, std::chrono::nanoseconds) -> QCoro::Task<bool> { co_return token.isCancelled(); };
    return env;
}

struct CloudRig {
    QString folder = test::makeTempDir(QStringLiteral("cloudservice"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    SecretStore secrets;
    FakeCloudNotesService cloud;
    CorvalletKit::CloudGate gate{[] { return CorvalletKit::CloudService::Hosts{QStringLiteral("127.0.0.1"), QStringLiteral("www.127.0.0.1")}; },
                                 cloudTestGateEnvironment(scheduler.clock())};
    AppState state{defaults, scheduler};
    CueManager cues{scheduler};
    std::unique_ptr<NotesCloudClient> client;

    // `serverTls`: the fake serves HTTPS with that identity; `clientTls`: the
    // client's own TLS set-up (the authorities it trusts).
    // `secretService`: where the secret store keeps its secrets.
    explicit CloudRig(int resourceTimeoutMs = NotesCloudRequestFrame::kSessionResourceTimeoutMs,
                      const std::optional<QSslConfiguration>& serverTls = std::nullopt,
                      const std::optional<QSslConfiguration>& clientTls = std::nullopt,
                      std::unique_ptr<SecretStore::Backend> secretService = SecretStore::makeInMemoryBackend())
        : secrets(std::move(secretService)), cloud(serverTls)
    {
        NotesCloudClient::Options options;
        options.defaults = &defaults;
        options.secrets = &secrets;
        options.scheduler = &scheduler;
        options.gate = &gate;
        const QUrl base = cloud.baseURL();
        options.baseURL = [base] { return base; };
        options.sessionResourceTimeoutMs = resourceTimeoutMs;
        options.tlsConfiguration = clientTls;
        client = std::make_unique<NotesCloudClient>(options);
        client->configure(&state, &cues);
        state.setShowName(QStringLiteral("Hamlet"));
    }

    NoteEvent note(const QString& text)
    {
        NoteEvent n;
        n.id = QUuid::createUuid();
        n.text = text;
        n.category = NoteCategory::lighting;
        n.wallClock = QDateTime::currentDateTimeUtc();
        return n;
    }

    // Starts a push as a recording start does and waits for the loop to end.
    bool pushOnce()
    {
        int before = pushesFinished;
        client->pushLoop().queueFreshPayload();
        return test::waitUntil([&] { return pushesFinished > before && !client->pushLoop().isFlushing(); });
    }
    int pushesFinished = 0;
    bool lastAccepted = false;
    QString lastReason;
    void countPushes()
    {
        QObject::connect(&client->pushLoop(), &NotesCloudPushLoop::pushFinished, [this](bool accepted, const QString& reason) {
            ++pushesFinished;
            lastAccepted = accepted;
            lastReason = reason;
        });
    }
};

// Every line the cloud client's library writes while it lives.
struct KitLogCapture {
    QStringList lines;
    KitLogCapture()
    {
        CorvalletKit::KitLog::setSink([this](CorvalletKit::KitLog::Level, const QString& category, const QString& text) {
            lines << category + QStringLiteral(": ") + text;
        });
    }
    ~KitLogCapture() { CorvalletKit::KitLog::setSink({}); }
    bool mentions(const QString& text) const { return lines.join(QLatin1Char('\n')).contains(text); }
};

}  // namespace corvallet
