/*
 * Keeps the list of running cues and works out which stopped ones still linger beside them. Each
 * new list goes through setCues, which compares ids and, on a change after the first list, moves
 * the vanished cues into the finishing table. The drawing side then asks for rows and overflow at
 * a given time; those queries change nothing and filter by age themselves. In preview they use the
 * sample cues instead.
 */
#include "overlays/QLabRunningCuesModel.h"

#include "foundation/Clock.h"
#include "foundation/JsonInteger.h"

#include <QSet>

#include <algorithm>

namespace corvallet {

namespace {

QStringList runningCueIds(const QList<QLabRunningCue>& cues)
{
    QStringList ids;
    ids.reserve(cues.size());
    for (const QLabRunningCue& cue : cues)
        ids.append(cue.id);
    return ids;
}

double secondsFrom(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

}  // namespace

bool QLabRunningCuesModel::setCues(const QList<QLabRunningCue>& cues, const QDateTime& now)
{
    const bool first = !m_seenChange;
    // Compared before m_cues is replaced. Order and repeated ids count too, so a mere reordering
    // is a change.
    const bool idsChanged = runningCueIds(cues) != runningCueIds(m_cues);
    // Stored even when false is returned, so new times reach the rows.
    m_cues = cues;
    m_seenChange = true;
    // The list the widget appears with is not a change.
    if (first || !idsChanged)
        return false;
    reconcileFinishing(now);
    return true;
}

int QLabRunningCuesModel::rowLimitFor(int maxCues)
{
    return std::clamp(maxCues, 1, kMaxRows);
}

QList<QLabRunningCue> QLabRunningCuesModel::runningList() const
{
    return m_isPreview ? sampleCues() : m_cues;
}

QList<QLabRunningCuesModel::FinishingEntry> QLabRunningCuesModel::visibleFinishing(const QDateTime& now) const
{
    QList<FinishingEntry> out;
    if (m_finishing.isEmpty())
        return out;
    // A cue that runs again may still have an entry in m_finishing; leaving it out here avoids
    // showing it twice. The age is tested here as well because entries are erased only when the
    // ids change.
    const QStringList running = runningCueIds(runningList());
    const QSet<QString> runningIds(running.cbegin(), running.cend());
    for (const FinishingEntry& entry : m_finishing)
        if (!runningIds.contains(entry.cue.id) && secondsFrom(entry.at, now) < kLingerSeconds)
            out.append(entry);
    // The cue that stopped first comes first; equal times by id, so the
    // order never depends on the hash.
    std::sort(out.begin(), out.end(), [](const FinishingEntry& a, const FinishingEntry& b) {
        return a.at != b.at ? a.at < b.at : a.cue.id < b.cue.id;
    });
    return out;
}

QList<QLabRunningCuesModel::RenderItem> QLabRunningCuesModel::renderItems(const QDateTime& now) const
{
    QList<RenderItem> items;
    for (const QLabRunningCue& cue : runningList())
        items.append({cue, false});
    for (const FinishingEntry& entry : visibleFinishing(now))
        items.append({entry.cue, true});
    // Running rows come first, so the cut takes finishing rows before them. With a limit of 5, 4
    // running and 3 finishing leave 4 and 1, and overflowCount gives 2.
    if (items.size() > rowLimit())
        items.resize(rowLimit());
    return items;
}

int QLabRunningCuesModel::overflowCount(const QDateTime& now) const
{
    // Counted from the uncut lists; pass the same time as to renderItems, or the count may not fit
    // the rows shown.
    const qsizetype total = runningList().size() + visibleFinishing(now).size();
    return int(std::max<qsizetype>(0, total - rowLimit()));
}

QString QLabRunningCuesModel::overflowText(const QDateTime& now) const
{
    const int n = overflowCount(now);
    return n >= 1 ? QStringLiteral("+%1 more").arg(n) : QString();
}

void QLabRunningCuesModel::reconcileFinishing(const QDateTime& now)
{
    if (m_isPreview)
        return;
    const QStringList current = runningCueIds(m_cues);
    const QSet<QString> ids(current.cbegin(), current.cend());
    // m_lastById still holds the previous list here, so this has to run before it is cleared
    // below.
    for (auto it = m_lastById.cbegin(); it != m_lastById.cend(); ++it) {
        if (ids.contains(it.key()) || m_finishing.contains(it.key()))
            continue;
        m_finishing.insert(it.key(), FinishingEntry{it.value(), now});
    }
    for (auto it = m_finishing.begin(); it != m_finishing.end();)
        it = secondsFrom(it->at, now) >= kLingerSeconds ? m_finishing.erase(it) : std::next(it);
    m_lastById.clear();
    for (const QLabRunningCue& cue : m_cues)
        if (!m_lastById.contains(cue.id))
            m_lastById.insert(cue.id, cue);
}

const QList<QLabRunningCue>& QLabRunningCuesModel::sampleCues()
{
    static const QList<QLabRunningCue> samples = [] {
        const QDateTime now = QDateTime::currentDateTime();
        const std::chrono::nanoseconds monotonic = monotonicNow();
        const auto sample = [&now, monotonic](const char* id, const char* number, const char* name, const char* type,
                                   double duration, double elapsed, double percent) {
            QLabRunningCue cue;
            cue.id = QString::fromLatin1(id);
            cue.number = QString::fromLatin1(number);
            cue.name = QString::fromLatin1(name);
            cue.type = QString::fromLatin1(type);
            cue.duration = duration;
            cue.elapsed = elapsed;
            cue.percentElapsed = percent;
            // Set back by the elapsed time, so the samples agree with themselves: 45 of 180 s is
            // the share 0.25. As the list is built once, their time run grows from the first call
            // on.
            cue.startedAt = now.addMSecs(-millisecondsOf(elapsed).value_or(0));
            cue.hasReceivedTimeData = true;
            cue.source = CueSource::qlab;
            cue.lastUpdatedAt = monotonic;
            return cue;
        };
        return QList<QLabRunningCue>{sample("A", "17.5", "Opening Music", "Audio", 180, 45, 0.25),
                                     sample("B", "3", "Video Roll", "Video", 60, 30, 0.5)};
    }();
    return samples;
}

}  // namespace corvallet
