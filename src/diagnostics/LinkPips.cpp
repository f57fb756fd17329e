/*
 * Builds the connectivity pip of each external link, local server and cloud connection from a
 * small state struct. Each builder starts from a common blank pip, then fills in the value, flags,
 * activity time and help text. Most return a pip unconditionally, so the caller decides whether
 * the link is enabled; the SRT and tracking builders return none themselves when there is nothing
 * to show. The two web servers share one helper for all but their help text. Nothing is stored
 * here.
 */
#include "diagnostics/LinkPips.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace corvallet {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");
const QString kWaiting = QStringLiteral("\u2026");

// The id must equal the key the pip is registered under, or ConnectivityPips::build drops it.
// Flags keep their defaults, so a pip left neither online nor in warning is drawn grey, as
// critical stays false.
ConnectivityPip pip(const char* id, const char* title)
{
    ConnectivityPip pip;
    pip.id = QString::fromLatin1(id);
    pip.title = QString::fromLatin1(title);
    return pip;
}

QString portText(int port)
{
    return QString::number(port);
}

// Forms the plural by adding an "s", so it suits only regular nouns: 1 gives "1 viewer", while 0
// and 3 give "0 viewers" and "3 viewers".
QString countText(int count, const QString& unit)
{
    return QString::number(count) + QLatin1Char(' ') + unit + (count == 1 ? QString() : QStringLiteral("s"));
}

// The stage display's and live notes' common rows: the port while
// listening, viewers pulsing the dot.
ConnectivityPip serverPip(const char* id, const char* title, const LinkPips::Server& server)
{
    ConnectivityPip result = pip(id, title);
    const LinkPips::Listener& listener = server.listener;
    result.value = listener.listening ? portText(listener.port) : kWaiting;
    result.online = listener.listening;
    result.warning = !listener.listening;
    result.activityAt = listener.activityAt;
    // A negative count is clamped to 0. The help text stays empty here; each caller has to fill
    // it.
    result.pulseViewers = std::max(0, server.connectedClients);
    return result;
}

}  // namespace

QString LinkPips::liveNotesLink(const QString& webHost, const QString& code)
{
    // The code is percent-encoded so that spaces or slashes in it cannot change the path: "A B/1"
    // becomes "A%20B%2F1". The host is inserted as given and must already be valid. The encoded
    // bytes are plain ASCII, so the Latin-1 conversion loses nothing.
    return QStringLiteral("https://") + webHost + QStringLiteral("/livenotes/")
           + QString::fromLatin1(QUrl::toPercentEncoding(code));
}

ConnectivityPip LinkPips::qlab(const QLab& link)
{
    ConnectivityPip result = pip("QLAB", "QLab");
    // A connected link without a workspace name still needs a visible value, hence the generic
    // word. The help below reuses whatever was chosen here.
    if (link.connected)
        result.value = link.workspaceName.isEmpty() ? QStringLiteral("Connected") : link.workspaceName;
    else
        result.value = QStringLiteral("Offline");
    result.online = link.connected;
    result.warning = !link.connected;
    result.activityAt = link.activityAt;
    if (link.connected) {
        result.help = QStringLiteral("QLab") + kDot + result.value;
        if (!link.accessSummary.isEmpty())
            result.help += kDot + link.accessSummary;
    } else {
        result.help = QStringLiteral("QLab enabled but not connected");
    }
    return result;
}

ConnectivityPip LinkPips::millumin(const Listener& link)
{
    ConnectivityPip result = pip("MILY", "Millumin");
    result.value = link.listening ? portText(link.port) : kWaiting;
    result.online = link.listening;
    result.warning = !link.listening;
    result.activityAt = link.activityAt;
    // Off the air, the tooltip is the listener's own status message, which leaves it empty if that
    // message is empty.
    result.help = link.listening ? QStringLiteral("Millumin listening on ") + portText(link.port) : link.statusMessage;
    return result;
}

ConnectivityPip LinkPips::pixera(const Pixera& link)
{
    ConnectivityPip result = pip("PIX", "Pixera");
    // Pixera can be reached by two routes, and either one makes the pip online. A connected API
    // counts only while polling is enabled, so a leftover connected flag cannot light the dot.
    const bool api = link.pollEnabled && link.apiConnected;
    result.online = link.osc.listening || api;
    result.warning = !result.online;
    // The value prefers the OSC port, but the help below looks at polling first. With polling on,
    // the API down and OSC listening on 7000, the dot is online and the value is "7000", while the
    // help says that the API is not connected.
    if (link.osc.listening)
        result.value = portText(link.osc.port);
    else if (api)
        result.value = link.timelinePlaying ? QStringLiteral("live") : QStringLiteral("idle");
    else
        result.value = kWaiting;
    result.activityAt = link.osc.activityAt;
    if (link.pollEnabled)
        result.help = link.apiConnected ? QStringLiteral("Pixera Native API connected")
                                        : QStringLiteral("Pixera API enabled but not connected");
    else
        result.help = link.osc.listening ? QStringLiteral("Pixera listening on ") + portText(link.osc.port)
                                         : link.osc.statusMessage;
    return result;
}

