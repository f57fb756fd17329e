#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class NotesCloudClient;

// Tells the cloud service how a show's reports are delivered, one push at a
// time in the order asked: while a push is on its way only the newest
// request waits, so the service ends on the operator's last choice. Lives
// with the cloud client (one per client, made on first use).
class ReportModePushQueue : public QObject {
    Q_OBJECT
public:
    static ReportModePushQueue& of(NotesCloudClient& client);

    // `mode` is read when the push starts (the trigger's push sends the
    // report mode in force by then).
    void submit(const QString& code, std::function<QString()> mode, std::optional<QString> trigger);
    bool isBusy() const { return m_busy; }

signals:
    void idle();

private:
    explicit ReportModePushQueue(NotesCloudClient& client);
    struct Push {
        QString code;
        std::function<QString()> mode;
        std::optional<QString> trigger;
    };
    void start(Push push);

    QPointer<NotesCloudClient> m_client;
    bool m_busy = false;
    std::optional<Push> m_waiting;
};

}  // namespace corvallet
