/*
 * Raises a flag through the hooks, at once or after a delay, and schedules a second step that
 * lowers it if it is still up. Each record request takes a new generation number, which the
 * delayed raise compares with the current one. Withdrawing advances that number too. Stop requests
 * carry no such check.
 */
#include "appstate/RequestRaiser.h"

#include "log/AppLog.h"
#include "log/AppNotifications.h"

#include <utility>

namespace corvallet {

namespace {

constexpr double raiseDelaySeconds = 0.9;
// Counted from the request, not from the raise: a flag raised after 0.9 s has about 3.1 s left to
// be taken up.
constexpr double requestDropSeconds = 4.0;

}  // namespace

RequestRaiser::RequestRaiser(Hooks hooks) : m_hooks(std::move(hooks)) {}

void RequestRaiser::raise(RaisedRequest which, const QString& callSite)
{
    const bool isRecord = which == RaisedRequest::record;
    if (isRecord) {
        ++m_recordGeneration;
        m_recordPending = true;
    }
    const QString label = isRecord ? QStringLiteral("Record") : QStringLiteral("Stop");
    const int generation = m_recordGeneration;

    // An empty presence hook counts as absent; the other three hooks are called unchecked and must
    // be set.
    const bool views = m_hooks.viewsPresent && m_hooks.viewsPresent();
    if (views || (m_hooks.takersPresent && m_hooks.takersPresent())) {
        m_hooks.setRaised(which, true);
        if (isRecord)
            m_recordPending = false;
        if (!views) {
            applog::info(QStringLiteral("windows"),
                         QStringLiteral("%1 requested while the main window is closed: raised at once, the window "
                                        "shown after (%2)")
                             .arg(label, callSite));
            AppNotifications::shared().postEnsureMainWindow();
        }
    } else {
        applog::warn(QStringLiteral("windows"),
                     QStringLiteral("%1 requested while the main window is closed (no views to take it up): "
                                    "reopening it first (%2)")
                         .arg(label, callSite),
                     true);
        AppNotifications::shared().postEnsureMainWindow();
        m_hooks.schedule(raiseDelaySeconds, [this, which, isRecord, generation] {
            if (isRecord) {
                // If request 1 is waiting when request 2 arrives, the counter reads 2 and the
                // first raise does nothing.
                if (m_recordGeneration != generation || !m_recordPending)
                    return;
                m_recordPending = false;
            }
            m_hooks.setRaised(which, true);
        });
    }

    m_hooks.schedule(requestDropSeconds, [this, which, isRecord, label] {
        // A flag already lowered was taken up, so there is nothing to drop or log.
        if (!m_hooks.isRaised(which))
            return;
        m_hooks.setRaised(which, false);
        if (isRecord)
            m_recordPending = false;
        applog::warn(QStringLiteral("windows"),
                     QStringLiteral("%1 request was not taken up within 4 s and was dropped, so it cannot fire later")
                         .arg(label),
                     true);
    });
}

void RequestRaiser::withdrawRecord()
{
    // The new number keeps an earlier delayed raise from firing even if a later record request
    // sets the pending mark again.
    ++m_recordGeneration;
    m_recordPending = false;
    m_hooks.setRaised(RaisedRequest::record, false);
}

}  // namespace corvallet
