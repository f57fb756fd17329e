/*
 * Keeps the values of wanted variables fresh by polling an HTTP server, and swaps references in
 * texts for those values. Texts feed IDs into m_wantedIDs; a repeating timer drives tick, which
 * runs one poll: with wanted IDs it fetches their values in turn, with none it probes the server's
 * version path. A poll that finds the server after a disconnected state goes on to discovery,
 * which fills the library of known IDs. The steps are chained through done callbacks, and
 * m_generation guards them: stopPolling raises it, and an answer that belongs to an older number
 * is dropped. So a stop or a change of host need not wait for running requests.
 */
#include "links/CompanionManager.h"

#include "foundation/FutureOnMain.h"
#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "platform/net/AddressedRequest.h"
#include "platform/net/HostLookup.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace corvallet {

namespace {


// Tried in this order by discoverFrom; the first path whose answer yields at least one ID ends the
// search, so the order decides which one wins.
const QStringList kCompanionDiscoveryPaths = {QStringLiteral("/api/variable-definitions"), QStringLiteral("/variables/connection"),
                                              QStringLiteral("/api/variables/connection"),
                                              QStringLiteral("/api/v1/variables/connection"), QStringLiteral("/variables")};

// Returns none for bytes that are not valid UTF-8, so that a damaged body never becomes a value
// with replacement characters in it.
std::optional<QString> companionUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the body an error; a stateful decoder would
    // hold it back and wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace

// Added to the library after each discovery, even when the server listed nothing.
const QStringList& CompanionManager::builtInVariableIDs()
{
    static const QStringList ids = {
        QStringLiteral("internal:time_hms"),  QStringLiteral("internal:time_h"),      QStringLiteral("internal:time_m"),
        QStringLiteral("internal:time_s"),    QStringLiteral("internal:date_y"),      QStringLiteral("internal:date_m"),
        QStringLiteral("internal:date_d"),    QStringLiteral("internal:date_dow"),    QStringLiteral("internal:time_unix"),
        QStringLiteral("internal:uptime"),    QStringLiteral("internal:page_number"), QStringLiteral("internal:page_name"),
        QStringLiteral("internal:selected_page_name"), QStringLiteral("internal:selected_page_number")};
    return ids;
}

// Restores the settings but starts no polling, even when m_enabled comes back true: the owner has
// to call startPolling. The fields are set directly because the setters would write the settings
// back and could start the timer.
CompanionManager::CompanionManager(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_network(std::make_unique<QNetworkAccessManager>())
{
    if (!m_env.scheduler)
        m_env.scheduler = &mainThreadScheduler();
    // Straight to the server: no proxy from the environment, no cache.
    m_network->setProxy(QNetworkProxy::NoProxy);
    // A redirect is not followed but arrives as its own status, such as 302, which counts neither
    // as a value nor as a reachable server.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    UserDefaults& d = *m_env.defaults;
    m_enabled = d.boolValue(LinksSettingsKeys::companionEnabled).value_or(false);
    m_host = d.stringValue(LinksSettingsKeys::companionHost).value_or(QStringLiteral("127.0.0.1"));
    const qint64 port = d.integerFor(LinksSettingsKeys::companionPort);
    // Outside the port range (an edited or imported file) is no port: the default.
    m_port = port < 1 || port > 65535 ? 8000 : int(port);
    const qint64 poll = d.integerFor(LinksSettingsKeys::companionPollIntervalMs);
    // Zero or less means the default of 200, and larger values stop at one hour: 5000000 becomes
    // 3600000. The bound is applied in 64 bits, before the narrowing to int.
    m_pollIntervalMs = poll < 1 ? 200 : int(std::min<qint64>(poll, 3'600'000));
    m_knownIDs = d.stringArrayValue(LinksSettingsKeys::companionKnownIDs).value_or(QStringList());
}

CompanionManager::~CompanionManager()
{
    // QPointers to this object stay set until the QObject base is destroyed, so they do not stop a
    // callback that fires during this teardown. The raised generation does, which is why it comes
    // before the network manager goes.
    ++m_generation;
    m_timer.reset();
    // Replies still running are aborted with their manager.
    m_network.reset();
}

// Turning it on while it is already on restarts polling, with the same reset of the status as a
// first start.
void CompanionManager::setEnabled(bool value)
{
    m_enabled = value;
    m_env.defaults->set(LinksSettingsKeys::companionEnabled, value);
    value ? startPolling() : stopPolling();
}

// The text is stored unchecked; url and valueURL refuse an unusable host when a request is due.
// The restart drops answers still on their way from the old host.
void CompanionManager::setHost(const QString& value)
{
    m_host = value;
    m_env.defaults->set(LinksSettingsKeys::companionHost, value);
    if (m_enabled)
        startPolling();
}

void CompanionManager::setPort(int value)
{
    m_port = value;
    m_env.defaults->set(LinksSettingsKeys::companionPort, value);
    if (m_enabled)
        startPolling();
}

void CompanionManager::setPollIntervalMs(int value)
{
    m_pollIntervalMs = value;
    m_env.defaults->set(LinksSettingsKeys::companionPollIntervalMs, value);
    if (m_enabled)
        startPolling();
}

// Replaces the whole list as given, without sorting or merging. Wanted IDs and stored values stay
// as they are.
void CompanionManager::setKnownIDs(const QStringList& ids)
{
    m_knownIDs = ids;
    m_env.defaults->set(LinksSettingsKeys::companionKnownIDs, ids);
    emit knownIDsChanged();
}

bool CompanionManager::isValidHost(const QString& host)
{
    // 253 characters is the longest a DNS name can be in text form.
    if (host.isEmpty() || host.size() > 253)
        return false;
    if (QHostAddress address; address.setAddress(host))
        return !host.contains(QLatin1Char('%'));  // no scope texts
    // Letters and digits at both ends, with dots, hyphens and underscores allowed between them.
    // "a" and "my-host.local" match; "-a", "a/b" and "user@a" do not.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9._-]*[A-Za-z0-9])?$"));
    return name.match(host).hasMatch();
}

// Gives none for a bad host or port, so callers need no check of their own before a request.
std::optional<QUrl> CompanionManager::url(const QString& path) const
{
    if (!isValidHost(m_host) || m_port < 1 || m_port > 65535)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_host, QUrl::StrictMode);
    url.setPort(m_port);
    url.setPath(path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Turns an ID into the address of its value. "internal:time_h" gives
// /api/variable/internal/time_h/value, while "custom:my var" takes the other branch and gives
// /api/custom-variable/my%20var/value.
std::optional<QUrl> CompanionManager::valueURL(const QString& variableID) const
{
    // The first colon splits the ID, so "a:b:c" is variable "b:c" of connection "a". No colon, or
    // nothing on one side of it, gives no URL.
    const qsizetype colon = variableID.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString connection = variableID.left(colon);
    const QString variable = variableID.mid(colon + 1);
    if (connection.isEmpty() || variable.isEmpty())
        return std::nullopt;
    // Each part is one path segment: a "/" or "?" in it is encoded, never a
    // separator.
    const QString encodedVariable = QString::fromLatin1(QUrl::toPercentEncoding(variable));
    const QString path = connection == QStringLiteral("custom")
        ? QStringLiteral("/api/custom-variable/") + encodedVariable + QStringLiteral("/value")
        : QStringLiteral("/api/variable/") + QString::fromLatin1(QUrl::toPercentEncoding(connection)) + QLatin1Char('/')
            + encodedVariable + QStringLiteral("/value");
    if (!isValidHost(m_host) || m_port < 1 || m_port > 65535)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_host, QUrl::StrictMode);
    url.setPort(m_port);
    // The path is already percent-encoded. Decoded mode would encode its percent signs a second
    // time.
    url.setPath(path, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString CompanionManager::endpointText() const
{
    return m_host + QLatin1Char(':') + QString::number(m_port);
}

// Also serves as a restart. It does not look at m_enabled; the setters do that before they call
// it.
void CompanionManager::startPolling()
{
    // Besides ending the old timer, this sets the status to disconnected, so the next successful
    // poll counts as a new connection and runs discovery again.
    stopPolling();
    // The floor applies here and not to the stored setting: the default of 200 is kept as 200 but
    // runs every 250 ms.
    const int period = std::max(m_pollIntervalMs, 250);
    m_timer = std::make_unique<Timer>(*m_env.scheduler);
    QPointer<CompanionManager> self(this);
    m_timer->scheduleRepeating(std::chrono::milliseconds(period), [self] {
        if (self)
            self->tick();
    });
    // The first poll runs at once; the timer would bring it a full period later.
    tick();
}

void CompanionManager::stopPolling()
{
    // Callbacks of the old generation return early and never reach their done, so m_inFlight has
    // to be cleared here. Left set, it would block every later tick.
    ++m_generation;
    m_timer.reset();
    m_inFlight = false;
    setStatus(false, QString());
}

void CompanionManager::tick()
{
    if (m_inFlight)
        return;
    // Set before the poll begins, because pollOnce can call done before it returns, for instance
    // when no URL can be formed.
    m_inFlight = true;
    QPointer<CompanionManager> self(this);
    // A late end of an older poll must not clear the flag that a newer one has set.
    const quint64 generation = m_generation;
    pollOnce([self, generation] {
        if (self && self->m_generation == generation)
            self->m_inFlight = false;
    });
}

// Calls done with an answer, or not at all when polling was stopped or restarted, or this object
// destroyed, in the meantime. A caller must not rely on done for cleanup that has to happen in
// those cases.
void CompanionManager::get(const QUrl& url, std::function<void(const Answer&)> done)
{
    // The host's name is looked up where nothing waits for it (a found name
    // is remembered for a minute, so a poll asks seldom), and the request
    // goes to the address.
    const quint64 asked = m_generation;
    QPointer<CompanionManager> self(this);
    auto reading = HostLookup::addresses(url.host());
    thenOnMain(std::move(reading), this, [self, asked, url, done = std::move(done)](const QStringList& addresses) mutable {
        if (!self || self->m_generation != asked)
            return;
        // No address is reported like a server that did not answer: transportOK stays false and
        // the status 0.
        if (addresses.isEmpty()) {
            done(Answer{});
            return;
        }
        self->getAt(url, addresses, std::move(done));
    });
}

// Sends the request and turns its end into an Answer. Values are live, so the cache is bypassed
// both ways, and cookies are neither sent nor kept.
void CompanionManager::getAt(const QUrl& url, const QStringList& addresses, std::function<void(const Answer&)> done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(2000);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    ++m_requests;
    QNetworkReply* reply = m_network->get(requestAtAddress(request, addresses));
    const quint64 generation = m_generation;
    QPointer<CompanionManager> self(this);
    // A body past the bound is no value: the request is given up.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxBodyBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [self, reply, generation, done = std::move(done)] {
        // Comes before the generation check so that the reply of a dropped request is freed as
        // well.
        reply->deleteLater();
        if (!self || self->m_generation != generation)
            return;
        Answer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A status exists once the server has sent a response, so a 404 or 500 is still a
        // transport success. Callers judge the status themselves.
        answer.transportOK = status.isValid();
        answer.status = status.toInt();
        if (answer.transportOK) {
            answer.body = reply->readAll();
            if (answer.body.size() > maxBodyBytes)
                answer.transportOK = false;
        }
        done(answer);
    });
}

// One poll, ended by done. The timer's ticks are dropped until then, so a discovery that follows
// the poll also holds back the next one.
void CompanionManager::pollOnce(std::function<void()> done)
{
    if (m_wantedIDs.isEmpty()) {
        probeServer(std::move(done));
        return;
    }
    // Read before the requests, since setStatus overwrites it; the comparison below needs the
    // state from before this poll.
    const bool wasConnected = m_isConnected;
    // Shared because the flags are filled by callbacks that run after this function has returned.
    auto anySuccess = std::make_shared<bool>(false);
    auto anyChanged = std::make_shared<bool>(false);
    QPointer<CompanionManager> self(this);
    const quint64 generation = m_generation;
    fetchValues(QStringList(m_wantedIDs.begin(), m_wantedIDs.end()), anySuccess, anyChanged,
                [self, generation, anySuccess, anyChanged, wasConnected, done] {
                    if (!self || self->m_generation != generation)
                        return;
                    if (*anyChanged) {
                        // Activity is noted when some value changed, and at most once per 100 ms:
                        // a change 60 ms after the last noted one leaves the time as it was.
                        const auto now = self->m_env.scheduler->clock().now();
                        if (!self->m_lastActivityAt || now - *self->m_lastActivityAt >= std::chrono::milliseconds(100))
                            self->m_lastActivityAt = now;
                    }
                    // One value read in the whole round is enough for connected; IDs that failed
                    // beside it do not matter.
                    self->setStatus(*anySuccess, *anySuccess ? QString()
                                                             : QStringLiteral("Cannot reach Companion at ") + self->endpointText());
                    if (*anySuccess && !wasConnected)
                        self->discoverVariables(done);
                    else
                        done();
                });
}

// Works through the list one request at a time: each answer starts the call for the rest, and done
// runs when the list is empty. A failed ID does not end the chain.
void CompanionManager::fetchValues(QStringList ids, std::shared_ptr<bool> anySuccess, std::shared_ptr<bool> anyChanged,
                                   std::function<void()> done)
{
    while (!ids.isEmpty()) {
        const QString id = ids.takeFirst();
        // IDs that form no URL are skipped without a request. If that holds for the whole list,
        // done runs before this call returns.
        const std::optional<QUrl> target = valueURL(id);
        if (!target)
            continue;
        QPointer<CompanionManager> self(this);
        get(*target, [self, id, ids, anySuccess, anyChanged, done](const Answer& answer) {
            if (!self)
                return;
            if (answer.transportOK && answer.status == 200) {
                // storeValue stands left of the || on purpose: the other way round, the first
                // change would short-circuit it and later values would not be stored.
                if (const auto text = companionUtf8(answer.body)) {
                    *anyChanged = self->storeValue(id, *text) || *anyChanged;
                    *anySuccess = true;
                }
            }
            self->fetchValues(ids, anySuccess, anyChanged, done);
        });
        return;
    }
    done();
}

// Fetches outside the timer's rhythm. When disconnected it sends nothing and calls done at once.
void CompanionManager::refreshWantedValues(std::function<void()> done)
{
    if (!m_isConnected) {
        if (done)
            done();
        return;
    }
    // These flags are never read: a refresh updates values, but leaves the connection status and
    // the activity time to the polls.
    fetchValues(QStringList(m_wantedIDs.begin(), m_wantedIDs.end()), std::make_shared<bool>(false),
                std::make_shared<bool>(false), done ? done : [] {});
}

// The poll for when no variable is wanted: it finds out whether the server is there, so the status
// is known before the first reference appears.
void CompanionManager::probeServer(std::function<void()> done)
{
    const std::optional<QUrl> target = url(QStringLiteral("/api/version"));
    if (!target) {
        // The old message is kept, as no request was made that could say anything new.
        setStatus(false, m_statusMessage);
        done();
        return;
    }
    const bool wasConnected = m_isConnected;
    QPointer<CompanionManager> self(this);
    get(*target, [self, wasConnected, done](const Answer& answer) {
        if (!self)
            return;
        if (!answer.transportOK) {
            self->setStatus(false, QStringLiteral("Cannot reach Companion at ") + self->endpointText());
        } else {
            // 404 counts as reachable: a server answered, it just lacks this path. Other statuses,
            // such as 500, give the "not responding" message.
            const bool reachable = answer.status == 200 || answer.status == 404;
            self->setStatus(reachable, reachable ? QString()
                                                 : QStringLiteral("Companion at ") + self->endpointText()
                                                     + QStringLiteral(" not responding"));
        }
        // Discovery runs on the change from disconnected to connected, not on each successful
        // probe.
        if (self->m_isConnected && !wasConnected)
            self->discoverVariables(done);
        else
            done();
    });
}

void CompanionManager::discoverVariables(std::function<void()> done)
{
    QPointer<CompanionManager> self(this);
    discoverFrom(0, [self, done] {
        if (done)
            done();
    });
}

// Tries one path and calls itself with the next index when the answer is no use: no transport, a
// status other than 200, no JSON object, or an object without IDs.
void CompanionManager::discoverFrom(int pathIndex, std::function<void()> done)
{
    if (pathIndex >= kCompanionDiscoveryPaths.size()) {
        // With the paths used up, an empty list still brings the built-in IDs into the library.
        finishDiscovery({});
        done();
        return;
    }
    const std::optional<QUrl> target = url(kCompanionDiscoveryPaths[pathIndex]);
    if (!target) {
        discoverFrom(pathIndex + 1, std::move(done));
        return;
    }
    QPointer<CompanionManager> self(this);
    get(*target, [self, pathIndex, done](const Answer& answer) {
        if (!self)
            return;
        if (answer.transportOK && answer.status == 200) {
            const QJsonDocument document = QJsonDocument::fromJson(answer.body);
            if (document.isObject()) {
                const QStringList found = parseVariableList(document.object());
                if (!found.isEmpty()) {
                    self->finishDiscovery(found);
                    done();
                    return;
                }
            }
        }
        self->discoverFrom(pathIndex + 1, done);
    });
}

void CompanionManager::finishDiscovery(QStringList found)
{
    for (const QString& id : builtInVariableIDs())
        if (!found.contains(id))
            found.append(id);
    addToLibrary(found);
}

// Accepts several shapes of answer. {"cam":{"zoom":1}} gives "cam:zoom", and
// {"data":[{"id":"cam","variables":["zoom"]}]} gives the same. Entries that fit no shape are
// skipped without an error, and duplicates are left for addToLibrary to drop.
QStringList CompanionManager::parseVariableList(const QJsonObject& object)
{
    QStringList ids;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // An object under any key is taken as a connection with its variables as members, even
        // under "data" or "connections".
        if (it.value().isObject()) {
            for (const QString& member : it.value().toObject().keys())
                ids.append(it.key() + QLatin1Char(':') + member);
            continue;
        }
        if ((it.key() != QStringLiteral("data") && it.key() != QStringLiteral("connections")) || !it.value().isArray())
            continue;
        const QJsonArray elements = it.value().toArray();
        // One element that is not an object rules out the whole array.
        if (!std::all_of(elements.begin(), elements.end(), [](const QJsonValue& v) { return v.isObject(); }))
            continue;
        for (const QJsonValue& value : elements) {
            const QJsonObject element = value.toObject();
            QString name;
            // The id is preferred; the label stands in when there is no id string. An element with
            // neither gives nothing.
            if (element.value(QStringLiteral("id")).isString())
                name = element.value(QStringLiteral("id")).toString();
            else if (element.value(QStringLiteral("label")).isString())
                name = element.value(QStringLiteral("label")).toString();
            else
                continue;
            QStringList variables;
            const QJsonValue list = element.value(QStringLiteral("variables"));
            if (list.isArray()) {
                const QJsonArray array = list.toArray();
                // A list with anything but strings in it adds no variables at all, not just the
                // strings.
                if (std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); }))
                    for (const QJsonValue& v : array)
                        variables.append(v.toString());
            } else if (list.isObject()) {
                variables = list.toObject().keys();
            }
            for (const QString& variable : variables)
                ids.append(name + QLatin1Char(':') + variable);
        }
    }
    return ids;
}

