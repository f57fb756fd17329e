/*
 * Turns the links' plain state into the list of pips to show, holding no state of its own. build
 * walks the keys of order() and takes each pip from a function here or from the source registered
 * under that key; a link that is off yields none and leaves no gap. The flags set here later
 * decide the colour, by the precedence in valueColor.
 */
#include "ui/mainwindow/ConnectivityPips.h"

#include "ui/kit/Palette.h"

#include <cmath>

namespace corvallet {

// A source whose key is missing here is never asked. ConnectivityStrip compares ids place by place
// to reuse its cells, so the order must not vary between calls.
QStringList ConnectivityPips::order()
{
    return {QStringLiteral("OSCIN"), QStringLiteral("OSCCTRL"), QStringLiteral("QLAB"),  QStringLiteral("MILY"),
            QStringLiteral("PIX"),   QStringLiteral("D3"),      QStringLiteral("AUDIO"), QStringLiteral("TMIX"),
            QStringLiteral("LIVE"),  QStringLiteral("NOTES"),   QStringLiteral("CLOUD"), QStringLiteral("RTMP"),
            QStringLiteral("SRT"),   QStringLiteral("PSN"),     QStringLiteral("COMP")};
}

QList<ConnectivityPip> ConnectivityPips::build(const Inputs& inputs)
{
    QList<ConnectivityPip> pips;
    for (const QString& key : order()) {
        // Stays empty when no branch fills it. The OSC keys never look at the sources, while RTMP
        // does so when inputs.rtmp is not set. A missing or null source is skipped, and one under
        // "QLAB" that answers with the id "PIX" is dropped.
        std::optional<ConnectivityPip> pip;
        if (key == QLatin1String("OSCIN"))
            pip = oscInput(inputs.osc);
        else if (key == QLatin1String("OSCCTRL"))
            pip = oscControl(inputs.osc);
        else if (key == QLatin1String("RTMP") && inputs.rtmp)
            pip = rtmp(*inputs.rtmp);
        else if (const auto source = inputs.sources.find(key); source != inputs.sources.end() && source->second)
            pip = source->second();
        // A source answers under its own key only, so a list never holds one twice.
        if (pip && pip->id == key)
            pips.append(*pip);
    }
    return pips;
}

// Always gives a pip, so a cue input that is down stays visible, still with its port number.
ConnectivityPip ConnectivityPips::oscInput(const OSCLink& osc)
{
    ConnectivityPip pip;
    pip.id = QStringLiteral("OSCIN");
    pip.title = QStringLiteral("OSC IN");
    pip.value = QString::number(osc.cueInputPort);
    pip.online = osc.cueInputListening;
    pip.activityAt = osc.lastCueMessageTime;
    pip.help = QStringLiteral("OSC cue input") + (osc.cueInputListening ? QStringLiteral(" (active)")
                                                                        : QStringLiteral(" (inactive)"));
    // The cue input down is what a show must not miss.
    pip.critical = true;
    return pip;
}

// Unlike the cue input, a remote control that is not listening has no pip at all.
std::optional<ConnectivityPip> ConnectivityPips::oscControl(const OSCLink& osc)
{
    if (!osc.remoteControlListening)
        return std::nullopt;
    ConnectivityPip pip;
    pip.id = QStringLiteral("OSCCTRL");
    pip.title = QStringLiteral("OSC CTRL");
    pip.value = QString::number(osc.remoteControlPort);
    pip.online = true;
    pip.activityAt = osc.lastControlMessageTime;
    pip.help = QStringLiteral("OSC remote control (active)");
    return pip;
}

std::optional<ConnectivityPip> ConnectivityPips::rtmp(const StreamLink& stream)
{
    if (!stream.streaming && !stream.error)
        return std::nullopt;
    ConnectivityPip pip;
    pip.id = QStringLiteral("RTMP");
    pip.title = QStringLiteral("RTMP");
    // An error wins over streaming: the pip is then neither online nor pulsing. An error set to an
    // empty text counts too, and leaves the tooltip text empty.
    if (stream.error) {
        pip.value = QStringLiteral("error");
        pip.warning = true;
        pip.help = *stream.error;
        return pip;
    }
    // A known rate of 0 reads "0.0M"; "live" appears only when no rate is given.
    pip.value = stream.bitrate ? megabitsText(*stream.bitrate) : QStringLiteral("live");
    pip.online = true;
    // A fixed 1, since StreamLink carries no viewer count.
    pip.pulseViewers = 1;
    pip.help = QStringLiteral("RTMP streaming live");
    return pip;
}

// Rounds to one decimal, so 2,340,000 gives "2.3M". Infinity and not-a-number count as 0.
QString ConnectivityPips::megabitsText(double bitsPerSecond)
{
    const double megabits = std::isfinite(bitsPerSecond) ? bitsPerSecond / 1'000'000.0 : 0.0;
    return QString::number(megabits, 'f', 1) + QLatin1Char('M');
}

// The first flag that matches wins, so order matters: the cue input is always critical, yet reads
// green while it listens and red only once it is down.
QColor ConnectivityPips::valueColor(const ConnectivityPip& pip)
{
    if (pip.warning)
        return Palette::orange();
    if (pip.caution)
        return Palette::yellow();
    if (pip.online)
        return Palette::green();
    if (pip.critical)
        return Palette::red();
    return Palette::secondary45();
}

}  // namespace corvallet
