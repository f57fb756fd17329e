#include "TelemetrySink.h"

#include "CloudAuth.h"
#include "CloudGate.h"
#include "CloudService.h"

#include <foundation/AppInfo.h>
#include <foundation/SerialQueue.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QTextBoundaryFinder>

namespace CorvalletKit {

namespace {

constexpr int requestTimeoutMs = 10'000;

QCoro::Task<> postBatch(CloudGate& gate, QNetworkAccessManager& nam, QNetworkRequest request, QByteArray body,
                        std::atomic<int>& finished)
{
    // The answer, its status and any error are of no further use: the events
    // of this batch are gone either way.
    co_await gate.perform(nam, std::move(request), QByteArrayLiteral("POST"), std::move(body));
    finished.fetch_add(1);
}

}  // namespace

QJsonObject TelemetrySink::Event::toJson() const
{
    return QJsonObject{
        {QStringLiteral("kind"), kind},
        {QStringLiteral("category"), category},
        {QStringLiteral("message"), message},
        {QStringLiteral("detail"), detail},
    };
}

TelemetrySink& TelemetrySink::shared()
{
    static auto* sink = new std::shared_ptr<TelemetrySink>(create());
    return **sink;
}

std::shared_ptr<TelemetrySink> TelemetrySink::create()
{
    return create(Options());
}

std::shared_ptr<TelemetrySink> TelemetrySink::create(Options options)
{
    return std::shared_ptr<TelemetrySink>(new TelemetrySink(std::move(options)));
}

TelemetrySink::TelemetrySink(Options options) : m_options(std::move(options))
{
    m_appVersion = m_options.appVersion.value_or(corvallet::AppInfo::version());
    m_build = m_options.build.value_or(QString());
    m_device = m_options.device.value_or(QSysInfo::prettyProductName() + QStringLiteral(" (kernel ")
                                         + QSysInfo::kernelVersion() + QLatin1Char(')'));
    if (m_options.scheduler) {
        m_scheduler = m_options.scheduler;
    } else {
        m_ownQueue = std::make_unique<corvallet::SerialQueue>(QStringLiteral("com.corvallet.telemetry"));
        m_scheduler = m_ownQueue.get();
    }
    m_thread.setObjectName(QStringLiteral("telemetry.net"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

TelemetrySink::~TelemetrySink()
{
    // Drops a pending wait (its work holds the sink weakly and ends by itself).
    m_ownQueue.reset();
    QObject* context = m_context;
    QMetaObject::invokeMethod(
        context,
        [context] {
            delete context;  // and with it the access manager and any reply in flight
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
}

QString TelemetrySink::leadingCharacters(const QString& text, int count)
{
    // Each character is at least one UTF-16 unit, so short texts need no scan.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++seen;
    }
    return text.left(finder.position());
}

void TelemetrySink::record(const QString& kind, const QString& category, const QString& message,
                           const std::optional<QString>& detail)
{
    Event event{kind, category, leadingCharacters(message, maxMessageCharacters),
                detail ? leadingCharacters(*detail, maxDetailCharacters) : QString()};
    {
        std::lock_guard lock(m_mutex);
        m_buffer.append(std::move(event));
        if (m_buffer.size() > maxEvents)
            m_buffer.remove(0, m_buffer.size() - maxEvents);
    }
    scheduleFlush();
}

void TelemetrySink::scheduleFlush()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_flushPending)
            return;  // events join the pending flush; its delay is never extended
        m_flushPending = true;
    }
    std::weak_ptr<TelemetrySink> weak = weak_from_this();
    m_scheduler->schedule(m_options.flushDelay, [weak] {
        if (const auto sink = weak.lock())
            sink->flush();
    });
}

QList<TelemetrySink::Event> TelemetrySink::pendingEvents() const
{
    std::lock_guard lock(m_mutex);
    return m_buffer;
}

bool TelemetrySink::isFlushPending() const
{
    std::lock_guard lock(m_mutex);
    return m_flushPending;
}

QJsonObject TelemetrySink::batchObject(const QList<Event>& events) const
{
    QJsonArray array;
    for (const Event& event : events)
        array.append(event.toJson());
    return QJsonObject{
        {QStringLiteral("platform"), QStringLiteral("linux")},
        {QStringLiteral("appVersion"), m_appVersion},
        {QStringLiteral("build"), m_build},
        {QStringLiteral("device"), m_device},
        {QStringLiteral("events"), array},
    };
}

void TelemetrySink::flush()
{
    QList<Event> events;
    {
        std::lock_guard lock(m_mutex);
        events.swap(m_buffer);
        m_flushPending = false;  // the next event starts a new wait
    }
    if (events.isEmpty())
        return;
    QByteArray body = QJsonDocument(batchObject(events)).toJson(QJsonDocument::Compact);
    // The network thread outlives this call: the destructor waits for it, and
    // work queued to its context before that runs first.
    QMetaObject::invokeMethod(m_context, [this, body = std::move(body)] { send(body); }, Qt::QueuedConnection);
}

void TelemetrySink::send(const QByteArray& body)
{
    if (!m_nam)
        m_nam = new QNetworkAccessManager(m_context);
    const QUrl url = m_options.endpoint ? m_options.endpoint() : CloudService::urlForPath(QStringLiteral("/api/telemetry"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(requestTimeoutMs);
    CloudAuth::addBearerHeader(request);  // read once per batch, just before sending
    CloudGate& gate = m_options.gate ? *m_options.gate : CloudGate::shared();
    postBatch(gate, *m_nam, std::move(request), body, m_postsFinished);
}

}  // namespace CorvalletKit
