// Roaming: a cloud session moves by itself to the show's computer on this
// network, and a LAN session falls back to the cloud when that computer goes
// quiet. A stored or cloud PIN goes only to a host known as this show's server.
#include "SessionStore.h"

#include "shared-client/CloudAuth.h"
#include "shared-client/net/BonjourBrowser.h"

#include <foundation/Tasks.h>
#include <foundation/UserDefaults.h>
#include <platform/secrets/SecretStore.h>

namespace CorvalletKit {

using namespace std::chrono_literals;

namespace {

// Base URL of the LAN host that last served the right show when asked with a PIN. switchTo writes
// it and mayReceivePin compares it as text, so both must build the URL through m_options.baseURL.
const QString kLastPinEndpoint = QStringLiteral("lan.pin.last.endpoint");

QString roamReason(const ProbeOutcome& outcome)
{
    switch (outcome.kind) {
    case ProbeOutcome::Kind::unreachable:
        return QStringLiteral("unreachable (") + outcome.reason + QLatin1Char(')');
    case ProbeOutcome::Kind::badResponse:
        return QStringLiteral("HTTP %1").arg(outcome.status);
    case ProbeOutcome::Kind::unauthorized:
        return QStringLiteral("401 \u2014 wrong or missing PIN");
    case ProbeOutcome::Kind::ok:
        break;
    }
    return {};
}

// Avahi: browse for 4 s, then resolve what was found.
QCoro::Task<RoamSearch> roamSearchWithAvahi()
{
    RoamSearch search;
    BonjourBrowser browser;
    browser.start();
    // The token is a fresh one that nothing here cancels, so the wait runs its full length.
    // lanSearch therefore checks the store and the generation once the search returns.
    const bool cancelled = co_await corvallet::sleepFor(corvallet::CancelToken(), 4000);
    (void)cancelled;
    // Results are copied out before stop(), and resolving then works from the copied list.
    search.blocked = browser.isBlocked();
    search.browseError = browser.lastBrowseError();
    const QList<DiscoveredServer> servers = browser.servers();
    browser.stop();
    for (const DiscoveredServer& server : servers) {
        const std::optional<BonjourBrowser::HostPort> address = co_await BonjourBrowser::resolve(server.endpoint);
        if (!address) {
            // A name without an address is kept, so lanSearch can tell a host that was found but
            // not resolved from an empty network.
            search.unresolved.append(server.name);
            continue;
        }
        search.candidates.append(RoamSearch::Candidate{server.name, address->host, address->port, std::nullopt});
    }
    co_return search;
}

}  // namespace

// Decides from the advertised code and from what earlier sessions left in the defaults; no request
// is sent. lanSearch asks it before any probe that carries a PIN, and false skips the candidate.
bool SessionStore::mayReceivePin(const RoamSearch::Candidate& candidate, const QString& code) const
{
    if (candidate.advertisedCode && candidate.advertisedCode->compare(code, Qt::CaseInsensitive) == 0)
        return true;
    const std::optional<QUrl> base = m_options.baseURL(ServerEndpoint::lan(candidate.host, candidate.port));
    if (!base)
        return false;
    const QString text = base->toString();
    // Code and endpoint are stored as two values and must both match: the code alone would say
    // nothing about this host.
    const std::optional<QString> remembered = m_defaults.stringValue(QStringLiteral("session.lastCloudCode"));
    if (remembered && remembered->compare(code, Qt::CaseInsensitive) == 0
        && m_defaults.stringValue(QStringLiteral("session.lastCloudCode.endpoint")) == text)
        return true;
    return m_defaults.stringValue(kLastPinEndpoint) == text;
}

void SessionStore::startRoam()
{
    m_roamWork.cancel();
    // A search of the session just left may still be waiting. Were the flag left set, each cloud
    // pass would go straight to next() without searching.
    m_roamSearching = false;
    m_roamStatus = QStringLiteral("Looking for the host computer\u2026");
    const std::uint64_t generation = m_generation;
    m_roamWork = after(8s, [this, generation] {
        if (isCurrent(generation))
            roamPass();
    });
}

// One pass of a chain that keeps itself going through next(). Only the fallback to the cloud
// leaves without calling it, which ends this chain.
void SessionStore::roamPass()
{
    const std::uint64_t generation = m_generation;
    // The generation is checked when the timer is set and again when it fires, so a session that
    // was left does not keep a second chain running.
    auto next = [this, generation] {
        if (isCurrent(generation))
            m_roamWork = after(20s, [this, generation] {
                if (isCurrent(generation))
                    roamPass();
            });
    };
    if (!m_endpoint) {
        next();
        return;
    }
    if (m_endpoint->isCloud()) {
        const std::optional<QString> code = lastCloudCode();
        if (!code || m_roamSearching) {
            next();
            return;
        }
        m_roamSearching = true;
        corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), code = *code, generation, next]() -> QCoro::Task<void> {
            // The task starts on a later turn: the store may be gone by then.
            if (alive.expired())
                co_return;
            // The next pass is timed from the end of the search, so a slow search is followed by a
            // full 20 s pause and two passes of one chain do not overlap.
            co_await lanSearch(code, generation);
            if (alive.expired())
                co_return;
            m_roamSearching = false;
            next();
        });
        return;
    }
    // isStale() is false whenever the status is not connected, so the status needs its own test.
    // Together they catch a lost link and a connected host whose state stopped moving.
    const bool unhealthy = isStale() || m_status != ConnectionStatus::connected;
    const std::optional<QString> code = lastCloudCode();
    if (unhealthy && code && CloudAuth::currentToken()) {
        m_roamStatus = QStringLiteral("Host computer unreachable \u2014 fell back to cloud");
        connect(ServerEndpoint::cloud(*code));
        return;
    }
    next();
}

