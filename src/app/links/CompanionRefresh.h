#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace corvallet {

class AppState;
class CameraManager;
class CueManager;
class NDIManager;
class NDISendManager;
class OSCManager;
class ProjectManager;
class Scheduler;
class Timer;

// The once-a-second state feedback to a control surface: every value sent
// before goes out again, then the whole set of status values, each sent only
// when it changed (the OSC manager decides). A surface that starts late or
// lost a message has everything again within a second.
//
// Main thread. The free space of the recording folder's volume is read on a
// worker; each refresh sends the figure the last reading gave.
class CompanionRefresh : public QObject {
    Q_OBJECT
public:
    struct Sources {
        QPointer<AppState> state;
        QPointer<OSCManager> osc;
        QPointer<NDISendManager> ndiSend;
        QPointer<CueManager> cues;
        QPointer<NDIManager> ndi;
        QPointer<CameraManager> camera;
        QPointer<ProjectManager> project;
    };

    CompanionRefresh(Sources sources, Scheduler& scheduler, QObject* parent = nullptr);
    ~CompanionRefresh() override;

    // One refresh; the timer calls it every second.
    void refresh();
    // The values of a refresh in their order; "disk_free" only once the free
    // space has been read.
    QList<std::pair<QString, QString>> values();

private:
    void measureFreeSpace();

    Sources m_sources;
    std::unique_ptr<Timer> m_timer;
    std::shared_ptr<std::optional<qint64>> m_freeBytes;
    std::shared_ptr<bool> m_measuring;
};

}  // namespace corvallet
