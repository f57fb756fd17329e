#pragma once

#include "foundation/PriorityInheritingMutex.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvallet {

// How many of one costly kind of datagram (an OSC note, which makes a still
// and lands in the take; a console cue, which lands in the take) the hosts
// that send it may have taken in, in each window of the monotonic clock.
//
// Hosts whose datagrams are expected (known) are counted on their own:
// each at most knownPerHost a window (none: without bound), and where
// knownBurst is set at most that many at once and knownPerSecond after it,
// whatever the others send; the hosts known by an earned place together at
// most earnedTotal a window (past it refused, their places kept). A host is
// known when it is configured (setKnown: the console's address), or while
// it holds a place it earned by what it sends (or was lent one for a take,
// lendPlace, held as one earned but never given to another): datagrams of
// this kind (or heard, hear(): a desk's Record and
// Stop) at a desk's pace, none past a bucket of paceBurst filled at
// pacePerSecond, for earnAfter. A host that sends faster (a flood) starts
// over with an empty bucket at each datagram past it, so a crowd that floods
// never earns and never holds off one that keeps to the pace. At most
// kRegulars hold an earned place at once; each gives it back when it is
// refused by its own share (it sent past it), when not heard for
// kRegularIdleWindows standing windows, or, once it has held it for
// kRegularHeldWindows, to the host that has waited longest for one: earned
// places go round in turn, and none is kept across a relaunch.
//
// Every other host (a stranger) at most perHost a window, and all of them
// together at most total; past that total, a stranger that has had none yet
// this window still gets one, up to newcomers more, and with paceRoom one at
// a desk's pace (since paceRoomAfter at least: not a flood's first burst)
// still gets its own perHost (its room is its own, never the
// crowd's to spend) while the room of all those at the pace (paceTotal) lasts.
// So a crowd of addresses has at most total + newcomers + paceTotal a window
// taken in, however many addresses it has and whatever their pace, and one
// that sends much never shuts out one that sends little. What a window's
// judging has to say (that room spent, a host at the pace kept waiting for a
// place) is told once a window (takeNotices). The first kHosts hosts of a window
// are counted each on its own, later ones together; the pace of up to
// kPaceSlots hosts is followed (each among kPaceProbe places, the one heard
// longest ago that floods giving way first), later ones never earn. Judged
// where the datagram is read, before the main thread sees it. Any thread (a
// lock of its own, shared with nobody else; priority inheriting, for a
// real-time reader).
class UdpHostBudget {
public:
    struct Limits {
        int perHost = 5;
        int total = 20;
        int newcomers = 20;
        std::chrono::nanoseconds window = std::chrono::seconds(10);
        // A known host's own share a window; negative: without bound.
        int knownPerHost = 5;
        // A known host's datagrams at once (a bucket of this many, filled
        // again at knownPerSecond, whatever the windows); negative: none.
        int knownBurst = -1;
        double knownPerSecond = 0;
        // A desk's pace: a bucket of paceBurst (a new host's full), filled
        // at pacePerSecond; a host that keeps to it for earnAfter earns a
        // place. Negative paceBurst: no host earns one.
        int paceBurst = -1;
        double pacePerSecond = 1;
        std::chrono::nanoseconds earnAfter = std::chrono::seconds(1);
        // A stranger at a desk's pace (for paceRoomAfter already) keeps its
        // own perHost past the total, up to paceTotal of all of them
        // together a window (negative: no bound in all).
        bool paceRoom = false;
        int paceTotal = -1;
        std::chrono::nanoseconds paceRoomAfter = std::chrono::seconds(1);
        // What all earned places together take a window (negative: no
        // bound), so the hosts that earn places (a crowd at a desk's pace
        // among them, in turn) never take a desk's share each.
        int earnedTotal = -1;
        // Of that room, what each host holding an earned place keeps for
        // itself a window while it holds it (negative: none), as long as
        // the room had it to keep when it earned the place (every holder's
        // whole at a window's start when kRegulars times it fits): a crowd
        // holding the other places never spends a holder's own.
        int earnedReserve = -1;
        // What an earned place's idleness and holding are counted in.
        std::chrono::nanoseconds standingWindow = std::chrono::seconds(10);
    };
    static constexpr std::size_t kHosts = 512;
    static constexpr std::size_t kRegulars = 16;
    static constexpr int kRegularIdleWindows = 6;
    static constexpr int kRegularHeldWindows = 6;
    static constexpr std::size_t kPaceSlots = 1024;
    static constexpr std::size_t kPaceProbe = 16;