// Tries the candidates in order and stops at the first that serves the show: without a PIN, then
// with the stored one, then with the cloud's. Each wait is followed by a check of store and
// generation, because either may have gone meanwhile and members must not be touched then.
QCoro::Task<void> SessionStore::lanSearch(QString code, std::uint64_t generation)
{
    std::weak_ptr<bool> alive = m_alive;
    RoamSearch search;
    if (m_options.searchLAN)
        search = co_await m_options.searchLAN();
    else
        search = co_await roamSearchWithAvahi();
    if (alive.expired() || !isCurrent(generation))
        co_return;
    if (search.blocked) {
        m_roamStatus = QStringLiteral("Blocked \u2014 this computer cannot browse the local network (")
                       + search.browseError.value_or(QStringLiteral("no detail")) + QLatin1Char(')');
        co_return;
    }
    // Both lists must be empty. With only unresolved names the loop below does nothing and their
    // message becomes the status.
    if (search.candidates.isEmpty() && search.unresolved.isEmpty()) {
        m_roamStatus = QStringLiteral("No computer running Corvallet seen on this network");
        co_return;
    }
    QString message;
    for (const QString& name : search.unresolved)
        message = QStringLiteral("Found ") + name + QStringLiteral(" but couldn't resolve its address");
    std::optional<QString> pin = co_await readSecret(lastPinKey());
    if (alive.expired() || !isCurrent(generation))
        co_return;
    bool cloudPinTried = false;

    auto switchTo = [&](const RoamSearch::Candidate& candidate, std::optional<QString> usedPin, const QString& how) {
        m_roamStatus = QStringLiteral("Upgraded to %1:%2").arg(candidate.host).arg(candidate.port) + how;
        const ServerEndpoint lan = ServerEndpoint::lan(candidate.host, candidate.port, usedPin);
        // Copied before connect and put back after it, so the message outlasts whatever connect
        // writes there.
        const QString status = m_roamStatus;
        connect(lan);
        m_roamStatus = status;
        rememberCloudCode(code, lan);
        if (usedPin && !usedPin->isEmpty()) {
            if (auto base = m_options.baseURL(lan))
                m_defaults.set(kLastPinEndpoint, base->toString());
        }
    };
    // An ok answer may come from another show's host, so the code is compared too, ignoring case:
    // "ab12" matches "AB12".
    auto sameShow = [&](const ProbeOutcome& outcome) {
        return outcome.kind == ProbeOutcome::Kind::ok && outcome.state.showCode.toUpper() == code.toUpper();
    };

    for (const RoamSearch::Candidate& candidate : search.candidates) {
        const QString where = QStringLiteral("%1:%2").arg(candidate.host).arg(candidate.port);
        // The first probe carries no PIN, so an open host is joined without the PIN being sent at
        // all.
        const ProbeOutcome open = co_await probeLANState(candidate.host, candidate.port, std::nullopt);
        if (alive.expired() || !isCurrent(generation))
            co_return;
        if (open.kind == ProbeOutcome::Kind::ok) {
            if (sameShow(open)) {
                switchTo(candidate, std::nullopt, QString());
                co_return;
            }
            message = candidate.host + QStringLiteral(" is serving show ") + open.state.showCode + QStringLiteral(", not ") + code;
            continue;
        }
        message = where + QStringLiteral(" \u2014 ") + roamReason(open);
        // The PIN is this show's secret: a host merely answering 401 is not
        // given it unless it is known as this show's server.
        if (!mayReceivePin(candidate, code)) {
            message = where + QStringLiteral(" asks for a PIN but is not known as this show's host");
            continue;
        }
        if (pin && !pin->isEmpty()) {
            const ProbeOutcome stored = co_await probeLANState(candidate.host, candidate.port, pin);
            if (alive.expired() || !isCurrent(generation))
                co_return;
            if (sameShow(stored)) {
                switchTo(candidate, pin, QStringLiteral(" (PIN)"));
                co_return;
            }
            message = stored.kind == ProbeOutcome::Kind::ok
                          ? candidate.host + QStringLiteral(" is serving show ") + stored.state.showCode + QStringLiteral(", not ") + code
                          : where + QStringLiteral(" with stored PIN \u2014 ") + roamReason(stored);
        }
        if (!cloudPinTried) {
            const std::optional<QString> cloudPin = co_await fetchLanPinFromCloud(code);
            if (alive.expired() || !isCurrent(generation))
                co_return;
            // A cloud PIN equal to the one just tried would get the same answer, so it is not
            // probed again.
            if (cloudPin && cloudPin != pin) {
                const ProbeOutcome fromCloud = co_await probeLANState(candidate.host, candidate.port, cloudPin);
                if (alive.expired() || !isCurrent(generation))
                    co_return;
                // Replaced even if this host turned it down: later candidates are then tried with
                // the cloud's PIN in the stored-PIN step, and the cloud is asked at most once per
                // search.
                pin = cloudPin;
                if (sameShow(fromCloud)) {
                    switchTo(candidate, cloudPin, QStringLiteral(" (PIN from cloud)"));
                    co_return;
                }
            } else if (!pin || pin->isEmpty()) {
                message = where + QStringLiteral(" needs a PIN the cloud didn't give us \u2014 sign in again?");
            }
        } else if (!pin || pin->isEmpty()) {
            message = where + QStringLiteral(" needs a PIN the cloud didn't give us \u2014 sign in again?");
        }
        cloudPinTried = true;
    }
    // Reached when no candidate was joined. Each message overwrote the one before, so only the
    // last one written is shown.
    m_roamStatus = message;
}

}  // namespace CorvalletKit
