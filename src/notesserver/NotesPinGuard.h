#pragma once

#include "foundation/Clock.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace corvallet {

// The PIN test of the local servers: a comparison whose time does not depend
// on where the texts differ, and limits on wrong attempts that hold however
// many addresses a guesser has. It sees only attempts without a session: a
// device that gave the right PIN holds a session (PinSessions) and never
// meets the guard again. Main thread (or any one thread).
//
// Per host (its exact address; a mesh peer by its own identity): after
// `attemptsBeforeLock` wrong PINs in a row the host is refused for a short
// while, whatever PIN it sends (5 s, doubling with each further lock up to
// 10 minutes). A stranger's wrong PINs thus lock only the stranger, also
// when it shares an IPv6 /64 with the crew.
//
// Across the stations of the show, each with its own guard for the same
// PIN: each holds a share of the one budget below (stationProved).
//
// Across all hosts, every address of a /64 and every IPv4 address alike: a
// budget of checked guesses, a bucket of `failureBudget` refilled by one
// every `refillEvery`. While it holds one, the PIN is checked. When it is
// empty, a host is checked only when no other host's wrong PIN has been
// checked for `quietAfter` (guessing has stopped), its own last checked
// PIN is as old and no other try is being checked: that check is lent from
// the refill to come, at most `quietDebt` ahead. Any other attempt is
// refused whatever its PIN, with the time until one may be checked. A try
// takes its share before its check starts and gives it back only when its
// PIN was right, so tries made at once (a mesh exchange takes a while) are
// held to the budget as tries one after another are, and the bucket never
// holds less than every loan taken (-quietDebt). Only a wrong PIN that was checked breaks
// the quiet: a refusal tells nobody anything about the PIN it carried and
// holds up no one, so devices that come back when told (the PIN page does)
// all get in when the quiet is over, however many they are.
//
// What that allows a guesser with any number of addresses: at most
// failureBudget + quietDebt + t / refillEvery wrong PINs in a time t: 20 +
// 10 + 24 = 54 in the first hour (0.54 % of the 10,000 four-digit PINs), and
// trying half of them (the expected time to find one) takes more than
// 8 days. A new phone with the right PIN is checked at once while the
// bucket holds one (nobody guessing), and `quietAfter` after the last wrong
// PIN checked of a guesser that stopped, whatever the other phones do. Only a
// guesser that itself waited out `quietAfter` before each of its checks,
// `quietDebt` times within the last quietDebt * refillEvery, can leave the
// loan spent: the phone then waits for the next refill (at most
// `refillEvery` after that guesser's last check). fastestGuesses() replays
// the worst case against a guard.
class NotesPinGuard {
public:
    static constexpr int attemptsBeforeLock = 5;
    static constexpr int maxHosts = 4096;
    static constexpr std::chrono::seconds firstLock{5};
    static constexpr std::chrono::seconds longestLock{600};
    static constexpr int failureBudget = 20;
    static constexpr std::chrono::seconds refillEvery{150};
    static constexpr int quietDebt = 10;
    static constexpr std::chrono::seconds quietAfter{60};
    // A host not heard from this long, and not locked, is forgotten.
    static constexpr std::chrono::seconds forgetAfter{3600};
    // Guessing is under way from the first wrong PIN that finds the budget
    // spent until no wrong or refused attempt came for this long.
    static constexpr std::chrono::seconds guessingEndsAfter{600};
    // While guessing is under way it is looked at again this often.
    static constexpr std::chrono::seconds guessingLookEvery{60};
    // Hosts a notice names at most.
    static constexpr int namedHosts = 5;
    // A try reserved and not settled within this is settled as wrong (its
    // owner went without telling its end).
    static constexpr std::chrono::seconds longestTry{60};
    // Stations of the show remembered at most (stationProved), and of one
    // host at most. A station's name may end in stationHostMark and the
    // host it links from (a mesh peer's certificate and address): the
    // stations of one host make room among themselves, and are lent to as
    // one (lendShare). A name without it is a host of its own.
    static constexpr int maxStations = 64;
    static constexpr int stationsPerHost = 2;
    static constexpr const char* stationHostMark = " at ";
    static QString holderOf(const QString& station);

    NotesPinGuard() = default;
    NotesPinGuard(const NotesPinGuard&) = delete;
    NotesPinGuard& operator=(const NotesPinGuard&) = delete;
    // A look at guessing still waiting is dropped.
    ~NotesPinGuard();

    static bool sameText(const QString& candidate, const QString& pin);
    // The key a host is counted under: its exact address (exactHostKey), any
    // other name as it is.
    static QString hostKey(const QString& host);

