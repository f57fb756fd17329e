#pragma once

#include "appstate/TopBanner.h"
#include "foundation/Clock.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/live/LiveIncomingNoteToast.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

namespace corvallet {

class LiveCloudSyncToast;
class LiveTopBannerStrip;
class LiveVideoSignalLostBanner;

// The four transient messages over the live picture, back to front: the
// cloud-sync toast (bottom), the incoming note toast, the video signal lost
// banner and the top banner strip (top). Each enters and leaves by moving
// from its nearest edge while fading. The two toasts the screen holds itself
// end by a hide task on the scheduler; a newer message cancels the older
// one's task before starting its own, so it stays its full time. Main thread.
class LiveBanners : public QObject {
    Q_OBJECT

public:
    using DepartmentColour = std::function<QColor(NoteCategory)>;

    // The widgets are children of `host`; `scheduler` runs the hide tasks on
    // the main thread and must outlive this.
    LiveBanners(QWidget* host, Scheduler& scheduler);
    ~LiveBanners() override;

    // The department's colour: the show's when it has one, else the built-in.
    void setDepartmentColour(DepartmentColour colour) { m_departmentColour = std::move(colour); }

    void setTopBanner(const std::optional<TopBanner>& banner);
    void setVideoStalled(bool stalled);

    // Shows the text in the cloud-sync toast for 4 s.
    void showCloudSyncToast(const QString& text);
    const std::optional<QString>& cloudSyncToast() const { return m_cloudSyncToast; }
    const DelayedWork& cloudSyncToastTask() const { return m_cloudSyncToastTask; }

    // The cloud client's incoming toasts; a change of the newest one's
    // identifier shows it for 5 s (or hides the toast when none is left).
    void setIncomingNoteToasts(const QList<IncomingNoteToast>& toasts);
    void showIncomingNoteToast(const std::optional<QUuid>& oldId, const std::optional<QUuid>& newId);
    // The close button: cancels the hide task and hides the toast at once.
    void closeIncomingNoteToast();
    bool noteToastVisible() const { return m_noteToastVisible; }
    const DelayedWork& noteToastTask() const { return m_noteToastTask; }

    // Lays the messages out in `area` and keeps them above the host's other
    // children.
    void layoutIn(const QRect& area);
    void raise();

    LiveTopBannerStrip* topBannerStrip() const { return m_topBanner; }
    LiveVideoSignalLostBanner* videoSignalLostBanner() const { return m_videoLost; }
    LiveCloudSyncToast* cloudSyncToastView() const { return m_cloudToast; }
    LiveIncomingNoteToast* incomingNoteToastView() const { return m_noteToast; }

    // How a message enters and leaves (none for a widget that is not one).
    std::optional<AnimatedVisibility::Transition> transitionOf(const QWidget* message) const;

    // Whether each message is on screen (or on its way there).
    bool topBannerShown() const;
    bool videoSignalLostShown() const;
    bool cloudSyncToastShown() const;
    bool incomingNoteToastShown() const;

signals:
    // The top banner's close button: the banner should be cleared.
    void topBannerDismissed();

private:
    void applyNoteToast();
    std::optional<QUuid> newestNoteToastId() const;

    QPointer<QWidget> m_host;
    Scheduler& m_scheduler;
    DepartmentColour m_departmentColour;
    LiveTopBannerStrip* m_topBanner = nullptr;
    LiveVideoSignalLostBanner* m_videoLost = nullptr;
    LiveCloudSyncToast* m_cloudToast = nullptr;
    LiveIncomingNoteToast* m_noteToast = nullptr;
    AnimatedVisibility* m_topBannerVisibility = nullptr;
    AnimatedVisibility* m_videoLostVisibility = nullptr;
    AnimatedVisibility* m_cloudToastVisibility = nullptr;
    AnimatedVisibility* m_noteToastVisibility = nullptr;
    QRect m_area;
    bool m_videoStalled = false;
    std::optional<QString> m_cloudSyncToast;
    DelayedWork m_cloudSyncToastTask;
    QList<IncomingNoteToast> m_noteToasts;
    bool m_noteToastVisible = false;
    DelayedWork m_noteToastTask;
};

}  // namespace corvallet
