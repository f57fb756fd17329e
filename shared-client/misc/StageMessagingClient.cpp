/*
 * Sends stage messages, either to the cloud as a JSON body or to a stage display server on the
 * local network as an HTTP request with the message in its query. send() picks the way by the
 * endpoint; the local way goes through lanURL(), which words the action, and lanRequest(), which
 * adds the PIN and turns the status into success or an error. ping() tests the connection, with a
 * cloud message or a local read of the state. The coroutines read the client's members before
 * their first wait and not after it.
 */
#include "StageMessagingClient.h"

#include "shared-client/CloudService.h"
#include "shared-client/CrewHTTP.h"
#include "shared-client/NotesAPIError.h"
#include "shared-client/notes/CloudNotesClient.h"

#include <QUrlQuery>


namespace CorvalletKit {

namespace {

QString stageNumberText(double value)
{
    QString text = QString::number(value, 'g', 17);
    // Text with an exponent, infinity or NaN is left alone, since ".0" behind it would make no
    // number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf"))
        && !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace

const QList<StagePreset>& StagePreset::builtIn()
{
    // The stage display server's own built-in presets, in the order of its
    // messaging page: the same ids, labels, texts, colours and toggles.
    static const QList<StagePreset> presets{
        {QStringLiteral("call-60"), QStringLiteral("60 Minute Call"), QStringLiteral("60 MINUTE CALL"), QStringLiteral("#9bd7ff"), false},
        {QStringLiteral("the-half"), QStringLiteral("The Half"), QStringLiteral("THE HALF"), QStringLiteral("#4da3ff"), false},
        {QStringLiteral("call-30"), QStringLiteral("30 Minute Call"), QStringLiteral("30 MINUTE CALL"), QStringLiteral("#4da3ff"), false},
        {QStringLiteral("call-15"), QStringLiteral("15 Minute Call"), QStringLiteral("15 MINUTE CALL"), QStringLiteral("#4da3ff"), false},
        {QStringLiteral("call-5"), QStringLiteral("5 Minute Call"), QStringLiteral("5 MINUTE CALL"), QStringLiteral("#ff9f2d"), false},
        {QStringLiteral("beginners"), QStringLiteral("Beginners / Places"), QStringLiteral("BEGINNERS / PLACES"), QStringLiteral("#ff4545"), false},
        {QStringLiteral("house-open"), QStringLiteral("House is open"), QStringLiteral("HOUSE IS OPEN"), QStringLiteral("#37e86b"), true},
        {QStringLiteral("go"), QStringLiteral("Go / Curtain Up"), QStringLiteral("GO"), QStringLiteral("#ff2d2d"), false},
        {QStringLiteral("interval"), QStringLiteral("Interval"), QStringLiteral("INTERVAL"), QStringLiteral("#b06cff"), true},
        {QStringLiteral("to-interval-10"), QStringLiteral("10 Minutes To Interval"), QStringLiteral("10 MINUTES TO INTERVAL"), QStringLiteral("#ff9f2d"), false},
        {QStringLiteral("to-interval-5"), QStringLiteral("5 Minutes To Interval"), QStringLiteral("5 MINUTES TO INTERVAL"), QStringLiteral("#ff9f2d"), false},
        {QStringLiteral("interval-10"), QStringLiteral("Interval 10"), QStringLiteral("10 MINUTES TO END OF INTERVAL"), QStringLiteral("#ff9f2d"), false},
        {QStringLiteral("interval-5"), QStringLiteral("Interval 5"), QStringLiteral("5 MINUTES TO END OF INTERVAL"), QStringLiteral("#ff9f2d"), false},
        {QStringLiteral("part-2-beginners"), QStringLiteral("Act 2 / Part 2 Beginners"), QStringLiteral("PART 2 BEGINNERS / PLACES"), QStringLiteral("#ff4545"), false},
        {QStringLiteral("curtain-up-part-2"), QStringLiteral("Curtain Up Part 2"), QStringLiteral("CURTAIN UP - PART 2"), QStringLiteral("#ff4545"), false},
        {QStringLiteral("encore-ready"), QStringLiteral("Encore Ready"), QStringLiteral("ENCORE READY"), QStringLiteral("#f7d154"), false},
        {QStringLiteral("show-stop"), QStringLiteral("Show Stop"), QStringLiteral("SHOW STOP"), QStringLiteral("#ff4545"), true},
        {QStringLiteral("show-stop-cleared"), QStringLiteral("Show Stop Cleared"), QStringLiteral("SHOW STOP CLEARED"), QStringLiteral("#f2b84b"), false},
        {QStringLiteral("evacuation"), QStringLiteral("Evacuation"), QStringLiteral("EVACUATION IN PROGRESS"), QStringLiteral("#ff4545"), false},
        {QStringLiteral("hold"), QStringLiteral("Hold"), QStringLiteral("HOLD - DO NOT PROCEED"), QStringLiteral("#ff4545"), false},
        {QStringLiteral("resume"), QStringLiteral("Resume"), QStringLiteral("RESUME - STANDBY"), QStringLiteral("#37e86b"), false},
        {QStringLiteral("all-clear"), QStringLiteral("All Clear"), QStringLiteral("ALL CLEAR"), QStringLiteral("#37e86b"), false},
        {QStringLiteral("show-end-10"), QStringLiteral("10 Minutes To End Of Show"), QStringLiteral("10 MINUTES TO END OF SHOW"), QStringLiteral("#ff9f2d"), false},
        {QStringLiteral("doors-open"), QStringLiteral("Doors Open"), QStringLiteral("DOORS ARE NOW OPEN"), QStringLiteral("#37e86b"), false},
        {QStringLiteral("support-act"), QStringLiteral("Support Act"), QStringLiteral("SUPPORT ACT STARTING"), QStringLiteral("#4da3ff"), false},
        {QStringLiteral("main-act"), QStringLiteral("Main Act"), QStringLiteral("MAIN ACT"), QStringLiteral("#ff4545"), false},
        {QStringLiteral("sound-check"), QStringLiteral("Sound Check"), QStringLiteral("SOUND CHECK IN PROGRESS"), QStringLiteral("#b06cff"), false},
        {QStringLiteral("band-on-stage"), QStringLiteral("Band On Stage"), QStringLiteral("BAND ON STAGE"), QStringLiteral("#ff9f2d"), false},
    };
    return presets;
}

StageMessagingClient::StageMessagingClient(ServerEndpoint endpoint, QString messagingPIN, qint64 stagePort)
    : m_endpoint(std::move(endpoint)), m_pin(std::move(messagingPIN)), m_stagePort(stagePort)
{
}

// The address that carries `action` to the local server, or none for a cloud endpoint, a ping, a
// port outside 0 to 65535 or an unusable host. The PIN is not part of it.
std::optional<QUrl> StageMessagingClient::lanURL(const StageMessageAction& action) const
{
    const auto* lan = m_endpoint.asLan();
    if (!lan || std::holds_alternative<StageMessageAction::Ping>(action.value))
        return std::nullopt;
    QUrlQuery query;
    auto add = [&](const QString& key, const QString& value) {
        // Encoded before it is added, because QUrlQuery leaves a "+" as it is and a "&" or "%" in
        // a text could be misread: "A&B 50%" goes in as "A%26B%2050%25".
        query.addQueryItem(key, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    };
    if (const auto* preset = std::get_if<StageMessageAction::Preset>(&action.value)) {
        // The local server is told to toggle a preset, while send() gives the cloud the action
        // "preset" for the same case.
        add(QStringLiteral("action"), QStringLiteral("toggle"));
        add(QStringLiteral("preset"), preset->id);
    } else if (const auto* custom = std::get_if<StageMessageAction::Custom>(&action.value)) {
        add(QStringLiteral("action"), QStringLiteral("custom"));
        add(QStringLiteral("text"), custom->text);
        if (custom->colorHex)
            add(QStringLiteral("color"), *custom->colorHex);
        if (custom->duration)
            add(QStringLiteral("duration"), stageNumberText(*custom->duration));
    } else if (const auto* mask = std::get_if<StageMessageAction::Mask>(&action.value)) {
        add(QStringLiteral("action"), mask->on ? QStringLiteral("mask-on") : QStringLiteral("mask-off"));
    } else {
        // Clear comes here, as Ping was turned away at the top. A further kind of action would
        // also be sent as a clear unless given a branch of its own.
        add(QStringLiteral("action"), QStringLiteral("clear"));
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(lan->host);
    // Checked as a qint64, before the narrowing to int below: 4294967376 would otherwise wrap to
    // port 80.
    if (m_stagePort < 0 || m_stagePort > 65535)
        return std::nullopt;
    url.setPort(int(m_stagePort));
    url.setPath(QStringLiteral("/api/message"));
    url.setQuery(query);
    // An empty host can still make a valid QUrl, so it is looked for on its own.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Sends a ready address, as POST for messages and GET for ping(), and gives success for status 200
// alone: another 2xx such as 204 ends as an HTTP error.
QCoro::Task<corvallet::Expected<void>> StageMessagingClient::lanRequest(QUrl url, bool post) const
{
    // The PIN goes in a header, never in an address that a log could keep,
    // and only once: the session the stage display gives for it carries the
    // requests after it, so a crew device never meets the guess budget.
    CrewHTTP::Headers headers;
    if (!m_pin.isEmpty())
        headers.append({QByteArrayLiteral("X-PIN"), m_pin.toUtf8()});
    // The parameters are in the query: the request has no body.
    if (post)
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    // A POST carries an empty body, a GET none at all, hence the optional.
    const CloudResult result =
        co_await CrewHTTP::send(std::move(url), std::move(headers), post ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET"),
                                post ? std::optional<QByteArray>(QByteArray()) : std::nullopt);
    // No answer means no status code to judge, so this must come before answer() is read; the
    // transport's own error code is kept.
    if (!result.hasAnswer())
        co_return corvallet::makeError(QStringLiteral("network"), result.error().code,
                                       QStringLiteral("The stage display server did not answer."));
    const int code = result.answer().statusCode;
    if (code == 200)
        co_return corvallet::Expected<void>();
    // 401 has an error of its own, so callers can tell a refused authorisation from other
    // failures.
    if (code == 401)
        co_return NotesAPIError::unauthorized().toError();
    co_return NotesAPIError::http(code).toError();
}

// Sends one action by the endpoint's way. A message whose address cannot be built fails with HTTP
// code 0, which no server gives, and nothing goes out.
QCoro::Task<corvallet::Expected<void>> StageMessagingClient::send(StageMessageAction action) const
{
    if (const auto* cloud = m_endpoint.asCloud()) {
        const QUrl url = CloudService::urlForPath(m_cloudBase ? *m_cloudBase : CloudService::baseURL(),
                                                  QStringLiteral("/api/livenotes/") + cloud->code + QStringLiteral("/message"));
        if (!url.isValid())
            co_return NotesAPIError::http(0).toError();
        CrewHTTP::Body body;
        // In the cloud the PIN travels in the body, not in a header as on the local network.
        if (!m_pin.isEmpty())
            body.append({QStringLiteral("pin"), QJsonValue(m_pin)});
        if (const auto* preset = std::get_if<StageMessageAction::Preset>(&action.value)) {
            body.append({QStringLiteral("action"), QJsonValue(QStringLiteral("preset"))});
            body.append({QStringLiteral("preset"), QJsonValue(preset->id)});
        } else if (const auto* custom = std::get_if<StageMessageAction::Custom>(&action.value)) {
            body.append({QStringLiteral("action"), QJsonValue(QStringLiteral("custom"))});
            body.append({QStringLiteral("text"), QJsonValue(custom->text)});
            if (custom->colorHex)
                body.append({QStringLiteral("color"), QJsonValue(*custom->colorHex)});
            if (custom->duration)
                body.append({QStringLiteral("duration"), QJsonValue(*custom->duration)});
        } else if (const auto* mask = std::get_if<StageMessageAction::Mask>(&action.value)) {
            body.append({QStringLiteral("action"), QJsonValue(mask->on ? QStringLiteral("mask-on") : QStringLiteral("mask-off"))});
        } else if (std::holds_alternative<StageMessageAction::Clear>(action.value)) {
            body.append({QStringLiteral("action"), QJsonValue(QStringLiteral("clear"))});
        } else {
            // Ping is the last case left, and in the cloud it is a message like the others.
            body.append({QStringLiteral("action"), QJsonValue(QStringLiteral("ping"))});
        }
        co_return co_await CrewHTTP::postJSON(url, std::move(body), CloudNotesClient::headers());
    }
    // On the local network a ping sent as a message succeeds without any request; it says nothing
    // of whether the server is there. ping() is what asks it.
    if (std::holds_alternative<StageMessageAction::Ping>(action.value))
        co_return corvallet::Expected<void>();
    const std::optional<QUrl> url = lanURL(action);
    if (!url)
        co_return NotesAPIError::http(0).toError();
    co_return co_await lanRequest(*url, true);
}

// Goes through send() for the cloud but not for a local endpoint, where send() would report
// success without asking. There it makes a GET of /api/state, with the same PIN header and the
// same reading of the status as a message.
QCoro::Task<corvallet::Expected<void>> StageMessagingClient::ping() const
{
    if (m_endpoint.isCloud()) {
        StageMessageAction action{StageMessageAction::Ping{}};
        co_return co_await send(std::move(action));
    }
    const auto* lan = m_endpoint.asLan();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(lan->host);
    // The same limits as in lanURL(), which cannot be used here because it gives no address for a
    // ping.
    if (m_stagePort < 0 || m_stagePort > 65535)
        co_return NotesAPIError::http(0).toError();
    url.setPort(int(m_stagePort));
    url.setPath(QStringLiteral("/api/state"));
    if (!url.isValid() || url.host().isEmpty())
        co_return NotesAPIError::http(0).toError();
    co_return co_await lanRequest(url, false);
}

}  // namespace CorvalletKit
