#include "platform/net/UdpHostBudget.h"

#include <QHash>

#include <algorithm>
#include <mutex>

namespace corvallet {

UdpHostBudget::UdpHostBudget() : UdpHostBudget(Limits{}) {}

UdpHostBudget::UdpHostBudget(Limits limits)
    : m_limits(limits), m_entries(kHosts * 2), m_paces(m_limits.paceBurst >= 0 ? kPaceSlots : 0)
{
    m_regulars.reserve(kRegulars + 1);
    m_known.reserve(kRegulars + 64);
}

UdpHostBudget::Entry& UdpHostBudget::entryFor(const QString& key)
{
    // Open addressing; an entry of an earlier window is free again.
    const std::size_t mask = m_entries.size() - 1;
    for (std::size_t i = qHash(key) & mask;; i = (i + 1) & mask) {
        Entry& entry = m_entries[i];
        if (entry.window == m_window && entry.key == key)
            return entry;
        if (entry.window != m_window) {
            if (m_used >= kHosts)
                break;
            ++m_used;
            entry.key = key;
            entry.count = 0;
            entry.window = m_window;
            return entry;
        }
    }
    if (m_crowd.window != m_window) {
        m_crowd.window = m_window;
        m_crowd.count = 0;
    }
    return m_crowd;
}

UdpHostBudget::Entry& UdpHostBudget::knownEntryFor(const QString& key, std::chrono::nanoseconds now)
{
    // Few: configured hosts and kRegulars. An entry of an earlier window is
    // used again, and once there are as many as there can be known hosts
    // one of a host no longer known (an earned place given back); a host's
    // bucket stays with its entry across windows.
    const bool full = m_known.size() >= std::size_t(m_configured.size()) + kRegulars + 2;
    Entry* free = nullptr;
    for (Entry& entry : m_known) {
        if (entry.key == key) {
            if (entry.window != m_window) {
                entry.window = m_window;
                entry.count = 0;
            }
            return entry;
        }
        if (!free && (entry.window != m_window || (full && !knownLocked(entry.key))))
            free = &entry;
    }
    if (!free) {
        m_known.emplace_back();
        free = &m_known.back();
    }
    free->key = key;
    free->window = m_window;
    free->count = 0;
    free->tokens = double(std::max(0, m_limits.knownBurst));
    free->filledAt = now;
    return *free;
}

bool UdpHostBudget::takeFromBucket(Entry& entry, std::chrono::nanoseconds now, int cost) const
{
    if (m_limits.knownBurst < 0)
        return true;
    if (now > entry.filledAt) {
        entry.tokens = std::min(double(m_limits.knownBurst),
                                entry.tokens
                                    + std::chrono::duration<double>(now - entry.filledAt).count()
                                          * m_limits.knownPerSecond);
        entry.filledAt = now;
    }
    const double taken = double(std::max(1, cost));
    if (entry.tokens < taken)
        return false;
    entry.tokens -= taken;
    return true;
}

bool UdpHostBudget::configuredLocked(const QString& key) const
{
    return m_configured.contains(key);
}

bool UdpHostBudget::knownLocked(const QString& key) const
{
    if (configuredLocked(key))
        return true;
    return std::any_of(m_regulars.begin(), m_regulars.end(), [&](const Regular& r) { return r.key == key; });
}

bool UdpHostBudget::isKnown(const QString& host) const
{
    const std::lock_guard hold(m_lock);
    return knownLocked(host);
}

UdpHostBudget::Standing UdpHostBudget::standing(const QString& host) const
{
    const std::lock_guard hold(m_lock);
    const bool known = knownLocked(host);
    if (m_configured.size() > m_unbounded.size())
        return {known, configuredLocked(host), known};
    if (m_regulars.empty())
        return {known, true, known};
    // A place lent beside earned ones tells only once none that tells is held.
    const auto own = std::find_if(m_regulars.begin(), m_regulars.end(), [&](const Regular& r) { return r.key == host; });
    if (own == m_regulars.end())
        return {known, false, known};
    const bool anyTells = std::any_of(m_regulars.begin(), m_regulars.end(), [](const Regular& r) { return r.tells; });
    return {known, own->tells || !anyTells, own->tells};
}

bool UdpHostBudget::isListed(const QString& host) const
{
    return m_listed.load(std::memory_order_acquire)->contains(host);
}

void UdpHostBudget::knownChanged()
{
    // What standing() answers as listed: the configured hosts, and the
    // earned places (while a host is configured, all; else those that tell).
    const bool configuredDesk = m_configured.size() > m_unbounded.size();
    QSet<QString> listed(m_configured.begin(), m_configured.end());
    for (const Regular& each : m_regulars)
        if (configuredDesk || each.tells)
            listed.insert(each.key);
    m_listed.store(std::make_shared<const QSet<QString>>(std::move(listed)), std::memory_order_release);
    m_knownGeneration.fetch_add(1, std::memory_order_acq_rel);
}

bool UdpHostBudget::hasEarned(const QString& host) const
{
    const std::lock_guard hold(m_lock);
    return !configuredLocked(host)
           && std::any_of(m_regulars.begin(), m_regulars.end(), [&](const Regular& r) { return r.key == host; });
}

void UdpHostBudget::setKnown(const QStringList& hosts, const QStringList& unbounded)
{
    const std::lock_guard hold(m_lock);
    m_configured = hosts + unbounded;
    m_unbounded = unbounded;
    knownChanged();
    if (m_known.capacity() < std::size_t(m_configured.size()) + kRegulars + 2)
        m_known.reserve(std::size_t(m_configured.size()) + kRegulars + 2);
}

std::size_t UdpHostBudget::earnedPlaces() const
{
    return std::size_t(std::count_if(m_regulars.begin(), m_regulars.end(),
                                     [](const Regular& r) { return !r.lent || r.earnedBeforeLent; }));
}

bool UdpHostBudget::lendPlace(const QString& host, std::chrono::nanoseconds now, bool spendUntaken)
{
    const std::lock_guard hold(m_lock);
    if (spendUntaken && !m_lendTakenUp) {
        const auto lent = std::find_if(m_regulars.begin(), m_regulars.end(), [](const Regular& r) { return r.lent; });
        if (lent != m_regulars.end() && lent->key != host)
            spendLendLocked(lent->key);
    }
    return lendPlaceLocked(host, now);
}

bool UdpHostBudget::lendPlaceToRecord(const QString& host, std::chrono::nanoseconds now)
{
    const std::lock_guard hold(m_lock);
    if (host.isEmpty() || std::find(m_spentLends.begin(), m_spentLends.end(), host) != m_spentLends.end())
        return false;
    const auto lent = std::find_if(m_regulars.begin(), m_regulars.end(), [](const Regular& r) { return r.lent; });
    if (lent != m_regulars.end()) {
        if (lent->key == host)
            return false;
        // A lend a take took up is that take's until the main thread ends it.
        if (m_lendTakenUp)
            return false;
        spendLendLocked(lent->key);
    }
    return lendPlaceLocked(host, now);
}

void UdpHostBudget::spendLendLocked(const QString& key)
{
    if (std::find(m_spentLends.begin(), m_spentLends.end(), key) != m_spentLends.end())
        return;
    if (m_spentLends.size() >= kSpentLendsKept)
        m_spentLends.erase(m_spentLends.begin());
    m_spentLends.push_back(key);
}

QString UdpHostBudget::lentTo() const
{
    const std::lock_guard hold(m_lock);
    const auto lent = std::find_if(m_regulars.begin(), m_regulars.end(), [](const Regular& r) { return r.lent; });
    return lent == m_regulars.end() ? QString() : lent->key;
}

bool UdpHostBudget::lendPlaceLocked(const QString& host, std::chrono::nanoseconds now)
{
    // The place lent before ends with its take.
    const auto lentBefore = std::find_if(m_regulars.begin(), m_regulars.end(), [](const Regular& r) { return r.lent; });
    if (lentBefore != m_regulars.end()) {
        if (lentBefore->key == host)
            return false;
        // One it had earned before is its own again, as earned.
        if (lentBefore->earnedBeforeLent)
            lentBefore->lent = false;
        else
            giveBack(lentBefore->key, findPace(lentBefore->key));
    }
    if (host.isEmpty() || m_configured.size() > m_unbounded.size() || configuredLocked(host))
        return false;
    const long long window = standingWindowOf(now);
    const auto held = std::find_if(m_regulars.begin(), m_regulars.end(), [&](const Regular& r) { return r.key == host; });
    if (held != m_regulars.end()) {
        // A place it earned: held as lent (never given to a waiting host)
        // until its take ends.
        held->lent = true;
        held->earnedBeforeLent = true;
        held->lastWindow = window;
        m_lendTakenUp = false;
        return false;
    }
    // It speaks for the desks only while no host that earned its place by
    // its pace does (a stranger's paced place among them).
    const bool tells = m_regulars.empty();
    // The lent place is one beside the earned ones: lending it takes no host's
    // earned place, so a stranger's Record never moves a desk that earned
    // its own out, and Records from many addresses move only this one.
    Regular place = earnedPlace(host, window);
    place.lent = true;
    place.tells = tells;
    m_regulars.push_back(place);
    m_lendTakenUp = false;
    knownChanged();
    m_untold.lent = host;
    m_untold.lentBeside = !tells;
    m_untoldPending.store(true, std::memory_order_release);
    return true;
}

UdpHostBudget::Pace* UdpHostBudget::findPace(const QString& key)
{
    if (m_paces.empty())
        return nullptr;
    const std::size_t mask = m_paces.size() - 1;
    const std::size_t home = qHash(key) & mask;
    for (std::size_t n = 0; n < kPaceProbe; ++n) {
        Pace& pace = m_paces[(home + n) & mask];
        if (pace.used && pace.key == key)
            return &pace;
    }
    return nullptr;
}

UdpHostBudget::Regular& UdpHostBudget::inWindow(Regular& regular) const
{
    if (regular.window != m_window) {
        regular.window = m_window;
        regular.taken = 0;
        regular.reserve = std::max(0, m_limits.earnedReserve);
    }
    return regular;
}

long long UdpHostBudget::reservedForOthers(const Regular* except) const
{
    long long reserved = 0;
    for (const Regular& each : m_regulars) {
        if (&each == except)
            continue;
        // A holder not yet heard this window keeps its whole reserve.
        reserved += each.window == m_window ? std::max(0, each.reserve - each.taken)
                                            : std::max(0, m_limits.earnedReserve);
    }
    return reserved;
}

UdpHostBudget::Regular UdpHostBudget::earnedPlace(const QString& key, long long standingWindow)
{
    Regular place{key, standingWindow, standingWindow};
    place.window = m_window;
    if (m_limits.earnedReserve > 0) {
        const long long left = m_limits.earnedTotal < 0
                                   ? m_limits.earnedReserve
                                   : m_limits.earnedTotal - m_earnedTaken - reservedForOthers(nullptr);
        place.reserve = int(std::clamp<long long>(left, 0, m_limits.earnedReserve));
    }
    return place;
}

UdpHostBudget::Notices UdpHostBudget::takeNotices()
{
    if (!m_untoldPending.load(std::memory_order_acquire))
        return {};
    const std::unique_lock hold(m_lock, std::try_to_lock);
    if (!hold.owns_lock())
        return {};
    m_untoldPending.store(false, std::memory_order_relaxed);
    return std::exchange(m_untold, Notices{});
}

void UdpHostBudget::restart(std::chrono::nanoseconds now)
{
    const std::lock_guard hold(m_lock);
    m_origin = now;
    m_restarted = true;
    // A take started: the lend under way is its, and every host may be
    // lent a place by its Record again.
    m_spentLends.clear();
    m_lendTakenUp = true;
}

long long UdpHostBudget::standingWindowOf(std::chrono::nanoseconds now) const
{
    return now.count() / std::max<long long>(1, m_limits.standingWindow.count());
}

UdpHostBudget::Pace* UdpHostBudget::paceFor(const QString& key, std::chrono::nanoseconds now)
{
    if (m_paces.empty())
        return nullptr;
    // Among kPaceProbe places from the host's own: its place, else a free
    // one, else the one heard longest ago of those that flood (their bucket
    // empty), else of all; a host held in none never earns.
    const std::size_t mask = m_paces.size() - 1;
    const std::size_t home = qHash(key) & mask;
    Pace* free = nullptr;
    Pace* flooding = nullptr;
    Pace* oldest = nullptr;
    const auto idle = m_limits.standingWindow * kRegularIdleWindows;
    for (std::size_t n = 0; n < kPaceProbe; ++n) {
        Pace& pace = m_paces[(home + n) & mask];
        if (pace.used && pace.key == key)
            return &pace;
        if (!pace.used || now - pace.heardAt >= idle) {
            if (!free)
                free = &pace;
            continue;
        }
        if (!pace.keptSince && (!flooding || pace.heardAt < flooding->heardAt))
            flooding = &pace;
        if (!oldest || pace.heardAt < oldest->heardAt)
            oldest = &pace;
    }
    Pace* place = free ? free : flooding ? flooding : oldest;
    if (!place)
        return nullptr;
    // Someone else's place, kept only while it was not at a desk's pace, or
    // idle: a host that keeps to the pace gives way only to the oldest.
    if (place == oldest && !free && !flooding && now - oldest->heardAt < m_limits.standingWindow)
        return nullptr;
    place->key = key;
    place->used = true;
    place->tokens = double(std::max(0, m_limits.paceBurst));
    place->filledAt = now;
    place->heardAt = now;
    place->keptSince.reset();
    place->waitingSince.reset();
    return place;
}

bool UdpHostBudget::keepsPace(Pace* pace, std::chrono::nanoseconds now, int cost)
{
    if (!pace)
        return false;
    if (now > pace->filledAt) {
        pace->tokens = std::min(double(m_limits.paceBurst),
                                pace->tokens
                                    + std::chrono::duration<double>(now - pace->filledAt).count()
                                          * m_limits.pacePerSecond);
        pace->filledAt = now;
    }
    pace->heardAt = std::max(pace->heardAt, now);
    const double taken = double(std::max(1, cost));
    if (pace->tokens < taken) {
        // Past the pace: it starts over, its bucket spent.
        pace->tokens = 0;
        pace->keptSince.reset();
        pace->waitingSince.reset();
        return false;
    }
    pace->tokens -= taken;
    if (!pace->keptSince)
        pace->keptSince = now;
    return true;
}

bool UdpHostBudget::waitedLongest(const Pace* pace, std::chrono::nanoseconds now) const
{
    return std::none_of(m_paces.begin(), m_paces.end(), [&](const Pace& other) {
        return &other != pace && other.used && other.keptSince && other.waitingSince
               && now - other.heardAt < m_limits.standingWindow && *other.waitingSince < *pace->waitingSince;
    });
}

void UdpHostBudget::earnByPace(Pace* pace, std::chrono::nanoseconds now)
{
    if (!pace || !pace->keptSince || now - *pace->keptSince < m_limits.earnAfter)
        return;
    const long long window = standingWindowOf(now);
    const auto earn = [&](Regular* place) {
        // The place given up keeps no reserve (this window's: one of an
        // earlier window would be counted whole).
        if (place) {
            place->reserve = place->taken = 0;
            place->window = m_window;
        }
        const Regular earned = earnedPlace(pace->key, window);
        if (place)
            *place = earned;
        else
            m_regulars.push_back(earned);
        pace->waitingSince.reset();
        knownChanged();
    };
    if (earnedPlaces() < kRegulars) {
        earn(nullptr);
        return;
    }
    if (!pace->waitingSince)
        pace->waitingSince = now;
    if (m_waitingToldWindow != m_window) {
        m_waitingToldWindow = m_window;
        m_untold.waiting = pace->key;
        m_untold.waitingHosts = int(std::count_if(m_paces.begin(), m_paces.end(), [](const Pace& each) {
            return each.used && each.keptSince && each.waitingSince;
        }));
        m_untoldPending.store(true, std::memory_order_release);
    }
    // Full: the one heard longest ago gives way if it has been idle long;
    // else the one that earned longest ago, once it has held its place
    // long, so a crowd that keeps to the pace holds none for good; each to
    // the host that has waited longest.
    // A place lent for a take (its desk's) gives way to none: it ends with
    // its take.
    Regular* idlest = nullptr;
    Regular* longest = nullptr;
    for (Regular& each : m_regulars) {
        if (each.lent)
            continue;
        if (!idlest || each.lastWindow < idlest->lastWindow)
            idlest = &each;
        if (!longest || each.earnedWindow < longest->earnedWindow)
            longest = &each;
    }
    Regular* place = !idlest                                              ? nullptr
                     : window - idlest->lastWindow >= kRegularIdleWindows    ? idlest
                     : window - longest->earnedWindow >= kRegularHeldWindows ? longest
                                                                             : nullptr;
    if (!place || !waitedLongest(pace, now))
        return;
    // The host that gives way waits anew, behind those waiting now.
    const QString leaving = place->key;
    earn(place);
    if (Pace* other = findPace(leaving))
        other->waitingSince.reset();
}

void UdpHostBudget::giveBack(const QString& key, Pace* pace)
{
    const auto it = std::find_if(m_regulars.begin(), m_regulars.end(), [&](const Regular& r) { return r.key == key; });
    if (it == m_regulars.end())
        return;
    m_regulars.erase(it);
    knownChanged();
    // It earns again only by keeping to the pace anew.
    if (pace) {
        pace->tokens = 0;
        pace->keptSince.reset();
        pace->waitingSince.reset();
    }
}

void UdpHostBudget::rollWindow(std::chrono::nanoseconds now)
{
    const long long index = std::max<long long>(0, (now - m_origin).count())
                            / std::max<long long>(1, m_limits.window.count());
    if (index != m_windowIndex || m_restarted) {
        m_restarted = false;
        m_windowIndex = index;
        ++m_window;
        m_taken = 0;
        m_newcomersTaken = 0;
        m_paceTaken = 0;
        m_earnedTaken = 0;
        m_used = 0;
    }
}

void UdpHostBudget::hear(const QString& host, std::chrono::nanoseconds now)
{
    const std::lock_guard hold(m_lock);
    const long long window = standingWindowOf(now);
    for (Regular& regular : m_regulars)
        if (regular.key == host) {
            regular.lastWindow = window;
            return;
        }
    if (knownLocked(host))
        return;
    Pace* pace = paceFor(host, now);
    if (keepsPace(pace, now, 1))
        earnByPace(pace, now);
}

UdpHostBudget::Verdict UdpHostBudget::judge(const QString& host, std::chrono::nanoseconds now, int cost)
{
    const std::lock_guard hold(m_lock);
    rollWindow(now);
    // What it costs of every share and room (a large datagram as many).
    const int units = std::max(1, cost);
    const long long window = standingWindowOf(now);
    bool regular = false;
    for (Regular& each : m_regulars)
        if (each.key == host) {
            each.lastWindow = window;
            regular = true;
        }
    const bool configured = configuredLocked(host);
    // A stranger's pace, and the place it earns by keeping to it.
    Pace* pace = nullptr;
    bool atPace = false;
    // At the pace for paceRoomAfter already: a flood's first burst is not.
    bool paced = false;
    if (!configured && !regular) {
        pace = paceFor(host, now);
        atPace = keepsPace(pace, now, cost);
        paced = atPace && pace->keptSince && now - *pace->keptSince >= m_limits.paceRoomAfter;
        if (atPace) {
            earnByPace(pace, now);
            regular = knownLocked(host);
        }
    }
    // A known host: its own share, outside the strangers'.
    if (configured || regular) {
        if (m_unbounded.contains(host))
            return Verdict::known;
        Entry& entry = knownEntryFor(host, now);
        // The room of all earned places spent (but what is kept for each
        // holder, its own within its reserve): refused, its place kept.
        Regular* place = nullptr;
        if (!configured)
            for (Regular& each : m_regulars)
                if (each.key == host)
                    place = &inWindow(each);
        const bool ownReserve = place && place->taken + units <= place->reserve;
        if (!configured && m_limits.earnedTotal >= 0 && !ownReserve
            && m_earnedTaken + reservedForOthers(place) + units > m_limits.earnedTotal) {
            if (m_earnedRoomToldWindow != m_window) {
                m_earnedRoomToldWindow = m_window;
                m_untold.earnedRoomSpent = host;
                m_untold.earnedHosts = int(m_regulars.size());
                m_untoldPending.store(true, std::memory_order_release);
            }
            return Verdict::refused;
        }
        if ((m_limits.knownPerHost >= 0 && entry.count + units > m_limits.knownPerHost)
            || !takeFromBucket(entry, now, cost)) {
            // Sent past its own share: an earned place is given back.
            if (!configured)
                giveBack(host, pace ? pace : paceFor(host, now));
            return Verdict::refused;
        }
        entry.count += units;
        if (!configured) {
            m_earnedTaken += units;
            if (place)
                place->taken += units;
        }
        return Verdict::known;
    }
    Entry& entry = entryFor(host);
    if (entry.count + units > m_limits.perHost)
        return Verdict::refused;
    if (m_taken + units > m_limits.total) {
        // Past the total: a stranger at a desk's pace within the room of
        // all of them, else a newcomer's.
        const bool pacing = m_limits.paceRoom && paced;
        if (pacing && (m_limits.paceTotal < 0 || m_paceTaken + units <= m_limits.paceTotal)) {
            m_paceTaken += units;
        } else {
            if (pacing && m_paceRoomToldWindow != m_window) {
                m_paceRoomToldWindow = m_window;
                m_untold.paceRoomSpent = true;
                m_untoldPending.store(true, std::memory_order_release);
            }
            if (entry.count > 0 || m_newcomersTaken + units > m_limits.newcomers)
                return Verdict::refused;
            m_newcomersTaken += units;
        }
    }
    entry.count += units;
    m_taken += units;
    return Verdict::stranger;
}

}  // namespace corvallet
