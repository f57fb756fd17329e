#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvallet {

struct NotesCloudSession;

// Commands from the cloud for this computer (stage display messages, record
// start and stop), collected one poll at a time, and the show's report mode
// kept in step with the service. NotesCloudClient owns it and forwards to it.
class NotesCloudMessages : public QObject {
    Q_OBJECT

public:
    // One command from the cloud for the stage displays.
    struct OperatorMessage {
        QString action;
        std::optional<QString> preset;
        std::optional<QString> text;
        std::optional<QString> color;
        std::optional<double> duration;
        bool flashes = false;
    };

    explicit NotesCloudMessages(const NotesCloudSession& session, QObject* parent = nullptr);

    void pollOperatorMessages();
    bool pollInFlight() const { return m_pollInFlight; }
    void dispatchOperatorMessages(const QByteArray& body);
    QCoro::Task<void> pullReportMode();
    QCoro::Task<void> postReportMode(QString code, QString mode, std::optional<QString> trigger);

signals:
    // Every message that is not a record command.
    void operatorMessage(const corvallet::NotesCloudMessages::OperatorMessage& message);
    // Record start (true) and stop (false).
    void recordControl(bool start);

private:
    static bool alive(const QPointer<NotesCloudMessages>& self);

    const NotesCloudSession& m_session;
    bool m_pollInFlight = false;
};

}  // namespace corvallet
