/*
 * Keeps the names of open dialogs in one list and reports each opening and closing to a
 * replaceable sink. An alert is named from its text, recorded as open, handed to the runner, and
 * recorded as closed once the runner returns. One mutex guards the list, the runner and the sink;
 * callbacks are copied out and called after it is released.
 */
#include "foundation/DialogTracker.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include <QDebug>

namespace corvallet {

DialogTracker& DialogTracker::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static DialogTracker* instance = new DialogTracker();
    return *instance;
}

void DialogTracker::setAlertRunner(AlertRunner runner)
{
    std::lock_guard lock(m_mutex);
    m_runner = std::move(runner);
}

void DialogTracker::setLogSink(LogSink sink)
{
    std::lock_guard lock(m_mutex);
    m_logSink = std::move(sink);
}

void DialogTracker::log(const QString& message) const
{
    LogSink sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_logSink;
    }
    // Never called under the lock: the sink may take a while.
    if (sink)
        sink(message);
    else
        qInfo().noquote() << "dialog:" << message;
}

void DialogTracker::opened(const QString& name)
{
    {
        std::lock_guard lock(m_mutex);
        m_open.append(name);
    }
    log(QStringLiteral("opened: ") + name);
}

void DialogTracker::closed(const QString& name, const std::optional<QString>& detail)
{
    {
        std::lock_guard lock(m_mutex);
        // Takes out a single entry: two open dialogs of the same name need two closings. A name
        // that is not in the list changes nothing but is still logged.
        m_open.removeOne(name);
    }
    QString message = QStringLiteral("closed: ") + name;
    if (detail)
        message += QStringLiteral(" (") + *detail + QLatin1Char(')');
    log(message);
}

void DialogTracker::track(const QString& name, bool presented)
{
    if (presented)
        opened(name);
    else
        closed(name);
}

QStringList DialogTracker::openDialogs() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

QString DialogTracker::openSummary() const
{
    const QStringList open = openDialogs();
    if (open.isEmpty())
        return {};
    return QStringLiteral(" [dialogs open: ") + open.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString DialogTracker::alertDialogName(const QString& messageText)
{
    // Every line break is one space, and the cut at 60 UTF-16 units falls on
    // the last whole character before it (never inside a pair or a cluster).
    QString text = messageText;
    // Replaced before the single characters, or a CR LF pair would become two spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    constexpr qsizetype kLimit = 60;
    if (text.size() > kLimit) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(kLimit);
        // With a surrogate pair at units 59 and 60, 60 is no boundary, so the cut falls back to
        // 59.
        const qsizetype cut = graphemes.isAtBoundary() ? kLimit : graphemes.toPreviousBoundary();
        text = text.left(std::max<qsizetype>(cut, 0)) + QChar(0x2026);
    }
    return QStringLiteral("alert: ") + text;
}

int DialogTracker::runModalAlert(const ModalAlert& alert)
{
    const QString name = alertDialogName(alert.messageText);
    opened(name);
    AlertRunner runner;
    {
        std::lock_guard lock(m_mutex);
        runner = m_runner;
    }
    // The mutex is free here, so dialogs can open and close while the alert is up.
    const int response = runner ? runner(alert) : abortResponse;
    // Response 1001 gives index 1, the second button's title; abortResponse gives -2001, which
    // matches no button, so the closing is logged without one.
    const int index = response - firstButtonResponse;
    if (index >= 0 && index < alert.buttons.size())
        closed(name, alert.buttons[index]);
    else
        closed(name);
    return response;
}

}  // namespace corvallet