    // What take() decided.
    enum class Verdict { stranger, known, refused };
    // What the judging of the window under way has to say, each once a
    // window: the strangers at a desk's pace spent their room (paceTotal);
    // a host that kept to the pace long enough waits for a place, every one
    // held (the first of them, and how many waited when it was noted);
    // The room of all earned places is spent (earnedTotal): the first host
    // refused for it, and how many held an earned place then.
    struct Notices {
        bool paceRoomSpent = false;
        QString waiting;
        int waitingHosts = 0;
        QString earnedRoomSpent;
        int earnedHosts = 0;
        // A host lent a place (lendPlace); beside others that earned theirs.
        QString lent;
        bool lentBeside = false;
        bool any() const
        {
            return paceRoomSpent || !waiting.isEmpty() || !earnedRoomSpent.isEmpty() || !lent.isEmpty();
        }
    };

    UdpHostBudget();
    explicit UdpHostBudget(Limits limits);

    // Whether `host`'s datagram at `now` (monotonic) is taken in; counted
    // when it is. `cost`: what it takes (at least 1) of every share and
    // room above (a known host's bucket, its share, the earned places'
    // room, a stranger's perHost, the total, the newcomers' and the pace's
    // rooms), so a large datagram costs its weight, never one small one's.
    bool take(const QString& host, std::chrono::nanoseconds now) { return judge(host, now) != Verdict::refused; }
    Verdict judge(const QString& host, std::chrono::nanoseconds now, int cost = 1);
    // A datagram of `host`'s that counts towards its pace and earning (a
    // desk's Record or Stop), taking nothing of any share.
    void hear(const QString& host, std::chrono::nanoseconds now);
    // The configured hosts (their keys, shareHostKey), in place of the last;
    // `unbounded` (known too) are counted without any bound (this
    // computer's own programs, which no host of the network can send as).
    void setKnown(const QStringList& hosts, const QStringList& unbounded = {});
    // What was not told yet (see Notices); told only once. Never waits: with
    // nothing to tell it takes no lock, and while another thread judges it
    // tells nothing yet (what there is waits for the next call), so the main
    // thread never waits for a reader here.
    Notices takeNotices();
    // The budget held as a judging holds it, until the lock returned goes:
    // what another thread's judging under way is to the others.
    [[nodiscard]] std::unique_lock<PriorityInheritingMutex> holdJudging() const
    {
        return std::unique_lock(m_lock);
    }
    // The place lent before (if any) ends, and while no host is configured
    // (but the unbounded ones) `host` is lent one at once (the sender of
    // the Record that starts a take nobody named the desk of), whatever
    // places others earned by their pace: it is a place beside the earned
    // ones and takes none of theirs. It is held as one earned (given back when it
    // sends past its own share, within the room all earned places share),
    // but never given to a host that waits for one: it ends with the next
    // call (its take's end: empty `host`, or the next take's desk). It tells
    // what the desks' cues are read as only if it was lent while no place
    // was held, or once none that tells is. A host that holds an earned
    // place keeps it as lent, and as earned again once the lend ends. Whether a place was lent (said once,
    // takeNotices). Any thread; the main thread leaves it to the input's.
    // `spendUntaken`: a lend that ends here before any take started since it
    // was given is spent (as lendPlaceToRecord tells).
    bool lendPlace(const QString& host, std::chrono::nanoseconds now, bool spendUntaken = false);
    // The sender of a Record as the reader reads it while no take is under
    // way, before the main thread routes it (which then lends as lendPlace,
    // or ends the lend): the place lent before to another host, whose
    // Record started no take, ends and `host` is lent one as lendPlace. A
    // host whose lend ended so (another's Record, or none of its Records
    // started a take within its bound) is lent none again until a take
    // starts (restart): one lend at a time, and a host repeating its Record
    // neither keeps nor takes back the lend from another that sent its own.
    // At most kSpentLendsKept such hosts are kept (the oldest forgotten).
    // Whether a place was lent.
    bool lendPlaceToRecord(const QString& host, std::chrono::nanoseconds now);
    static constexpr std::size_t kSpentLendsKept = 256;
    // Whether a place is lent now (lendPlace), and to whom: empty when none.
    QString lentTo() const;
    // Starts a fresh window at `now` (a new take): every share is whole
    // again; who is known stays.
    void restart(std::chrono::nanoseconds now);
    bool isKnown(const QString& host) const;
    // Whether `host` is known, and whether its messages may say what the
    // desks' are read as, at one look: while a host is configured (but the
    // unbounded ones), only those; else, while a host holds an
    // earned place, only those (but one lent beside others that earned
    // theirs, see lendPlace); else any.
    // `listed`: it may be listed as a console seen (known, but for a place
    // lent beside others that earned theirs).
    struct Standing {
        bool known = false;
        bool tellsDesks = false;
        bool listed = false;
    };
    Standing standing(const QString& host) const;
    // Standing::listed as of the last change of who is known, without the
    // lock a reader judges under: for a thread that never waits for one
    // (the main thread).
    bool isListed(const QString& host) const;
    // Whether `host` is known for holding an earned place (not configured).
    bool hasEarned(const QString& host) const;
    // A count that changes (never zero) whenever the known hosts may have:
    // a reader keeps what isKnown answered until then. Never waits.
    quint64 knownGeneration() const { return m_knownGeneration.load(std::memory_order_acquire); }
    const Limits& limits() const { return m_limits; }

private:
    struct Entry {
        QString key;
        int count = 0;
        long long window = -1;
        // A known host's bucket (knownBurst): what is left, and when.
        double tokens = 0;
        std::chrono::nanoseconds filledAt{0};
    };
    struct Regular {
        QString key;
        long long lastWindow = -1;
        long long earnedWindow = -1;
        // What it took of the earned places' room, and what of it is kept
        // for it, in the window `window` (another: none taken, the whole
        // reserve kept).
        int taken = 0;
        int reserve = 0;
        long long window = -1;
        // Lent for a take (lendPlace); whether it tells what the desks'
        // cues are read as.
        bool lent = false;
        bool tells = true;
        // It held the place as earned before it was lent (kept when the
        // lend ends).
        bool earnedBeforeLent = false;
    };
    // A host's pace: its bucket, and since when it has kept to it (none:
    // it has not since its last datagram past it).
    struct Pace {
        QString key;
        double tokens = 0;
        std::chrono::nanoseconds filledAt{0};
        std::chrono::nanoseconds heardAt{0};
        std::optional<std::chrono::nanoseconds> keptSince;
        // Since when it has kept to the pace long enough and waits for a
        // place (all were held).
        std::optional<std::chrono::nanoseconds> waitingSince;
        bool used = false;
    };
    bool lendPlaceLocked(const QString& host, std::chrono::nanoseconds now);
    Entry& entryFor(const QString& key);
    Entry& knownEntryFor(const QString& key, std::chrono::nanoseconds now);
    bool takeFromBucket(Entry& entry, std::chrono::nanoseconds now, int cost) const;
    bool knownLocked(const QString& key) const;
    bool configuredLocked(const QString& key) const;
    Pace* paceFor(const QString& key, std::chrono::nanoseconds now);
    // `key`'s pace, if it is followed.
    Pace* findPace(const QString& key);
    // Counts the datagram in the host's pace: whether it keeps to it.
    bool keepsPace(Pace* pace, std::chrono::nanoseconds now, int cost);
    // Earns `pace`'s host a place when it has kept to the pace long enough.
    void earnByPace(Pace* pace, std::chrono::nanoseconds now);
    // Whether no host still keeping to the pace has waited for a place
    // longer than `pace`'s.
    bool waitedLongest(const Pace* pace, std::chrono::nanoseconds now) const;
    void giveBack(const QString& key, Pace* pace);
    // The places held as earned (the lent one beside them not counted).
    std::size_t earnedPlaces() const;
    // A place earned by `key` now: the reserve the room still has for it.
    Regular earnedPlace(const QString& key, long long standingWindow);
    // What of the room is kept for the holders but `except`, this window.
    long long reservedForOthers(const Regular* except) const;
    Regular& inWindow(Regular& regular) const;
    long long standingWindowOf(std::chrono::nanoseconds now) const;
    void rollWindow(std::chrono::nanoseconds now);