ConnectivityPip LinkPips::disguise(const Disguise& link)
{
    ConnectivityPip result = pip("D3", "disguise");
    // A heartbeat link shows the current section in place of the port; the port appears only when
    // no heartbeat is present.
    if (link.connected)
        result.value = link.currentSection.isEmpty() ? QStringLiteral("live") : link.currentSection;
    else
        result.value = link.osc.listening ? portText(link.osc.port) : kWaiting;
    // Online follows the heartbeat and the warning follows the listener, so the two are
    // independent. Listening without a heartbeat sets neither and gives a grey dot.
    result.online = link.connected;
    // A listener that hears no heartbeat is not a warning.
    result.warning = !link.osc.listening;
    // The last heartbeat is preferred as the activity time, with the listener's own activity used
    // when there has been none.
    result.activityAt = link.lastBeat ? link.lastBeat : link.osc.activityAt;
    if (link.connected)
        result.help = QStringLiteral("disguise link live (heartbeat)");
    else if (link.osc.listening)
        result.help = QStringLiteral("disguise listening on ") + portText(link.osc.port) + kDot
                      + QStringLiteral("no heartbeat");
    else
        result.help = link.osc.statusMessage;
    return result;
}

ConnectivityPip LinkPips::audioConsole(const AudioConsole& link)
{
    ConnectivityPip result = pip("AUDIO", "AUDIO");
    // The console's name is shown as it stands, with no fallback word if it is empty.
    result.value = link.connected ? link.consoleName : kWaiting;
    result.online = link.connected;
    result.warning = !link.connected;
    result.activityAt = link.activityAt;
    result.help = link.connected ? QStringLiteral("Audio console connected")
                                 : QStringLiteral("Audio console enabled but not connected");
    return result;
}

ConnectivityPip LinkPips::theatreMix(const TheatreMix& link)
{
    ConnectivityPip result = pip("TMIX", "TMIX");
    // "Online" or the waiting mark is all the value tells; the activity time comes from the last
    // event and is passed on even while the link is offline.
    result.value = link.online ? QStringLiteral("Online") : kWaiting;
    result.online = link.online;
    result.warning = !link.online;
    result.activityAt = link.lastEventAt;
    result.help = link.online ? QStringLiteral("TheatreMix online") : QStringLiteral("TheatreMix enabled but offline");
    return result;
}

ConnectivityPip LinkPips::stageDisplay(const Server& server)
{
    ConnectivityPip result = serverPip("LIVE", "Live", server);
    const Listener& listener = server.listener;
    // Viewers are mentioned only while the server listens, so a count left from before a stop does
    // not reach the tooltip. With 2 clients it reads "2 viewers watching"; with none it gives the
    // port instead.
    if (listener.listening && server.connectedClients >= 1)
        result.help = QStringLiteral("Stage Display") + kDot + countText(server.connectedClients, QStringLiteral("viewer"))
                      + QStringLiteral(" watching");
    else if (listener.listening)
        result.help = QStringLiteral("Stage Display active on port ") + portText(listener.port);
    else
        result.help = listener.statusMessage.isEmpty() ? QStringLiteral("Stage Display starting\u2026")
                                                       : listener.statusMessage;
    return result;
}

ConnectivityPip LinkPips::liveNotes(const Server& server)
{
    ConnectivityPip result = serverPip("NOTES", "Notes", server);
    const Listener& listener = server.listener;
    if (listener.listening && server.connectedClients >= 1) {
        result.help = QStringLiteral("Live Notes") + kDot + countText(server.connectedClients, QStringLiteral("viewer"))
                      + QStringLiteral(" connected");
        // Names go on a second line, and only in the branch with at least one client, so a stale
        // name list is not shown for an empty room.
        if (!server.viewerNames.isEmpty())
            result.help += QLatin1Char('\n') + server.viewerNames.join(QStringLiteral(", "));
    } else if (listener.listening) {
        result.help = QStringLiteral("Live Notes active on port ") + portText(listener.port);
    } else {
        result.help = listener.statusMessage.isEmpty() ? QStringLiteral("Live Notes starting\u2026")
                                                       : listener.statusMessage;
    }
    return result;
}

