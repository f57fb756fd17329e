/*
 * Keeps a server's PIN in memory and in step with the secret store and the mark in the settings.
 * It starts in `loading`; load reads the store and landed decides between `known` and
 * `unreadable`, unless set was called meanwhile and has already settled it. Requests that arrive
 * before then wait in m_held, and both landed and set release them once m_pin and m_state have
 * their final values.
 */
#include "notesserver/ServerPinKeeper.h"

#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpReply.h"
#include "platform/secrets/SecretStore.h"

#include <optional>
#include <utility>

namespace corvallet {

ServerPinKeeper::ServerPinKeeper(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Without a rule from the owner each non-empty text counts as a PIN; landed calls accepts
    // without testing it, so it must be callable.
    if (!m_options.accepts)
        m_options.accepts = [](const QString& text) { return !text.isEmpty(); };
}

ServerPinKeeper::~ServerPinKeeper() = default;

QByteArray ServerPinKeeper::unreadableReply()
{
    return QByteArrayLiteral("The PIN could not be read on the host computer: it must be entered again in its settings");
}

void ServerPinKeeper::load()
{
    // The count as it stands when the question is asked. set() raises it, so an answer that
    // arrives after a set no longer matches and is dropped.
    const quint64 generation = m_generation;
    m_options.secrets->readAsync(m_options.account, this, [this, generation](std::optional<QString> kept) {
        // A PIN set meanwhile is newer than what was read.
        if (generation == m_generation)
            landed(kept);
    });
}

void ServerPinKeeper::landed(const std::optional<QString>& kept)
{
    // Empty stands for both "nothing read" and "text that is no PIN"; the mark decides below which
    // state that leads to.
    QString pin = kept && m_options.accepts(*kept) ? *kept : QString();
    UserDefaults* d = m_options.defaults;
    const QString account = m_options.account;
    if (d && d->contains(account)) {
        const QString old = d->stringValue(account).value_or(QString());
        if (pin.isEmpty() && m_options.accepts(old)) {
            pin = old;
            setMark(true);
            m_options.secrets->writeAsync(account, old, this, [this, d, account, old](bool stored) {
                // On failure the old setting stays, so the next load finds it and tries the move
                // again. It is also left alone when its text is no longer the one that was stored.
                if (!stored)
                    logError(QStringLiteral("The PIN could not be kept in the secret store"));
                else if (d->stringValue(account) == old)
                    d->removeObject(account);
                emit changed();
            });
        } else {
            // Reached when the store already had a PIN or the old text is not an accepted one; in
            // both cases the setting has no further use.
            d->removeObject(account);
        }
    }
    if (!pin.isEmpty()) {
        // A PIN kept before there was a mark gets one now.
        if (!markSet())
            setMark(true);
        m_pin = pin;
        m_state = State::known;
    } else if (markSet()) {
        m_pin.clear();
        m_state = State::unreadable;
        logError(QStringLiteral("The PIN could not be read from the secret store (no secret service answered): "
                                "enter it again in the settings. Until then every request that needs it is refused"));
    } else {
        m_pin.clear();
        m_state = State::known;
    }
    emit changed();
    releaseHeld();
}

bool ServerPinKeeper::set(const QString& pin)
{
    if (m_state == State::known && pin == m_pin)
        return false;
    // Raised before anything else changes, so that a read still under way cannot overwrite this
    // PIN when it lands.
    ++m_generation;
    const auto stored = [this](bool ok) {
        if (!ok)
            logError(QStringLiteral("The PIN could not be kept in the secret store"));
        // Where it is kept may have changed (isKeptInFallbackFile).
        emit changed();
    };
    if (pin.isEmpty())
        m_options.secrets->removeAsync(m_options.account, this, stored);
    else
        m_options.secrets->writeAsync(m_options.account, pin, this, stored);
    // Set even when the store refuses the PIN: the next launch must not run
    // open because the PIN could not be kept.
    setMark(!pin.isEmpty());
    // The memory copy is changed without waiting for the store, and before the held requests run,
    // since those ask for the state and the PIN.
    m_pin = pin;
    m_state = State::known;
    emit changed();
    releaseHeld();
    return true;
}

bool ServerPinKeeper::isKeptInFallbackFile() const
{
    return m_options.secrets->isKeptInFallbackFile(m_options.account);
}

bool ServerPinKeeper::hold(std::function<void()> work)
{
    if (m_held.size() >= maxHeld)
        return false;
    m_held.push_back(std::move(work));
    return true;
}

bool ServerPinKeeper::holdRequestWhileLoading(const std::shared_ptr<ByteStreamConnection>& connection,
                                              std::function<void()> again)
{
    if (!isLoading())
        return false;
    // A full queue still counts as handled: the request gets its 503 here and the caller must not
    // go on with it.
    if (!hold(std::move(again)))
        connection->writeAndClose(http::textReply(503, QByteArrayLiteral("Starting")));
    return true;
}

void ServerPinKeeper::releaseHeld()
{
    std::vector<std::function<void()>> held;
    // The list is emptied before the work runs, so work that calls hold again adds to a fresh
    // m_held and not to the vector being walked.
    held.swap(m_held);
    for (auto& work : held)
        work();
}

void ServerPinKeeper::setMark(bool on)
{
    if (UserDefaults* d = m_options.defaults) {
        if (on)
            d->set(m_options.markKey, true);
        else
            d->removeObject(m_options.markKey);
    }
}

bool ServerPinKeeper::markSet() const
{
    return m_options.defaults && m_options.defaults->boolValue(m_options.markKey).value_or(false);
}

void ServerPinKeeper::logError(const QString& message) const
{
    if (m_options.log)
        m_options.log->error(m_options.logCategory, message);
}

}  // namespace corvallet
