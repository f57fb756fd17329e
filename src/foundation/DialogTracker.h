#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace corvallet {

// The process-wide record of the dialogs open right now (modal alerts,
// confirmations, alerts that views present). Openings and closings are
// logged at INFO in category "dialog"; the hang watchdog appends
// openSummary() to its stall messages so a stall names the dialog behind it.
//
// This is the core: the kit installs the alert runner that actually shows a
// modal alert, and the application log installs the log sink.
class DialogTracker {
public:
    // The platform's modal responses: first, second and third button.
    static constexpr int firstButtonResponse = 1000;
    static constexpr int secondButtonResponse = 1001;
    static constexpr int thirdButtonResponse = 1002;
    // An alert ended by anything but a button (or shown by no runner).
    static constexpr int abortResponse = -1001;

    struct ModalAlert {
        enum class Style { warning, informational, critical };
        QString messageText;
        QString informativeText;
        Style style = Style::warning;
        QStringList buttons;  // in order; the first is the default
    };

    // Shows `alert` modally on the main thread and returns its response.
    using AlertRunner = std::function<int(const ModalAlert& alert)>;
    // Writes one INFO line in category "dialog".
    using LogSink = std::function<void(const QString& message)>;

    static DialogTracker& shared();
    DialogTracker() = default;

    void setAlertRunner(AlertRunner runner);
    void setLogSink(LogSink sink);

    // Any thread.
    void opened(const QString& name);
    void closed(const QString& name, const std::optional<QString>& detail = std::nullopt);
    // The hook for a view's "dialog presented" flag: true opens, false closes.
    void track(const QString& name, bool presented);
    // "" when nothing is open, else " [dialogs open: a, b]".
    QString openSummary() const;
    QStringList openDialogs() const;

    // Main thread: logs "opened: alert: <text>", runs the alert through the
    // installed runner, logs "closed: alert: <text> (<button>)" and returns
    // the runner's response unchanged.
    int runModalAlert(const ModalAlert& alert);

    // "alert: " + the message with every line break as a space, cut to at
    // most 60 UTF-16 units on a whole character, plus "…".
    static QString alertDialogName(const QString& messageText);

private:
    void log(const QString& message) const;

    mutable std::mutex m_mutex;
    QStringList m_open;
    AlertRunner m_runner;
    LogSink m_logSink;
};

}  // namespace corvallet
