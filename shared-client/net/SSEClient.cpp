/*
 * Keeps one HTTP event stream open, cuts its bytes into lines and emits a state for each data line
 * that parses. Each attempt runs from host lookup to request to reading to the finished handler,
 * which sets the timer for the next attempt; a failed lookup sets it directly. Slots may call
 * stop() or start() while a signal is being emitted, so the code checks again after emitting
 * whether it still runs and whether the reply is still its own.
 */
#include "SSEClient.h"
#include "foundation/FutureOnMain.h"

#include "platform/net/AddressedRequest.h"
#include "platform/net/HostLookup.h"
#include "shared-client/CrewHTTP.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

namespace CorvalletKit {

namespace {
constexpr int kBackoffCapSeconds = 10;
}

SSEClient::SSEClient(MakeRequest makeRequest, QObject* parent)
    : QObject(parent), m_makeRequest(std::move(makeRequest))
{
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, this, &SSEClient::connectOnce);
}

SSEClient* SSEClient::fixed(QNetworkRequest request, QObject* parent)
{
    return new SSEClient([request] { return request; }, parent);
}

SSEClient::~SSEClient()
{
    stop();
}

void SSEClient::start()
{
    if (m_running)
        return;
    m_running = true;
    m_backoff = 1;
    connectOnce();
}