ConnectivityPip LinkPips::cloud(const Cloud& cloud)
{
    ConnectivityPip result = pip("CLOUD", "Cloud");
    // A present but empty code is treated as no code; otherwise the pip would show a blank value
    // and offer a link without a session.
    const bool hasCode = cloud.sessionCode && !cloud.sessionCode->isEmpty();
    if (cloud.online)
        result.value = hasCode ? *cloud.sessionCode : QStringLiteral("online");
    else
        result.value = kWaiting;
    result.online = cloud.online;
    result.warning = !cloud.online;
    result.activityAt = cloud.activityAt;
    // The help and link depend on the code, not on the connection, so the link can still be copied
    // while the cloud is offline. In that state the value shows the waiting mark and the pip
    // warns.
    if (hasCode) {
        result.help = QStringLiteral("Click to copy the Live Notes link, ") + cloud.webHost
                      + QStringLiteral("/livenotes/") + *cloud.sessionCode;
        if (!cloud.presenceNames.isEmpty())
            result.help += QLatin1Char('\n') + cloud.presenceNames.join(QStringLiteral(", "));
        if (!cloud.recentlyLeft.isEmpty()) {
            QStringList lines;
            const QLocale locale;
            // Each person who left gets a line of their own, with the time in the locale's short
            // format and no date.
            for (const Cloud::Left& left : cloud.recentlyLeft)
                lines.append(left.name + kDot + QStringLiteral("until ")
                             + locale.toString(left.until.time(), QLocale::ShortFormat));
            result.help += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
        }
        // The tooltip above shows the raw code for reading, while the copied link carries the
        // encoded one. Without a code this field stays unset.
        result.copyURL = liveNotesLink(cloud.webHost, *cloud.sessionCode);
    } else {
        result.help = cloud.statusMessage.isEmpty()
                          ? QStringLiteral("Cloud Live Notes, connecting to ") + cloud.webHost + kWaiting
                          : cloud.statusMessage;
    }
    return result;
}

std::optional<ConnectivityPip> LinkPips::srt(const SRT& stream)
{
    // An idle stream is hidden unless it has an error to report.
    if (stream.state == SRT::State::idle && !stream.error)
        return std::nullopt;
    ConnectivityPip result = pip("SRT", "SRT");
    // The error is tested first, so it also covers a stream whose state still says streaming. Such
    // a pip stays offline and shows no bit rate.
    if (stream.error) {
        result.value = QStringLiteral("error");
        result.warning = true;
        result.help = *stream.error;
    } else if (stream.state == SRT::State::streaming) {
        // Shares the RTMP pip's formatter, so both streams write their rates alike: 6,000,000 bits
        // per second reads "6.0M".
        result.value = ConnectivityPips::megabitsText(stream.bitrate);
        result.online = true;
        result.help = QStringLiteral("Console connected, streaming");
        result.pulseViewers = 1;
    } else {
        // The remaining case is neither idle nor streaming: the port is shown so that a console
        // can be pointed at it, and the warning stays on until streaming begins.
        result.value = portText(stream.boundPort);
        result.warning = true;
        result.help = QStringLiteral("Listening on port ") + portText(stream.boundPort)
                      + QStringLiteral(", waiting for a console");
    }
    return result;
}

std::optional<ConnectivityPip> LinkPips::tracking(const Tracking& tracking)
{
    // One pip covers both tracking protocols and disappears only when both are disabled.
    if (!tracking.psnEnabled && !tracking.rttrpEnabled)
        return std::nullopt;
    // A listening flag counts only together with its own enabled flag, so a disabled protocol
    // cannot make the pip online.
    const bool listening =
        (tracking.psnEnabled && tracking.psnListening) || (tracking.rttrpEnabled && tracking.rttrpListening);
    const int port = tracking.psnEnabled ? tracking.psnPort : tracking.rttrpPort;
    ConnectivityPip result = pip("PSN", "PSN");
    result.value = listening ? portText(port) : kWaiting;
    result.online = listening;
    // An open port is not enough to clear the warning: the pip can be online and in warning at
    // once until the first position data has arrived.
    result.warning = listening ? !tracking.hasReceived : true;
    result.activityAt = tracking.activityAt;
    if (!listening)
        result.help = QStringLiteral("Position tracking is on but not listening");
    else if (tracking.hasReceived)
        result.help = QStringLiteral("Receiving position data on port ") + portText(port);
    else
        result.help = QStringLiteral("Listening on port ") + portText(port) + QStringLiteral(", no position data yet");
    return result;
}

ConnectivityPip LinkPips::companion(const Companion& link)
{
    ConnectivityPip result = pip("COMP", "COMP");
    // While connected the value is the port, and the number of known variables goes into the
    // tooltip: 1 gives "1 variable", 12 gives "12 variables".
    result.value = link.connected ? portText(link.port) : QStringLiteral("Offline");
    result.online = link.connected;
    result.warning = !link.connected;
    result.activityAt = link.activityAt;
    if (link.connected)
        result.help = QStringLiteral("Companion connected") + kDot + countText(link.knownVariables, QStringLiteral("variable"))
                      + kDot + QStringLiteral("the dot flashes when a variable changes");
    else
        result.help = link.statusMessage.isEmpty() ? QStringLiteral("Companion not connected") : link.statusMessage;
    return result;
}

}  // namespace corvallet