    // For an attempt offering a PIN: seconds (rounded up) until the host may
    // try again, the attempt then counted as refused; none when its PIN may
    // be checked now. The try is then taken at once, as a wrong PIN would
    // be (the budget, the host's count towards a lock), before its PIN is
    // checked, and settle() follows when the check ends: however many tries
    // run at once (the mesh's exchanges take a while), each met a budget
    // that already held every other one.
    // `rightPin`: the PIN offered is the right one. It changes nothing of
    // the answer (a stranger learns nothing from it), but a refused attempt
    // with the right PIN (a crew device coming back while others guess) is
    // no guess: it is not counted, so it neither names its host among the
    // guessing ones nor keeps guessing under way.
    std::optional<int> reserve(const QString& host, std::chrono::nanoseconds now, bool rightPin = false);
    // How a try reserve() let `host` make ended. Right: what it took is
    // given back and the host's wrong attempts so far are forgotten (it is
    // no guessing host, nor counts towards a lock). Wrong, or ended without
    // an answer (a link dropped halfway): it stays taken, and counts as a
    // wrong PIN checked. Nothing when the host has no try reserved (one
    // made under a PIN since replaced).
    void settle(const QString& host, bool right, std::chrono::nanoseconds now);
    // A try reserve() let `host` make that ended before its peer could tell
    // anything of the PIN (the link closed before the peer's share came):
    // no guess, so it is given back and counts towards nothing (neither the
    // host's lock nor the quiet), but it clears nothing a right PIN would.
    // Nothing when the host has no try reserved.
    void release(const QString& host, std::chrono::nanoseconds now);
    // A wrong PIN checked elsewhere (another station of the show saw it,
    // and paid for it from its share): it counts towards the host's lock
    // and the news of guessing here, and breaks the quiet as one checked
    // here would, but takes nothing of this share.
    void recordTold(const QString& host, std::chrono::nanoseconds now);
    // A new PIN: nothing tried against the old one counts against it. The
    // budget is full (the share's part), no host is locked, tries still
    // reserved are forgotten (their settle() changes nothing); the news of
    // guessing goes on; a station that does not prove the new PIN within
    // provedAgainWithin is forgotten.
    void startAfresh(std::chrono::nanoseconds now);
    // Tries reserved and not yet settled.
    int tryingNow() const { return m_pending; }
    int hostCount() const { return int(m_hosts.size()); }

