#pragma once

#include "ui/mainwindow/FloatingCardsModel.h"
#include "ui/mainwindow/MainWindowCardLinks.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QLabel;

namespace corvallet {

class AppState;
class CameraManager;
class FloatingCard;
class OverlayHost;
class SurfaceWidget;
class Ticker;

// The floating cards and the safety toast over the main window: the
// port-conflict card with its countdown, the input-source card, the
// audio-device card, the crew join-request card and the safety toast. Each
// follows its optional value; the buttons clear that value, open the
// preferences on a tab or answer the request. Nothing repaints while the
// cards are hidden; the countdown ticks only while its card is up.
class MainWindowCards : public QObject {
    Q_OBJECT

public:
    // `camera` may be null (no audio-device card).
    MainWindowCards(OverlayHost& overlays, AppState& state, CameraManager* camera, MainWindowCardLinks links,
                    QObject* parent = nullptr);
    ~MainWindowCards() override;

    FloatingCard* launchPortCard() const { return m_launchPort; }
    FloatingCard* sourceAlertCard() const { return m_sourceAlert; }
    FloatingCard* deviceCard() const { return m_device; }
    FloatingCard* joinRequestCard() const { return m_joinRequest; }
    SurfaceWidget* safetyToast() const { return m_safetyToast; }
    FloatingCardsModel::Shown shown() const { return m_shown; }
    QString countdownText() const;

    // The controls' actions.
    void closeLaunchPort();
    void openLaunchPortPreferences();
    void dismissSourceAlert();
    void dismissDeviceNotResponding();
    void chooseAnotherDevice();
    void answerJoinRequest(bool approve);
    void dismissSafetyToast();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void startCountdown(const LaunchPortToast& toast);
    void showCountdown(std::chrono::nanoseconds now);
    FloatingCardsModel::Inputs inputs() const;
    void showSafetyToastTone(bool confirms);

    OverlayHost& m_overlays;
    QPointer<AppState> m_state;
    QPointer<CameraManager> m_camera;
    MainWindowCardLinks m_links;
    FloatingCard* m_launchPort = nullptr;
    FloatingCard* m_sourceAlert = nullptr;
    FloatingCard* m_device = nullptr;
    FloatingCard* m_joinRequest = nullptr;
    SurfaceWidget* m_safetyToast = nullptr;
    QLabel* m_safetyText = nullptr;
    QLabel* m_safetySymbol = nullptr;
    std::unique_ptr<Ticker> m_countdownTicker;
    FloatingCardsModel::Countdown m_countdown;
    std::optional<QUuid> m_countdownFor;
    FloatingCardsModel::Shown m_shown;
    bool m_watchingOutsideClicks = false;
};

}  // namespace corvallet
