/*
 * Collects usage events in memory and posts them as JSON batches. Callers only hand work to a
 * serial queue, and that queue alone touches the buffer, the flush flag and the once-keys. A flush
 * swaps the buffer out, encodes it and passes it to a separate network thread, which owns the
 * network manager; a refused batch travels back to the queue to be put in front. Work that waits
 * holds the object weakly, so an instance must be owned by a shared pointer.
 */
#include "account/Analytics.h"

#include "account/AccountSettingsKeys.h"
#include "foundation/AppInfo.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"

#include "shared-client/CloudGate.h"
#include "shared-client/CloudService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace corvallet {

namespace {

constexpr int kAnalyticsRequestTimeoutMs = 15'000;

// Sends one batch and tells `done` whether the service took it (an HTTP
// answer below 300).
QCoro::Task<> analyticsPost(CorvalletKit::CloudGate& gate, QNetworkAccessManager& nam, QNetworkRequest request,
                            QByteArray body, std::function<void(bool taken)> done)
{
    // The request and body are parameters by value because they must live in the coroutine across
    // this wait; the gate and the manager are references and have to outlive it.
    const CorvalletKit::CloudResult result =
        co_await gate.perform(nam, std::move(request), QByteArrayLiteral("POST"), std::move(body));
    // The answer is read only when there is one, and a status of 0 counts as not taken: 204 is
    // taken, 302 and 500 are not.
    const bool taken = result.hasAnswer() && result.answer().statusCode > 0 && result.answer().statusCode < 300;
    done(taken);
}

}  // namespace

Analytics& Analytics::shared()
{
    // The shared pointer itself is on the heap and never deleted, so no destructor runs at process
    // exit while other threads may still fire events.
    static auto* analytics = new std::shared_ptr<Analytics>(create());
    return **analytics;
}

std::shared_ptr<Analytics> Analytics::create()
{
    return create(Options());
}

std::shared_ptr<Analytics> Analytics::create(Options options)
{
    // The private constructor rules out make_shared. The shared pointer made here is what gives
    // weak_from_this() an owner; without it every queued lambda would find nothing to lock.
    return std::shared_ptr<Analytics>(new Analytics(std::move(options)));
}

