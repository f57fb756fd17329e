#pragma once

#include "foundation/Clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace corvallet {

class OverlayHost;
class SurfaceWidget;

// The playback screen's two one-line reports over the whole screen: the dark
// fired toast at the bottom centre (2 s) and the information toast at the top
// centre (5 s). A newer text replaces the shown one at once and stays for its
// own full time; both can be up together.
class PlaybackToastLayer : public QObject {
    Q_OBJECT

public:
    PlaybackToastLayer(QWidget* host, Scheduler& scheduler);

    void showToast(const QString& text);
    void showInfoToast(const QString& text);

    std::optional<QString> firedToast() const { return m_firedToast; }
    std::optional<QString> infoToast() const { return m_infoToast; }
    QWidget* firedToastWidget() const;
    QWidget* infoToastWidget() const;
    OverlayHost* overlays() const { return m_overlays; }

signals:
    void toastsChanged();

private:
    void setFired(const std::optional<QString>& text);
    void setInfo(const std::optional<QString>& text);

    Scheduler& m_scheduler;
    OverlayHost* m_overlays = nullptr;
    SurfaceWidget* m_fired = nullptr;
    QLabel* m_firedLabel = nullptr;
    SurfaceWidget* m_info = nullptr;
    QLabel* m_infoLabel = nullptr;
    std::optional<QString> m_firedToast;
    std::optional<QString> m_infoToast;
    DelayedWork m_firedToastTask;
    DelayedWork m_infoToastTask;
};

}  // namespace corvallet