// Returns whether the text differs from the stored one. An equal text leaves the change time alone
// and sends no signal, so a steady value costs listeners nothing on each poll.
bool CompanionManager::storeValue(const QString& id, const QString& text)
{
    bool changed = false;
    const auto existing = m_values.constFind(id);
    if (existing == m_values.constEnd() || *existing != text) {
        m_values.insert(id, text);
        m_lastChanged.insert(id, QDateTime::currentDateTimeUtc());
        changed = true;
        emit valuesChanged();
    }
    addToLibrary({id});
    return changed;
}

// Appending during the loop also removes duplicates within ids. Sorting, saving and the signal
// happen once per batch, and not at all when nothing is new, which matters because each stored
// value comes through here.
void CompanionManager::addToLibrary(const QStringList& ids)
{
    bool added = false;
    for (const QString& id : ids) {
        if (!m_knownIDs.contains(id)) {
            m_knownIDs.append(id);
            added = true;
        }
    }
    if (!added)
        return;
    std::sort(m_knownIDs.begin(), m_knownIDs.end());
    m_env.defaults->set(LinksSettingsKeys::companionKnownIDs, m_knownIDs);
    emit knownIDsChanged();
}

// Returns the IDs in text order, duplicates included: "$(a:b) $(c)" gives "a:b" and "c". A colon
// is not required here, and "$()" is no reference.
QStringList CompanionManager::extractReferences(const QString& text)
{
    static const QRegularExpression reference(QStringLiteral("\\$\\(([^)]+)\\)"));
    QStringList ids;
    for (auto it = reference.globalMatch(text); it.hasNext();)
        ids.append(it.next().captured(1));
    return ids;
}