    // Whether someone is trying PINs: the budget was found spent, and wrong
    // or refused attempts came within guessingEndsAfter.
    bool guessingUnderWay(std::chrono::nanoseconds now) const;
    // While guessing is under way, the hosts that made the most wrong or
    // refused attempts within guessingEndsAfter, at most namedHosts, and how
    // many such hosts there are: never one whose PIN was right since (nor
    // for an attempt refused with the right PIN).
    QStringList guessingHosts(std::chrono::nanoseconds now, int* total = nullptr) const;
    // Those hosts as a sentence part: "10.0.0.7, 10.0.0.8 and 1,998 other
    // addresses".
    QString guessingHostsText(std::chrono::nanoseconds now) const;
    // What the operator is told of guessing: that it started, that the hosts
    // it comes from changed while it goes on, that it ended.
    enum class GuessingNews { started, hostsChanged, ended };
    // The news since it was last asked, none when there is none: started once
    // when guessing is found under way, ended once when it has ended, and
    // hostsChanged while it goes on whenever guessingHostsText() reads other
    // than when last told.
    std::optional<GuessingNews> guessingNews(std::chrono::nanoseconds now);
    // After a wrong or refused PIN: hands the news of guessing (as
    // guessingNews) at `scheduler`'s time to `tell`, and while guessing is
    // under way looks again every guessingLookEvery on `scheduler` (one look
    // waiting at a time), so that its end and the hosts it comes from are
    // told without another attempt, at most once a look.
    void watchGuessing(Scheduler& scheduler, std::function<void(GuessingNews news)> tell);
    // `station` (a mesh peer's identity) proved the PIN in force: a station
    // of the show, which holds a guard of its own for the same PIN. The
    // show's budget is split among its stations: each guard holds the share
    // 1 / (the stations it knows, itself counted) of failureBudget, of
    // quietDebt and of the refill. What it holds shrinks at once by the
    // part the stations new to it hold, and what it spent stays spent (down
    // to what still leaves its loan one check once quiet): stations guessed
    // at before they learnt of each other then hold what one budget that
    // took all those checks would, and a check each (save what one spent
    // beyond that: the others cannot know it). However many stations a guesser tries at, linked or cut off
    // from each other, they check no more than the one budget between them,
    // but that each holds one check at least (the loans make it up): past
    // 30 stations, one more loan for each, taken once quiet and paid back
    // from the station's own part of the refill. That loan is what lets two
    // such stations new to each other, and linked to none that could lend,
    // make their first link: before its exchange ends a station cannot tell
    // one of the show from a stranger with a fresh certificate (whatever
    // the other end says it paid, a stranger can say too), so a station that
    // lets one without a whole check of its own lets the other alike.
    // Only stations that proved the PIN count, so a stranger cannot shrink
    // the shares, and a station holds its place for stationHeldFor after it
    // last proved it (its links tell it again while they stand, see
    // TlsPeerChatMesh): one gone for longer gives its share back to the
    // others (what they hold may grow to their new shares, never at once).
    // At most maxStations are remembered, stationsPerHost of one host (the
    // one heard from least lately forgotten, of its own host when that one
    // is full, its share kept spread). After a new PIN only the stations
    // that prove it count: the others are forgotten provedAgainWithin after
    // it, the latest PIN's (startAfresh fills the share they made, which then
    // grows by the refill only), and are lent nothing (lendShare) meanwhile.
    // When each proved is kept across a relaunch (saved).
    static constexpr std::chrono::seconds provedAgainWithin{120};
    void stationProved(const QString& station, std::chrono::nanoseconds now);
    // Tries move between the stations' shares, so that a phone at a station
    // whose share one wrong PIN spent waits no longer than at a station
    // alone, however many stations share the budget: the tries a station
    // holds go to the one that asks (lendShare, borrowShare), in
    // shareQuantum units, none made or lost on the way but one dropped.
    // After a try refused for want of the budget (never for a lock), while
    // other stations hold shares, wantsShare() says (once every
    // shareAskEvery) that this station asks the ones it links; while its
    // mesh looks (wantsShare within lendersLookWithin: it links stations),
    // such a try told to wait longer than quietAfter is told to come back
    // within shareAskEvery.
    static constexpr double shareQuantum = 1.0 / 64.0;
    static constexpr std::chrono::seconds shareAskEvery{3};
    static constexpr std::chrono::seconds lendersLookWithin{10};
    static constexpr std::chrono::hours stationHeldFor{1};
    bool wantsShare(std::chrono::nanoseconds now);
    // What this guard gives `asker` (a station that asked), in quanta,
    // taken from it at once: all it holds above its deepest loan while that
    // is less than two checks (it cannot keep one and give one), half of it
    // otherwise; none while it asks itself, nor to a station that did not
    // prove the PIN in force to it. What one asker was given and still holds is at
    // most lentToOne, and it holds it less only as its own part of the
    // refill comes, split among the stations it may borrow from: a station
    // asking again and again (one that proved the PIN and keeps what it is
    // given) takes one check of a lender once, and after that no more of
    // the show's refill than its own part of it. The stations of one host
    // are lent to as one, lentToOne for each of them remembered (at most
    // stationsPerHost), whichever of its certificates asks: a host showing
    // one certificate after another (or one forgotten and proved again) is
    // lent no more than stationsPerHost stations are. What a host holds is kept while it
    // holds some (for maxStations hosts at most, the one holding least
    // making room) and across a relaunch (saved); a new PIN ends it.
    static constexpr double lentToOne = 1.0;
    int lendShare(const QString& asker, std::chrono::nanoseconds now);
    // Quanta another station gave: held on top of this share (up to the
    // whole budget), never refilled while above it. At most what one
    // station's part of the budget and its loans make (one check at
    // least) is taken from one answer; the rest is dropped.
    void borrowShare(int quanta, std::chrono::nanoseconds now);
    // What a relaunch takes up again, so that quitting and starting again
    // neither fills the budget nor makes this station's share whole before
    // the others prove the PIN to it again: what the budget holds at `now`,
    // the share, the stations remembered (and when each proved the PIN, and
    // when the PIN in force became it), what each host still holds of its
    // loans and how long ago the last wrong PIN was checked. Tries reserved count as taken (a kill halfway ends them
    // unanswered).
    QVariantMap saved(std::chrono::nanoseconds now) const;
    // Takes `saved` up at `now`, `away` after it was saved (what the refill
    // brought meanwhile is added; none when the time is unknown or ran
    // backwards). A station whose time ran out meanwhile is forgotten, its
    // share given back as a run going on would (what the budget holds grows
    // to it by the refill only). Something unreadable is no saved state:
    // nothing changes.
    void restore(const QVariantMap& saved, std::chrono::nanoseconds now, std::chrono::nanoseconds away);
    // The stations the budget is shared among, this one counted.
    int stations() const { return int(m_stations.size()) + 1; }
    // This guard's part of the show's budget.
    double share() const { return m_share; }
    // Wrong attempts that reached the PIN check, in all.
    qint64 failuresChecked() const { return m_failuresChecked; }

