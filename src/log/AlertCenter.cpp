/*
 * Keeps the open notices in three places, the banners, the shown card and the card queue, with a
 * separate history of what was posted. post() puts a notice in one of them, then records and logs
 * it; dismiss() finds it again by its id, whether called directly or by the auto-dismiss timer.
 * Signals follow the change they report, so a slot sees the new state.
 */
#include "log/AlertCenter.h"

#include "log/AppLogManager.h"

#include <algorithm>

#include <QTimer>

#include <cmath>
#include <limits>

namespace corvallet {

AlertCenter& AlertCenter::shared()
{
    // Created on first use and never deleted, so references to it stay valid until the process
    // ends.
    static AlertCenter* instance = new AlertCenter();
    return *instance;
}

AlertCenter::AlertCenter(AppLogManager* log, QObject* parent)
    : QObject(parent), m_log(log)
{
}

AppLogManager& AlertCenter::log() const
{
    return m_log ? *m_log : AppLogManager::shared();
}

QList<AppNotice> AlertCenter::openNotices() const
{
    QList<AppNotice> result = m_banners;
    if (m_card)
        result.append(*m_card);
    result.append(m_cardQueue);
    return result;
}

void AlertCenter::clearClosedHistory()
{
    const QList<AppNotice> open = openNotices();
    QList<NoticeRecord> kept;
    for (const NoticeRecord& record : std::as_const(m_history)) {
        const bool stillOpen =
            std::any_of(open.cbegin(), open.cend(), [&](const AppNotice& notice) { return notice.id == record.id; });
        if (stillOpen)
            kept.append(record);
    }
    if (kept == m_history)
        return;
    m_history = kept;
    emit historyChanged();
}

bool AlertCenter::isDuplicateOfOpen(const AppNotice& notice) const
{
    // A notice without a key is never refused. With one, title and message must match too, so a
    // new text under the same key still gets posted.
    if (!notice.key)
        return false;
    const auto same = [&](const AppNotice& open) {
        return open.key == notice.key && open.title == notice.title && open.message == notice.message;
    };
    return std::any_of(m_banners.begin(), m_banners.end(), same) || (m_card && same(*m_card))
        || std::any_of(m_cardQueue.begin(), m_cardQueue.end(), same);
}

void AlertCenter::post(const AppNotice& notice)
{
    // A refused duplicate leaves no history record or log line and does not extend the open
    // banner's time.
    if (isDuplicateOfOpen(notice))
        return;

    if (notice.style == AppNotice::Style::card) {
        if (!m_card) {
            m_card = notice;
            emit cardChanged();
        } else {
            // No signal here, because the shown card has not changed.
            m_cardQueue.append(notice);
        }
    } else {
        m_banners.append(notice);
        // A fourth banner pushes out the oldest, which stays in the history; its timer later finds
        // no such id and does nothing.
        if (m_banners.size() > maxBanners)
            m_banners.remove(0, m_banners.size() - maxBanners);
        emit bannersChanged();
        if (notice.autoDismiss) {
            // Rounded up to whole milliseconds: 0.0001 s waits 1 ms, and a negative time waits 0.
            // Infinite or huge times are held to the largest int, as casting them would be
            // undefined.
            const double ms = std::ceil(std::max(0.0, *notice.autoDismiss) * 1000.0);
            const int delay = std::isfinite(ms) && ms < std::numeric_limits<int>::max() ? int(ms)
                                                                                         : std::numeric_limits<int>::max();
            // Only the id is captured, since the caller's notice may be gone when the timer fires.
            const QUuid id = notice.id;
            // `this` as the context: a centre that is gone drops the timer.
            QTimer::singleShot(delay, this, [this, id] { dismiss(id); });
        }
    }

    m_history.prepend(NoticeRecord{notice.id, QDateTime::currentDateTime(), notice.title, notice.message,
                                   notice.isWarning});
    // New records go in front, so cutting the end drops the oldest.
    if (m_history.size() > maxHistory)
        m_history.resize(maxHistory);
    emit historyChanged();

    const QString kind = notice.style == AppNotice::Style::card ? QStringLiteral("card") : QStringLiteral("banner");
    log().info(QStringLiteral("notice"), kind + QStringLiteral(": ") + notice.title);
}

void AlertCenter::dismiss(const QUuid& id)
{
    for (qsizetype i = 0; i < m_banners.size(); ++i) {
        if (m_banners[i].id == id) {
            const QString title = m_banners[i].title;
            m_banners.removeAt(i);
            emit bannersChanged();
            log().info(QStringLiteral("notice"), QStringLiteral("closed: ") + title);
            return;
        }
    }
    if (m_card && m_card->id == id) {
        // Logged before the card is replaced, while its title is still there.
        log().info(QStringLiteral("notice"), QStringLiteral("closed: ") + m_card->title);
        if (!m_cardQueue.isEmpty())
            m_card = m_cardQueue.takeFirst();
        else
            m_card.reset();
        // One signal covers both the closing and the next card taking its place.
        emit cardChanged();
        return;
    }
    m_cardQueue.removeIf([&](const AppNotice& n) { return n.id == id; });
}

bool NoticeFromMessage::trigger(std::optional<QString>& message, AlertCenter& center) const
{
    if (!message || message->isEmpty())
        return false;
    AppNotice notice;
    notice.title = title;
    notice.message = *message;
    notice.style = style;
    notice.isWarning = warning;
    notice.key = key;
    notice.autoDismiss = autoDismiss;
    center.post(notice);
    // Cleared even when post() refused a duplicate, and true is returned then as well.
    message.reset();
    return true;
}

}  // namespace corvallet