// Puts values in place of references. With "09" stored for internal:time_h, "T
// $(internal:time_h)h" becomes "T 09h". An ID without a value gives empty text, and so does every
// reference while disconnected, so stale values are not shown.
QString CompanionManager::resolveReferences(const QString& text) const
{
    if (!text.contains(QStringLiteral("$(")))
        return text;
    static const QRegularExpression reference(QStringLiteral("\\$\\(([^)]+)\\)"));
    QString result;
    qsizetype at = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Copies the plain text between the last match and this one. In the example the match
        // covers 2 to 20, so "T " is copied first and the "h" at 20 after the loop. Inserted
        // values are not searched for references again.
        result += text.mid(at, match.capturedStart() - at);
        if (m_isConnected)
            result += m_values.value(match.captured(1));
        at = match.capturedEnd();
    }
    result += text.mid(at);
    return result;
}

// Makes the IDs wanted without touching the library; they enter it when their first value is
// stored.
void CompanionManager::trackReferences(const QString& text)
{
    for (const QString& id : extractReferences(text))
        m_wantedIDs.insert(id);
}

// Unlike trackReferences, this puts the IDs into the library at once, in one batch, so that many
// texts cause a single save and signal.
void CompanionManager::registerReferences(const QStringList& texts)
{
    QStringList all;
    for (const QString& text : texts)
        for (const QString& id : extractReferences(text)) {
            m_wantedIDs.insert(id);
            all.append(id);
        }
    addToLibrary(all);
}

void CompanionManager::addKnownID(const QString& text)
{
    QString id = text.trimmed();
    // Accepts an ID in its reference form too: "$(a:b)" has 6 characters, and 3 of them from index
    // 2 are "a:b".
    if (id.startsWith(QStringLiteral("$(")) && id.endsWith(QLatin1Char(')')))
        id = id.mid(2, id.size() - 3);
    if (id.isEmpty() || !id.contains(QLatin1Char(':')) || m_knownIDs.contains(id))
        return;
    m_wantedIDs.insert(id);
    addToLibrary({id});
}

// Both fields are set before the signal, so a listener reads a matching pair. An unchanged status
// sends nothing, which keeps steady polls quiet.
void CompanionManager::setStatus(bool connected, const QString& message)
{
    if (m_isConnected == connected && m_statusMessage == message)
        return;
    m_isConnected = connected;
    m_statusMessage = message;
    emit statusChanged();
}

}  // namespace corvallet