    // The times at which a guesser with an unlimited supply of fresh
    // addresses could have its first `guesses` wrong PINs checked by a new
    // guard, trying each time the guard next lets an attempt through.
    static std::vector<std::chrono::seconds> fastestGuesses(int guesses);
    // The least time for `guesses` wrong PINs (the last of the above).
    static std::chrono::seconds shortestTimeFor(int guesses);

private:
    struct Record {
        int failures = 0;
        int locks = 0;
        qint64 attempts = 0;  // wrong or refused, since its last right PIN
        std::optional<std::chrono::nanoseconds> lastChecked;  // its last wrong PIN checked
        std::chrono::nanoseconds lockedUntil{0};
        std::chrono::nanoseconds lastSeen{0};
        int pending = 0;  // tries reserved, not yet settled
        std::chrono::nanoseconds reservedAt{0};  // its latest
    };
    double budgetAt(std::chrono::nanoseconds now) const;
    double capacity() const { return failureBudget * m_share; }
    // The most the budget may hold now: its share, or what borrowing (and
    // the tries given back since) brought.
    double ceiling() const { return std::max(capacity(), m_ceiling); }
    void forgetGoneStations(std::chrono::nanoseconds now);
    // When a station that last proved the PIN at `proved` is forgotten:
    // stationHeldFor after it, or provedAgainWithin after the PIN in force
    // became it when it proved only one before.
    std::chrono::nanoseconds forgottenAt(std::chrono::nanoseconds proved) const;
    // A station remembered that proved the PIN in force.
    bool provesPinInForce(const QString& station) const;
    // The loans of its share, and never less than what makes one check of
    // its own (the bucket and its loans together), however small the share:
    // a station that cannot reach the others still takes a link or a phone
    // once guessing is quiet, lending it from its refill to come.
    double debt() const { return std::max(quietDebt * m_share, 1.0 - capacity()); }
    // The time `credit` more of this guard's share takes to come.
    std::chrono::nanoseconds refillTime(double credit) const;
    void refill(std::chrono::nanoseconds now);
    // When the last wrong PIN checked of a host other than `key` came.
    std::chrono::nanoseconds othersLastCheckedFailure(const QString& key) const;
    // A wrong PIN (`checked`) or an attempt refused before its PIN was
    // looked at.
    void noteAttempt(const QString& key, Record* record, std::chrono::nanoseconds now, bool checked);
    // A wrong PIN counted towards the host's lock.
    static void countTowardsLock(Record& record, std::chrono::nanoseconds now);
    // What a wrong PIN checked leaves, once its share of the budget is taken.
    void noteChecked(const QString& key, Record* record, std::chrono::nanoseconds now);
    Record* recordFor(const QString& key, std::chrono::nanoseconds now);
    // Tries reserved longer ago than longestTry are settled as wrong.
    void settleStale(std::chrono::nanoseconds now);
    // Ends one try under way of the host under `key`: its record, or none
    // when it had no try under way.
    Record* endPending(const QString& key);

    QHash<QString, Record> m_hosts;
    double m_budget = failureBudget;
    double m_share = 1.0;
    QHash<QString, std::chrono::nanoseconds> m_stations;  // the other stations, when last proved
    std::optional<std::chrono::nanoseconds> m_pinNewAt;  // the PIN in force became it (startAfresh)
    // What each asker was lent and still holds (lendShare), as of `at`.
    struct Lent {
        double checks = 0;
        std::chrono::nanoseconds at{0};
        int stations = 1;  // of its host then, at most stationsPerHost
    };
    QHash<QString, Lent> m_lent;  // by the askers' hosts (holderOf), at most maxStations
    // The stations remembered of `host` (holderOf).
    int stationsOf(const QString& host) const;
    // Drops the loans that are held no more.
    void forgetSpentLoans(std::chrono::nanoseconds now);
    // What `lent` holds still at `now`.
    double stillLent(const Lent& lent, std::chrono::nanoseconds now) const;
    double m_ceiling = 0;
    std::optional<std::chrono::nanoseconds> m_shareWanted;  // a try refused for want of the budget
    std::optional<std::chrono::nanoseconds> m_shareAsked;
    std::optional<std::chrono::nanoseconds> m_lendersLookedAt;  // linked stations' lending looked at (wantsShare)
    std::chrono::nanoseconds m_refilledAt{0};
    // The last host whose wrong PIN was checked, when, and when the one
    // before it (another host) had its last checked.
    QString m_lastKey;
    std::optional<std::chrono::nanoseconds> m_lastCheckedFailure;
    std::optional<std::chrono::nanoseconds> m_othersLastCheckedFailure;
    // The last wrong or refused attempt of any host.
    std::optional<std::chrono::nanoseconds> m_lastAttempt;
    std::optional<std::chrono::nanoseconds> m_budgetSpentAt;
    qint64 m_failuresChecked = 0;
    int m_pending = 0;
    QSet<QString> m_trying;  // hosts with a try pending
    bool m_guessingReported = false;
    QString m_hostsTold;
    DelayedWork m_guessingLook;
};

}  // namespace corvallet
