#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvallet {

struct NotesCloudSession;

// Which of two computers recording one show publishes its state: this one
// hosts (active) or stands by watching the host, and takes over when the
// host goes stale while show data arrives here. NotesCloudClient owns it and
// forwards to it.
class NotesCloudHosting : public QObject {
    Q_OBJECT

public:
    enum class Mode { active, standby };

    struct Links {
        // Waits for the push token being read, then registers the show when
        // it still has none.
        std::function<QCoro::Task<void>()> ensureRegistered;
        // This computer's writer id, as the host check names hosts.
        std::function<QString()> writerId;
    };

    NotesCloudHosting(NotesCloudSession& session, Links links, QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }
    bool isBackupHost() const { return m_isBackupHost; }
    void setBackupHost(bool backup);
    bool hostTookOver() const { return m_hostTookOver; }
    bool hostConflict() const { return m_hostConflict; }
    bool monitorActive() const { return m_monitorActive; }
    void applyHostRole();
    void enterHostConflict();
    void startHostMonitor();
    QCoro::Task<void> checkHost();
    bool hasLiveShowData() const;

signals:
    void stateChanged();

private:
    static bool alive(const QPointer<NotesCloudHosting>& self);
    void takeOver(bool hostIsThisComputer);

    NotesCloudSession& m_session;
    Links m_links;
    Mode m_mode = Mode::active;
    bool m_isBackupHost = false;
    bool m_hostTookOver = false;
    bool m_hostConflict = false;
    bool m_monitorActive = false;
};

}  // namespace corvallet
