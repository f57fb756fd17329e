/*
 * Turns a stream of capture results into at most one log line per window and spaces out automatic
 * reconnects while no video comes. Results feed a tally that is judged and emptied when its window
 * closes; each receiver created automatically raises the reconnect count, which sets the next
 * permitted time. Arriving video, or an operator's request through the same reset, clears count,
 * deadline and logged flag but leaves the running tally alone.
 */
#include "video/NDIReconnectState.h"

#include <QStringList>

namespace corvallet {

int NDIReconnectState::backoffSeconds(int reconnects)
{
    if (reconnects < 3)
        return 0;
    if (reconnects == 3)
        return 15;
    if (reconnects == 4)
        return 30;
    return 55;
}

QString NDIReconnectState::frameTypeName(std::int32_t type)
{
    switch (type) {
    case 0:
        return QStringLiteral("none");
    case 1:
        return QStringLiteral("video");
    case 2:
        return QStringLiteral("audio");
    case 3:
        return QStringLiteral("metadata");
    case 4:
        return QStringLiteral("error");
    case 100:
        return QStringLiteral("status-change");
    default:
        return QStringLiteral("type") + QString::number(type);
    }
}

std::optional<QString> NDIReconnectState::recordCapture(std::int32_t type, Nanoseconds now, const QString& sourceName)
{
    // Counted before the window test, so the result that closes a window still belongs to it. The
    // very first result only opens the window.
    ++m_captureResultCounts[type];
    if (!m_lastCaptureSummaryAt)
        m_lastCaptureSummaryAt = now;
    if (now - *m_lastCaptureSummaryAt < kWindow)
        return std::nullopt;

    std::optional<QString> line;
    const auto video = m_captureResultCounts.find(1);
    const bool sawVideo = video != m_captureResultCounts.end() && video->second > 0;
    if (!sawVideo && !m_noVideoLogged) {
        m_noVideoLogged = true;
        QStringList counts;
        // The map is ordered by type number, so the text reads for instance "none×48 audio×2".
        for (const auto& [frameType, count] : m_captureResultCounts)
            counts << frameTypeName(frameType) + QStringLiteral("×") + QString::number(count);
        QString text = QStringLiteral("No video from ") + (sourceName.isEmpty() ? QStringLiteral("source") : sourceName)
                       + QStringLiteral(" in 5s, capture_v3 returned: ") + counts.join(QLatin1Char(' '))
                       + QStringLiteral(". The receiver is connected; the source is not sending video.");
        const int backoff = backoffSeconds(m_noVideoReconnects);
        if (backoff > 0)
            text += QStringLiteral(" Retrying every ") + QString::number(backoff) + QStringLiteral(" s until video arrives.");
        line = text;
    }
    m_lastCaptureSummaryAt = now;
    m_captureResultCounts.clear();
    return line;
}

void NDIReconnectState::videoArrived()
{
    m_noVideoReconnects = 0;
    m_nextAutoReconnectAt.reset();
    m_noVideoLogged = false;
}

bool NDIReconnectState::automaticAllowed(Nanoseconds now) const
{
    return !m_nextAutoReconnectAt || now >= *m_nextAutoReconnectAt;
}

// With two reconnects behind it, a receiver created at 100 s makes the count 3, and automatic
// requests are refused until 115 s.
void NDIReconnectState::automaticReceiverCreated(Nanoseconds createdAt)
{
    const int oldBackoff = backoffSeconds(m_noVideoReconnects);
    ++m_noVideoReconnects;
    const int backoff = backoffSeconds(m_noVideoReconnects);
    if (backoff > 0)
        m_nextAutoReconnectAt = createdAt + std::chrono::seconds(backoff);
    else
        m_nextAutoReconnectAt.reset();
    // A new step (0 to 15, say) lets the line appear once more with its new interval; from the
    // fifth reconnect on the step stays 55 and the line is not repeated.
    if (backoff != oldBackoff)
        m_noVideoLogged = false;
}

}  // namespace corvallet