Analytics::Analytics(Options options) : m_options(std::move(options))
{
    m_defaults = m_options.defaults ? m_options.defaults : &UserDefaults::standard();
    m_baseURL = m_options.baseURL;
    m_appVersion = m_options.appVersion.value_or(AppInfo::version());
    m_queue = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.analytics"));
    m_thread.setObjectName(QStringLiteral("analytics.net"));
    // Has no parent because an object with one cannot be moved to another thread. Calls queued to
    // it run on the network thread.
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

Analytics::~Analytics()
{
    // The queue's work (a pending wait holds this weakly) ends first, then
    // the network thread with any post in flight.
    m_queue.reset();
    // Queued calls run in order, so a send posted earlier still starts before this deletion. The
    // context is deleted on its own thread, taking its child network manager along, and only then
    // does the event loop quit. With the queue already gone, no flush can post to the deleted
    // context.
    QObject* context = m_context;
    QMetaObject::invokeMethod(
        context,
        [context] {
            delete context;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
}

QUrl Analytics::endpoint() const
{
    if (m_options.endpoint)
        return *m_options.endpoint;
    std::function<QUrl()> source;
    {
        // Only the copy is made under the lock. The source is called after it is released, so a
        // source that itself calls setBaseURL() does not deadlock.
        std::lock_guard lock(m_baseMutex);
        source = m_baseURL;
    }
    const QUrl base = source ? source() : CorvalletKit::CloudService::baseURL();
    return CorvalletKit::CloudService::urlForPath(base, QStringLiteral("/api/app/event"));
}

void Analytics::setBaseURL(std::function<QUrl()> baseURL)
{
    std::lock_guard lock(m_baseMutex);
    m_baseURL = std::move(baseURL);
}

bool Analytics::optedOut() const
{
    return m_defaults->boolFor(AccountSettingsKeys::analyticsOptedOut);
}

void Analytics::setOptedOut(bool optedOut)
{
    m_defaults->set(AccountSettingsKeys::analyticsOptedOut, optedOut);
}

QString Analytics::deviceID()
{
    if (const std::optional<QString> stored = m_defaults->stringValue(AccountSettingsKeys::analyticsDeviceID); stored && !stored->isEmpty())
        return *stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_defaults->set(AccountSettingsKeys::analyticsDeviceID, made);
    return made;
}

void Analytics::track(const QString& event, const QVariantMap& properties)
{
    if (optedOut())
        return;
    std::weak_ptr<Analytics> weak = weak_from_this();
    m_queue->async([weak, event, properties] {
        if (const auto self = weak.lock())
            self->enqueue(event, properties);
    });
}

void Analytics::trackOnce(const QString& onceKey, const QString& event, const QVariantMap& properties)
{
    // Checked before the key is recorded: a call made while opted out does not use the key up, and
    // a later one can still queue the event.
    if (optedOut())
        return;
    std::weak_ptr<Analytics> weak = weak_from_this();
    m_queue->async([weak, onceKey, event, properties] {
        const auto self = weak.lock();
        if (!self || self->m_firedOnce.contains(onceKey))
            return;
        self->m_firedOnce.insert(onceKey);
        self->enqueue(event, properties);
    });
}

void Analytics::flushNow()
{
    std::weak_ptr<Analytics> weak = weak_from_this();
    m_queue->async([weak] {
        if (const auto self = weak.lock())
            self->flush();
    });
}

QList<QJsonObject> Analytics::pendingEvents() const
{
    // Runs behind the work already queued, so events tracked earlier by the same thread are
    // included.
    return m_queue->sync([this] { return m_buffer; });
}

void Analytics::enqueue(const QString& event, const QVariantMap& properties)
{
    // The time is that of the queue's turn, in UTC, not that of the track() call.
    m_buffer.append(QJsonObject{
        {QStringLiteral("event"), event},
        {QStringLiteral("props"), QJsonObject::fromVariantMap(properties)},
        {QStringLiteral("ts"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
    });
    // A flush by count leaves a running timer and its flag alone. If 20 events go out 5 seconds
    // after the timer started, one arriving a second later starts no new timer and leaves when the
    // old one fires, 9 seconds on with the default delay.
    if (m_buffer.size() >= kFlushCount) {
        flush();
        return;
    }
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    std::weak_ptr<Analytics> weak = weak_from_this();
    m_queue->asyncAfter(m_options.flushDelay, [weak] {
        if (const auto self = weak.lock()) {
            self->m_flushScheduled = false;
            self->flush();
        }
    });
}

void Analytics::flush()
{
    // Asked again here because the user may have opted out after the events were queued.
    if (optedOut()) {
        m_buffer.clear();  // never sent
        return;
    }
    if (m_buffer.isEmpty())
        return;
    QList<QJsonObject> batch;
    // Leaves the buffer empty at once, so events arriving during the post form the next batch and
    // none is sent twice by overlapping flushes.
    batch.swap(m_buffer);
    QJsonArray events;
    for (const QJsonObject& record : batch)
        events.append(record);
    const QJsonObject body{
        {QStringLiteral("deviceId"), deviceID()},
        {QStringLiteral("appVersion"), m_appVersion},
        {QStringLiteral("osVersion"), QSysInfo::prettyProductName()},
        {QStringLiteral("events"), events},
    };
    QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The network thread outlives this call: the destructor waits for it.
    QMetaObject::invokeMethod(
        m_context, [this, bytes = std::move(bytes), batch] { send(bytes, batch); }, Qt::QueuedConnection);
}

void Analytics::requeue(const QList<QJsonObject>& batch)
{
    // The failed batch is older than what has gathered since, so it goes first, and the cut drops
    // from the front: 20 returned plus 190 waiting make 210, and the oldest 10 are lost. No timer
    // is started here; a returned batch of 20 makes the next event flush at once.
    QList<QJsonObject> buffer = batch + m_buffer;
    if (buffer.size() > kKeptAfterFailure)
        buffer = buffer.mid(buffer.size() - kKeptAfterFailure);
    m_buffer = std::move(buffer);
}

void Analytics::send(const QByteArray& body, const QList<QJsonObject>& batch)
{
    // Made here rather than in the constructor so that it belongs to the network thread, where it
    // is used.
    if (!m_nam)
        m_nam = new QNetworkAccessManager(m_context);
    QNetworkRequest request(endpoint());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(kAnalyticsRequestTimeoutMs);
    CorvalletKit::CloudGate& gate = m_options.gate ? *m_options.gate : CorvalletKit::CloudGate::shared();
    std::weak_ptr<Analytics> weak = weak_from_this();
    analyticsPost(gate, *m_nam, std::move(request), body, [weak, batch](bool taken) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (!taken) {
            // Back to the queue, since the buffer may not be touched from here. The post is
            // counted after the requeue, so whoever sees the count rise finds the batch in the
            // buffer again.
            self->m_queue->async([weak, batch] {
                if (const auto again = weak.lock())
                    again->requeue(batch);
                if (const auto again = weak.lock())
                    again->m_postsFinished.fetch_add(1);
            });
            return;
        }
        self->m_postsFinished.fetch_add(1);
    });
}

}  // namespace corvallet