    mutable PriorityInheritingMutex m_lock;
    const Limits m_limits;
    std::chrono::nanoseconds m_origin{0};
    // The window under way: its number from the origin, and its own count
    // of windows since this budget was made (what entries are marked with).
    long long m_windowIndex = -1;
    long long m_window = 0;
    bool m_restarted = false;
    int m_taken = 0;
    int m_newcomersTaken = 0;
    int m_paceTaken = 0;
    int m_earnedTaken = 0;
    // The notices of the window under way: told, and still to tell.
    long long m_paceRoomToldWindow = -1;
    long long m_waitingToldWindow = -1;
    long long m_earnedRoomToldWindow = -1;
    Notices m_untold;
    // Whether m_untold holds something (read without the lock).
    std::atomic<bool> m_untoldPending{false};
    // Changed under the lock with every change of who is known, with the
    // hosts that may be listed (isListed) published beside it.
    std::atomic<quint64> m_knownGeneration{1};
    std::atomic<std::shared_ptr<const QSet<QString>>> m_listed{std::make_shared<const QSet<QString>>()};
    void knownChanged();
    std::size_t m_used = 0;
    std::vector<Entry> m_entries;
    Entry m_crowd;
    // The known hosts' counts.
    std::vector<Entry> m_known;
    QStringList m_configured;
    QStringList m_unbounded;
    std::vector<Regular> m_regulars;
    // The hosts whose lend ended before a take started (lendPlaceToRecord),
    // oldest first; whether the lend under way was taken up by a take.
    std::vector<QString> m_spentLends;
    bool m_lendTakenUp = false;
    void spendLendLocked(const QString& key);
    // Open addressing, each host among kPaceProbe places from its own.
    std::vector<Pace> m_paces;
};

}  // namespace corvallet
