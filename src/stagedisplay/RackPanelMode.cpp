/*
 * Reads the display server's mode list with one run of the tool and, if needed, asks for another
 * mode with a second run. `ensurePanelMode` starts the query; its callback hands the output to
 * `parseModes`, stops early when the panel already has the right size, and otherwise lets
 * `panelMode` choose what the second run requests. The second run is started from inside the first
 * one's callback, so the two never overlap. Each path through the callbacks ends in one call of
 * `done`.
 */
#include "stagedisplay/RackPanelMode.h"

#include "foundation/ChildProcess.h"
#include "log/AppLog.h"

#include <QRegularExpression>

namespace corvallet {

namespace {

QString rackModeSizeText()
{
    return QString::number(RackPanelMode::panelWidth) + QChar(0x00D7) + QString::number(RackPanelMode::panelHeight);
}

}  // namespace

// Returns a reference to a function-local static, so assigning to it changes the program for the
// whole process. Both runs read it when they start, and nothing locks it, so change it only while
// no other thread can be reading it.
QString& RackPanelMode::program()
{
    static QString name = QStringLiteral("xrandr");
    return name;
}

// The optional doubles as the parser's state: it has no value until the connector's own line is
// met, then holds a list that the indented lines below fill. An empty list therefore means the
// output is listed without modes, which differs from an output that is not listed.
std::optional<QList<RackPanelMode::Mode>> RackPanelMode::parseModes(const QByteArray& query, const QString& connector)
{
    const QStringList lines = QString::fromUtf8(query).split(QLatin1Char('\n'));
    static const QRegularExpression sizePattern(QStringLiteral("^(\\d+)x(\\d+)i?$"));
    std::optional<QList<Mode>> modes;
    for (const QString& line : lines) {
        const bool indented = line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'));
        // Unindented lines start a new output or screen section. Once the wanted section is open,
        // the next such line ends it, so modes of a following output are never mixed in.
        if (!indented) {
            if (modes)
                break;
            // The whole first word is compared, so "HDMI-1" does not pick up the section of
            // "HDMI-10".
            if (line.section(QLatin1Char(' '), 0, 0) == connector)
                modes = QList<Mode>{};
            continue;
        }
        if (!modes)
            continue;
        const QStringList fields = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        const auto size = sizePattern.match(fields.first());
        if (!size.hasMatch())
            continue;  // a property line of --verbose output
        // One line holds a size and several rates, and each rate becomes its own entry. For
        // "1280x400 60.00*+ 50.00" the result is 1280 by 400 at 60 marked current, then 1280 by
        // 400 at 50 not current.
        for (qsizetype i = 1; i < fields.size(); ++i) {
            QString rate = fields.at(i);
            const bool current = rate.contains(QLatin1Char('*'));
            rate.remove(QLatin1Char('*')).remove(QLatin1Char('+'));
            if (rate.isEmpty())
                continue;  // a lone "+" after a space marks the preferred mode
            bool ok = false;
            const double value = rate.toDouble(&ok);
            if (!ok)
                continue;
            modes->append({size.captured(1).toInt(), size.captured(2).toInt(), value, current});
        }
    }
    return modes;
}

std::optional<RackPanelMode::Mode> RackPanelMode::panelMode(const QList<Mode>& modes)
{
    std::optional<Mode> best;
    for (const Mode& mode : modes) {
        if (mode.width != panelWidth || mode.height != panelHeight)
            continue;
        if (!best || mode.refreshRate > best->refreshRate)
            best = mode;
    }
    return best;
}

void RackPanelMode::ensurePanelMode(const QString& connector, QObject* context, std::function<void(bool)> done)
{
    ChildProcessRequest query;
    query.program = program();
    query.arguments = {QStringLiteral("--query")};
    query.timeLimit = std::chrono::seconds(5);
    // The lambdas capture by value because they run after this function has returned.
    ChildProcess::runAsync(query, context, [connector, context, done](const ChildProcessResult& result) {
        const auto modes = result.succeeded() ? parseModes(result.standardOutput, connector) : std::nullopt;
        if (!modes) {
            applog::warn(QStringLiteral("display"), QStringLiteral("Could not read display modes for the front panel"),
                         true);
            done(false);
            return;
        }
        // The size alone decides here, whatever the rate: a panel running 1280 by 400 at 50 Hz
        // stays there even when 60 Hz is listed too.
        for (const Mode& mode : *modes) {
            if (mode.current && mode.width == panelWidth && mode.height == panelHeight) {
                done(true);
                return;
            }
        }
        const auto chosen = panelMode(*modes);
        if (!chosen) {
            applog::info(QStringLiteral("display"), QStringLiteral("Front panel does not offer ") + rackModeSizeText()
                                                        + QStringLiteral(", leaving its mode alone"));
            done(false);
            return;
        }
        // The rate is written with two decimals, the form the tool lists it in, so 59.94 is sent
        // as "59.94".
        ChildProcessRequest change;
        change.program = program();
        change.arguments = {QStringLiteral("--output"), connector, QStringLiteral("--mode"),
                            QStringLiteral("%1x%2").arg(panelWidth).arg(panelHeight), QStringLiteral("--rate"),
                            QString::number(chosen->refreshRate, 'f', 2)};
        change.timeLimit = std::chrono::seconds(10);
        // Copied out because `chosen` is local to this callback and is gone when the second one
        // runs.
        const double rate = chosen->refreshRate;
        ChildProcess::runAsync(change, context, [done, rate](const ChildProcessResult& switched) {
            if (switched.succeeded()) {
                applog::info(QStringLiteral("display"), QStringLiteral("Front panel switched to ") + rackModeSizeText()
                                                            + QStringLiteral(" @") + QString::number(int(rate))
                                                            + QStringLiteral("Hz"));
                done(true);
                return;
            }
            applog::info(QStringLiteral("display"),
                         QStringLiteral("Front panel kept its current mode; the display server declined ")
                             + rackModeSizeText() + QStringLiteral(" (") + QString::number(switched.exitCode)
                             + QStringLiteral(")"));
            done(false);
        });
    });
}

}  // namespace corvallet
