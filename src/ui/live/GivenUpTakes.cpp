/*
 * Tracks takes from add(), when one is given up, to written(), when its record's write ends,
 * matching entries by movie name. Listed takes sit in a bounded deque; those that find no room are
 * reduced to a count and one earliest start. While that count is above zero writingStartedAt()
 * errs towards true, whereas movieStartedAt() answers from listed takes only.
 */
#include "ui/live/GivenUpTakes.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

bool GivenUpTakes::sameStart(const QDateTime& a, const QDateTime& b)
{
    return a.isValid() && b.isValid() && std::abs(double(a.msecsTo(b))) <= 1000.0;
}

bool GivenUpTakes::makeRoom()
{
    if (m_listed.size() < kMost)
        return true;
    const auto done = std::find_if(m_listed.begin(), m_listed.end(), [](const Take& take) { return !take.writing; });
    if (done == m_listed.end())
        return false;
    m_listed.erase(done);
    return true;
}

bool GivenUpTakes::add(const QDateTime& start, const QString& movie)
{
    // A finished entry for the same movie is dropped first, so the take goes in again at the back
    // as the newest, with its write under way.
    std::erase_if(m_listed, [&](const Take& take) { return take.movie == movie && !take.writing; });
    if (std::any_of(m_listed.begin(), m_listed.end(), [&](const Take& take) { return take.movie == movie; })) {
        // Given up again while its last write runs: one entry, newest start.
        for (Take& take : m_listed)
            if (take.movie == movie)
                take.start = start;
        return true;
    }
    if (!makeRoom()) {
        ++m_unlistedWrites;
        m_unlistedFrom = m_unlistedFrom ? std::min(*m_unlistedFrom, start) : start;
        return false;
    }
    m_listed.push_back({start, movie, true});
    return true;
}

void GivenUpTakes::written(const QDateTime& start, const QString& movie)
{
    for (Take& take : m_listed)
        if (take.movie == movie) {
            take.writing = false;
            return;
        }
    // One not listed: known from now on, if there is room.
    if (m_unlistedWrites > 0 && --m_unlistedWrites == 0)
        m_unlistedFrom.reset();
    if (makeRoom())
        m_listed.push_back({start, movie, false});
}

bool GivenUpTakes::writingStartedAt(const QDateTime& start) const
{
    // The extra second matches the tolerance of sameStart(): with an earliest unlisted start of
    // 20:00:10, a take started at 20:00:09 already counts.
    if (m_unlistedFrom && start.isValid() && start >= m_unlistedFrom->addSecs(-1))
        return true;
    return std::any_of(m_listed.begin(), m_listed.end(),
                       [&](const Take& take) { return take.writing && sameStart(take.start, start); });
}

std::optional<QString> GivenUpTakes::movieStartedAt(const QDateTime& start) const
{
    // Searched from the back, so when two listed takes both match the start, the one listed later
    // wins.
    for (auto take = m_listed.rbegin(); take != m_listed.rend(); ++take)
        if (sameStart(take->start, start))
            return take->movie;
    return std::nullopt;
}

}  // namespace corvallet
