/*
 * Reads a JSON feed and reports the newest build this installation may be offered. checkForUpdates
 * vets the feed address, marks a check as running and looks up the host; fetchFeed then requests
 * the feed at the addresses found, and readFeed picks the best item from the body. readFeed and
 * channelFromSetting are static and depend only on their arguments. m_checking admits one check at
 * a time, and every way a started check ends here clears it before calling back.
 */
#include "account/SoftwareUpdater.h"

#include "account/AccountSettingsKeys.h"
#include "foundation/AppInfo.h"
#include "foundation/FutureOnMain.h"
#include "foundation/UserDefaults.h"
#include "platform/net/AddressedRequest.h"
#include "platform/net/HostLookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace corvallet {

namespace {

constexpr int kFeedTimeoutMs = 30'000;
// 1,048,576 bytes.
constexpr qint64 kFeedLimit = 1 << 20;

// Compares the host as written, without a lookup. QUrl::host returns an IPv6 address without its
// brackets, hence the bare "::1".
bool isLoopback(const QUrl& url)
{
    return url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost") || url.host() == QLatin1String("::1");
}

}  // namespace

SoftwareUpdater& SoftwareUpdater::shared()
{
    // Made on the first call and not deleted, so no destructor runs for it during static teardown
    // at exit.
    static SoftwareUpdater* updater = new SoftwareUpdater(UserDefaults::standard());
    return *updater;
}

SoftwareUpdater::SoftwareUpdater(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_current(QVersionNumber::fromString(AppInfo::version()))
{
}

// Surrounding spaces and letter case do not matter: " Beta " selects beta. A missing or unknown
// word falls back to stable, so a mistyped setting cannot opt anyone into test builds.
SoftwareUpdater::Channel SoftwareUpdater::channelFromSetting(const std::optional<QString>& value)
{
    if (!value)
        return Channel::stable;
    const QString word = value->trimmed().toLower();
    if (word == QLatin1String("beta"))
        return Channel::beta;
    if (word == QLatin1String("alpha"))
        return Channel::alpha;
    return Channel::stable;
}

SoftwareUpdater::Channel SoftwareUpdater::updateChannel() const
{
    return channelFromSetting(m_defaults.stringValue(QString::fromLatin1(updateChannelDefaultsKey)));
}

// The channels build on each other: alpha also receives beta items. Stable returns an empty set
// because readFeed lets default-channel items through without consulting it.
QSet<QString> SoftwareUpdater::allowedChannels(Channel channel)
{
    switch (channel) {
    case Channel::beta:
        return {QStringLiteral("beta")};
    case Channel::alpha:
        return {QStringLiteral("beta"), QStringLiteral("alpha")};
    case Channel::stable:
        break;
    }
    return {};
}

QSet<QString> SoftwareUpdater::allowedChannels() const
{
    return allowedChannels(updateChannel());
}

// A setting that is present but empty counts as unset and gives the default address.
QUrl SoftwareUpdater::feedURL() const
{
    const std::optional<QString> set = m_defaults.stringValue(QString::fromLatin1(AccountSettingsKeys::updatesFeedURL));
    return set && !set->isEmpty() ? QUrl(*set) : defaultFeedURL();
}

SoftwareUpdater::Result SoftwareUpdater::readFeed(const QByteArray& body, const QSet<QString>& allowed,
                                                  const QVersionNumber& current)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {std::nullopt, QStringLiteral("The update feed could not be read.")};
    std::optional<Offer> best;
    // An object without an "items" array gives an empty loop, and so "nothing newer" instead of a
    // failure.
    for (const QJsonValue& value : document.object().value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        const QString channel = item.value(QStringLiteral("channel")).toString();
        // Items of the default channel (none named, or "stable") reach everyone.
        if (!channel.isEmpty() && channel != QLatin1String("stable") && !allowed.contains(channel))
            continue;
        const QVersionNumber version = QVersionNumber::fromString(item.value(QStringLiteral("version")).toString());
        const QUrl page(item.value(QStringLiteral("url")).toString());
        // A faulty item is skipped alone, and the rest of the feed still counts. Pages that are
        // not https are not offered.
        if (version.isNull() || page.scheme() != QLatin1String("https") || !page.isValid())
            continue;
        if (QVersionNumber::compare(version, current) <= 0)
            continue;
        // Versions compare number by number, so 1.10.0 beats 1.9.0. With current 1.4.0 and only
        // beta allowed, a feed of stable 1.5.0, beta 1.9.0 and alpha 1.10.0 offers 1.9.0. Of two
        // equal versions the first listed stays.
        if (!best || QVersionNumber::compare(version, best->version) > 0)
            best = Offer{version, channel.isEmpty() ? QStringLiteral("stable") : channel, page};
    }
    return {best, std::nullopt};
}

bool SoftwareUpdater::checkForUpdates(std::function<void(Result)> done)
{
    if (m_checking)
        return false;
    const QUrl url = feedURL();
    if (!url.isValid() || !(url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && isLoopback(url))))
        return false;
    // Created on the first accepted check and kept. fetchFeed uses m_nam without testing it, so it
    // must run only after this point.
    if (!m_nam)
        m_nam = new QNetworkAccessManager(this);
    // Changed before the signal, so a receiver that asks canCheckForUpdates already sees the new
    // state.
    m_checking = true;
    emit canCheckForUpdatesChanged();
    // The feed's host is looked up where nothing waits for it, and the
    // request goes to the address found.
    auto reading = HostLookup::addresses(url.host());
    thenOnMain(std::move(reading), this, [this, url, done = std::move(done)](const QStringList& addresses) mutable {
        if (addresses.isEmpty()) {
            m_checking = false;
            emit canCheckForUpdatesChanged();
            if (done)
                done(Result{std::nullopt, QStringLiteral("The update feed could not be reached.")});
            return;
        }
        fetchFeed(url, addresses, std::move(done));
    });
    return true;
}

void SoftwareUpdater::fetchFeed(const QUrl& url, const QStringList& addresses, std::function<void(Result)> done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kFeedTimeoutMs);
    // A redirect is followed on the feed's own origin only: the feed names
    // the builds to download, so no other host may answer for it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = m_nam->get(requestAtAddress(request, addresses));
    // The channels and version are fixed as the request leaves; a setting changed while it is
    // under way takes effect at the next check.
    const QSet<QString> allowed = allowedChannels();
    const QVersionNumber current = m_current;
    // Aborting makes the reply finish with an error, so an oversized feed is reported as one that
    // could not be reached.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kFeedLimit)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, allowed, current, done = std::move(done)] {
        reply->deleteLater();
        Result result;
        // Without an HTTP response the attribute is empty and converts to 0, which falls outside
        // 200 to 299 and counts as a failure.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
            result.failure = QStringLiteral("The update feed could not be reached.");
        else
            result = readFeed(reply->readAll(), allowed, current);
        // Cleared before `done` runs, so the callback may start another check straight away.
        m_checking = false;
        emit canCheckForUpdatesChanged();
        if (done)
            done(result);
    });
}

}  // namespace corvallet
