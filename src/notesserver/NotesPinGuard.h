#pragma once

#include "foundation/Clock.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

// The PIN test of the local servers: a comparison whose time does not depend
// on where the texts differ, and limits on wrong attempts that hold however
// many addresses a guesser has. Main thread (or any one thread).
//
// Per host (an IPv4 address, an IPv6 host by its /64): after
// `attemptsBeforeLock` wrong PINs in a row the host is refused for a short
// while, whatever PIN it sends (5 s, doubling with each further lock up to
// 10 minutes), so one mistyping phone does not lock out everyone behind its
// network's address for the evening. A right PIN clears its failures and
// marks the host as one that knows the PIN.
//
// Across all hosts: a budget of failures. While it lasts nothing else holds
// an attempt back; once it is spent, guessing is under way, and a wrong
// attempt is let through only when one of these pays for it:
//  - a host that gave the right PIN before, once (its mark is then gone);
//  - the pace: one attempt after a gap that grows (5 s, doubling up to
//    10 minutes) while failures go on, and shrinks back after an hour without;
//  - a host with no failure on record: its first attempt is checked, from an
//    allowance of `newHostChecks` that refills by one every 10 minutes, so a
//    crew member on a new phone still gets in with the right PIN while a
//    stranger tries addresses;
//  - the budget itself refills by one every 10 minutes.
// Any other attempt is refused before its PIN is looked at, with the time
// until the next one may be made.
//
// What that allows a guesser with any number of addresses, in the first week
// (604,800 s): 20 (budget) + 1,008 (its refill) + 1,008 + 7 (the pace once
// grown, and its ramp up) + 1,024 + 1,008 (new-host checks and their refill)
// + 256 (every host remembered as knowing the PIN, once: a stranger has none
// unless it takes over a crew member's address) = 4,331 wrong PINs; every
// week after, at most 3,280. Half of the 10,000 four-digit PINs (the expected
// time to find one) thus takes more than a week, all of them close to three
// weeks. shortestTimeFor() replays that worst case against a guard.
class NotesPinGuard {
public:
    static constexpr int attemptsBeforeLock = 5;
    static constexpr int maxHosts = 4096;
    static constexpr int maxKnownHosts = 256;
    static constexpr std::chrono::seconds firstLock{5};
    static constexpr std::chrono::seconds longestLock{600};
    static constexpr int failureBudget = 20;
    static constexpr int newHostChecks = 1024;
    static constexpr std::chrono::seconds refillEvery{600};
    static constexpr std::chrono::seconds firstPace{5};
    static constexpr std::chrono::seconds slowestPace{600};
    static constexpr std::chrono::seconds paceResetAfter{3600};
    // A host not heard from this long, and not locked, is forgotten.
    static constexpr std::chrono::seconds forgetAfter{3600};
    // While guessing is under way it is looked at again this often.
    static constexpr std::chrono::seconds guessingLookEvery{60};

    NotesPinGuard() = default;
    NotesPinGuard(const NotesPinGuard&) = delete;
    NotesPinGuard& operator=(const NotesPinGuard&) = delete;
    // A look at guessing still waiting is dropped.
    ~NotesPinGuard();

    static bool sameText(const QString& candidate, const QString& pin);
    // The key a host is counted under: the address itself, an IPv6 address
    // (not IPv4-mapped) by its /64.
    static QString hostKey(const QString& host);

    // Seconds (rounded up) until the host may try again; none when its PIN
    // may be checked now.
    std::optional<int> retryAfter(const QString& host, std::chrono::nanoseconds now) const;
    void recordFailure(const QString& host, std::chrono::nanoseconds now);
    void recordSuccess(const QString& host, std::chrono::nanoseconds now = {});
    int hostCount() const { return int(m_hosts.size()); }

    // Whether the budget across hosts is spent, or was within the last hour:
    // someone is trying PINs.
    bool guessingUnderWay(std::chrono::nanoseconds now) const;
    // True once when guessing is found under way, false once when it ended
    // (an hour after the budget was last spent), none otherwise: for telling
    // the operator.
    std::optional<bool> guessingNews(std::chrono::nanoseconds now);
    // After a wrong PIN: hands the news of guessing (as guessingNews) at
    // `scheduler`'s time to `tell`, and while guessing is under way looks
    // again every guessingLookEvery on `scheduler` (one look waiting at a
    // time), so that its end is told without another attempt.
    void watchGuessing(Scheduler& scheduler, std::function<void(bool underWay)> tell);
    // Wrong attempts that reached the PIN check, in all.
    qint64 failuresChecked() const { return m_failuresChecked; }

    // The least time in which a guesser with an unlimited supply of fresh
    // addresses could have `guesses` wrong PINs checked by a new guard,
    // trying each time the guard next lets an attempt through.
    static std::chrono::seconds shortestTimeFor(int guesses);

private:
    struct Record {
        int failures = 0;
        int locks = 0;
        bool knowsPin = false;
        std::chrono::nanoseconds lockedUntil{0};
        std::chrono::nanoseconds lastSeen{0};
    };
    // Refilled credit at `now` (budget or new-host checks).
    double creditAt(double credit, int cap, std::chrono::nanoseconds now) const;
    void refill(std::chrono::nanoseconds now);
    std::chrono::nanoseconds paceGap() const;
    Record* recordFor(const QString& key, std::chrono::nanoseconds now);

    QHash<QString, Record> m_hosts;
    int m_knownHosts = 0;
    double m_budget = failureBudget;
    double m_newHostCredit = newHostChecks;
    std::chrono::nanoseconds m_refilledAt{0};
    bool m_refillStarted = false;
    // The pace once the budget is spent.
    std::chrono::nanoseconds m_nextPaced{0};
    int m_pacedFailures = 0;
    std::chrono::nanoseconds m_lastPaced{0};
    std::optional<std::chrono::nanoseconds> m_budgetSpentAt;
    qint64 m_failuresChecked = 0;
    bool m_guessingReported = false;
    DelayedWork m_guessingLook;
};

}  // namespace corvallet