void SSEClient::stop()
{
    m_running = false;
    m_retry.stop();
    if (QNetworkReply* reply = m_reply.data()) {
        // Forgotten and disconnected before the abort, because abort() emits finished at once and
        // would otherwise re-enter onFinished(). Deletion is deferred since stop() may be called
        // from a slot while drain() is still using the reply.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_buffer.clear();
    m_searched = 0;
}

void SSEClient::connectOnce()
{
    if (!m_running)
        return;
    ++m_attempts;
    m_answered = false;
    m_lineTooLong = false;
    m_skipLeadingLineFeed = false;
    m_buffer.clear();
    m_searched = 0;
    // The host's name is looked up where nothing waits for it, and the
    // stream opened at the address found.
    const QNetworkRequest request = m_makeRequest();
    const int attempt = m_attempts;
    auto lookup = corvallet::HostLookup::addresses(request.url().host());
    corvallet::thenOnMain(std::move(lookup), this, [this, attempt, request](const QStringList& addresses) {
        // The attempt number tells a late lookup from the current one: after stop() and start()
        // during a lookup, the first answer carries 1 while m_attempts is 2, and it is ignored.
        if (!m_running || m_attempts != attempt || m_reply)
            return;
        if (addresses.isEmpty()) {
            const int waited = m_backoff;
            wait(waited);
            // The wait doubles up to the cap: 1, 2, 4, 8, then 10 instead of 16.
            m_backoff = std::min(waited * 2, kBackoffCapSeconds);
            return;
        }
        open(corvallet::requestAtAddress(request, addresses));
    });
}

void SSEClient::open(const QNetworkRequest& request)
{
    QNetworkReply* reply = CrewHTTP::session().get(request);
    m_reply = reply;
    QObject::connect(reply, &QNetworkReply::readyRead, this, &SSEClient::onReadyRead);
    // The reply is captured so that onFinished() can compare it with the current one.
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void SSEClient::onReadyRead()
{
    QNetworkReply* reply = m_reply.data();
    if (!reply || !m_running)
        return;
    if (!m_answered) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A missing status reads as 0 and is refused too. The abort leads to onFinished() with
        // m_answered still false, so the back-off grows.
        if (status != 200) {
            // Aborted from the loop, not inside the reply's own signal.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        m_answered = true;
        emit connectedChanged(true);
    }
    // A connection whose open line outgrew the cap is being closed: what
    // still arrives on it is not read.
    if (m_lineTooLong)
        return;
    if (!drain(reply))
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

bool SSEClient::drain(QNetworkReply* reply)
{
    // Read in bounded pieces so an endless line is refused as it grows, and
    // look for line ends only in bytes not searched before: a long open line
    // costs its length once, not once per piece that arrives.
    constexpr qint64 kPiece = 64 * 1024;
    while (reply->bytesAvailable() > 0) {
        m_buffer += reply->read(kPiece);
        qsizetype start = 0;
        for (;;) {
            // A carriage return already ended the line, so a line feed right after it belongs to
            // the same ending. The flag outlives the call because the two bytes may arrive in
            // different pieces.
            if (m_skipLeadingLineFeed && start < m_buffer.size()) {
                if (m_buffer[start] == '\n')
                    ++start;
                m_skipLeadingLineFeed = false;
                m_searched = std::max(m_searched, start);
            }
            qsizetype end = std::max(start, m_searched);
            while (end < m_buffer.size() && m_buffer[end] != '\n' && m_buffer[end] != '\r')
                ++end;
            m_scannedBytes += end - std::max(start, m_searched);
            if (end >= m_buffer.size()) {
                m_searched = end;
                break;
            }
            const QByteArray line = m_buffer.mid(start, end - start);
            if (m_buffer[end] == '\r')
                m_skipLeadingLineFeed = true;
            start = end + 1;
            m_searched = start;
            handleLine(line);
            // A slot may have stopped or restarted the client, which clears the buffer and makes
            // the local offsets stale. True only means that no line was too long.
            if (!m_running || m_reply.data() != reply)
                return true;
        }
        // Drops the finished lines and shifts the search mark with them: with start at 40 and 55
        // bytes searched, 15 bytes of open line remain, all of them searched. The cap is therefore
        // measured on the open line alone.
        m_buffer.remove(0, start);
        m_searched -= start;
        if (m_buffer.size() > m_lineLimit) {
            m_lineTooLong = true;
            m_buffer.clear();
            m_searched = 0;
            return false;
        }
    }
    return true;
}

// Each data line is a whole event by itself; consecutive ones are not joined. Other fields, blank
// lines and text that does not parse are skipped silently.
void SSEClient::handleLine(const QByteArray& line)
{
    if (!line.startsWith("data:"))
        return;
    QByteArray rest = line.mid(5);
    qsizetype begin = 0;
    qsizetype end = rest.size();
    while (begin < end && (rest[begin] == ' ' || rest[begin] == '\t'))
        ++begin;
    while (end > begin && (rest[end - 1] == ' ' || rest[end - 1] == '\t'))
        --end;
    if (begin == end)
        return;
    if (auto state = ServerState::fromJsonBytes(rest.mid(begin, end - begin), m_lineLimit))
        emit stateReceived(*state);
}

void SSEClient::onFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (m_reply.data() != reply)
        return;
    // A 200 answer can finish without readyRead having been handled, for instance with an empty
    // body. It still counts as connected, so listeners get true before the false below.
    if (m_running && !m_answered && reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
        m_answered = true;
        emit connectedChanged(true);
    }
    if (m_running && m_answered && !m_lineTooLong) {
        drain(reply);
        // The last line without an ending counts once the body ends cleanly.
        if (m_running && m_reply.data() == reply && !m_lineTooLong && reply->error() == QNetworkReply::NoError
            && !m_buffer.isEmpty() && m_buffer.size() <= m_lineLimit)
            handleLine(m_buffer);
    }
    // The slots run by the lines above may have called stop() or start(); the state then belongs
    // to a newer run and must not be reset here.
    if (m_reply.data() != reply)
        return;
    // Must be empty before the next attempt, whose lookup result is ignored while a reply is set.
    m_reply = nullptr;
    m_buffer.clear();
    m_searched = 0;
    if (!m_running)
        return;
    if (m_answered) {
        emit connectedChanged(false);
        if (!m_running)
            return;
        wait(1);
        // The 1 s step has just been used, so if the next attempt fails, the waits go on with 2,
        // 4, 8.
        m_backoff = 2;
        return;
    }
    const int waited = m_backoff;
    wait(waited);
    m_backoff = std::min(waited * 2, kBackoffCapSeconds);
}

void SSEClient::wait(int seconds)
{
    m_waits.append(seconds);
    m_retry.start(m_unit * seconds);
}

}  // namespace CorvalletKit
