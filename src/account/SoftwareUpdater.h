#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace corvallet {

class UserDefaults;

// Checks for newer builds of the application: a JSON feed over https (the
// setting "corvallet.updates.feedURL"; http only to this computer) lists
// items {"version", "channel", "url"}; the newest item of a channel this
// installation may receive ("SUUpdateChannel": stable, beta or alpha; the
// default channel is always allowed) that is newer than this build is
// offered with its download page. Nothing is ever downloaded or installed:
// a packaged binary is updated by the system's package manager, so the user
// is sent to the page. canCheckForUpdates is true while no check runs.
// Main thread.
class SoftwareUpdater : public QObject {
    Q_OBJECT

public:
    enum class Channel { stable, beta, alpha };
    struct Offer {
        QVersionNumber version;
        QString channel;
        QUrl downloadPage;
        bool operator==(const Offer&) const = default;
    };
    // What one check found: an offer, nothing newer, or the failure text.
    struct Result {
        std::optional<Offer> offer;
        std::optional<QString> failure;
    };

    static constexpr const char* updateChannelDefaultsKey = "SUUpdateChannel";
    static QUrl defaultFeedURL() { return QUrl(QStringLiteral("https://corvallet.app/updates/linux.json")); }

    static SoftwareUpdater& shared();
    SoftwareUpdater(UserDefaults& defaults, QObject* parent = nullptr);

    Channel updateChannel() const;
    static Channel channelFromSetting(const std::optional<QString>& value);
    QSet<QString> allowedChannels() const;
    static QSet<QString> allowedChannels(Channel channel);

    bool canCheckForUpdates() const { return !m_checking; }
    // Starts a check; `done` gets its result on the main thread. Refused
    // (false, `done` never called) while one runs or the feed address is
    // not https.
    bool checkForUpdates(std::function<void(Result)> done);

    QUrl feedURL() const;
    // The newest allowed item newer than `current` in a feed document.
    static Result readFeed(const QByteArray& body, const QSet<QString>& allowed, const QVersionNumber& current);

    // Replaces this build's version (tests).
    void setCurrentVersion(const QVersionNumber& version) { m_current = version; }

signals:
    void canCheckForUpdatesChanged();

private:
    void fetchFeed(const QUrl& url, const QStringList& addresses, std::function<void(Result)> done);

    UserDefaults& m_defaults;
    QNetworkAccessManager* m_nam = nullptr;
    bool m_checking = false;
    QVersionNumber m_current;
};

}  // namespace corvallet
