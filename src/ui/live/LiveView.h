#pragma once

#include "model/AppStateTypes.h"
#include "ui/environment/Environment.h"
#include "ui/live/LiveCueListPanel.h"
#include "ui/live/LiveIncomingNoteToast.h"
#include "ui/live/MainLightingListChoice.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QGraphicsBlurEffect;
class QVariantAnimation;

namespace corvallet {

class AnimatedVisibility;
class LiveBanners;
class LivePictureLayer;
class LivePreview;
class LiveTimeWarpBuffer;
class LiveTimeWarpCoordinator;
class NotesCloudClient;
class RecordingManager;
class SettingBinding;
class TimeWarpTransition;

// The live recording screen: the programme picture with its overlays and
// recording border, the live cue list panel at the trailing edge, the banners
// and toasts, and the single-key shortcuts. The main window keeps exactly one
// in every mode; outside live mode it draws nothing and takes no clicks, while
// its handlers keep following the application state.
//
// It owns no manager: they come through the environment and the setters. The
// take logic lives in a controller the screen keeps (setTakeController) and
// talks to through signals and the public slots here.
class LiveView : public QWidget {
    Q_OBJECT

public:
    using MainLightingListChoice = corvallet::MainLightingListChoice;

    // Uses the environment's application state (required), cue manager,
    // project, notice centre, settings store (the state's when none), camera
    // and NDI receiver.
    explicit LiveView(const Environment& env, QWidget* parent = nullptr);
    ~LiveView() override;

    // ---- Neighbours given after construction -------------------------------
    // The take writer: its video stall and its recording errors.
    void setRecorder(RecordingManager* recorder);
    // TimeWarp scrub-back: held weakly.
    void setTimeWarp(LiveTimeWarpCoordinator* coordinator, LiveTimeWarpBuffer* buffer);
    // The cloud live-notes client: its incoming note toasts drive the
    // screen's toast (held weakly; none stops following).
    void setNotesCloudClient(NotesCloudClient* client);
    // The take controller lives as long as the screen (the screen becomes its
    // parent).
    void setTakeController(QObject* controller);
    QObject* takeController() const { return m_controller; }
    // Views of neighbouring parts, placed by the screen and kept as its
    // children: the recording overlays (over the picture), the session
    // complete bar (over the whole preview), the output badges (top
    // trailing), the finalisation popup (bottom trailing, shown while the
    // details are asked for and tasks exist), the scrub-back surface (shown
    // while scrubbing) and the cue lanes of the live cue list panel.
    void setOverlayView(QWidget* view);
    void setSessionCompleteBar(QWidget* bar);
    void setOutputBadges(QWidget* badges);
    void setFinalizationPopup(QWidget* popup);
    void setScrubSurface(QWidget* surface);
    void setCuePanelContent(QWidget* content);
    // What the cue lanes view is given.
    LiveCueListPanel::Inputs cuePanelInputs() const;

    // ---- State -------------------------------------------------------------
    bool showCuePanel() const { return m_showCuePanel; }
    bool cuePanelDocked() const;
    void setCuePanelDocked(bool docked);
    bool cuePanelOpenByDefault() const;
    void setCuePanelOpenByDefault(bool open);
    bool askMainListAfterTake() const;
    void setAskMainListAfterTake(bool ask);
    std::optional<MainLightingListChoice> queuedLightingListChoice() const { return m_queuedLightingListChoice; }
    void setQueuedLightingListChoice(const std::optional<MainLightingListChoice>& choice);
    std::optional<QString> lastLightingListPromptSignature() const { return m_lastLightingListPromptSignature; }
    void setLastLightingListPromptSignature(const std::optional<QString>& signature);

    bool isTimeWarpFullScreen() const;
    double floatingPanelTimeWarpInset() const;
    double dockInset() const;
    // The picture's area after the dock and TimeWarp insets (screen coordinates).
    QRect previewArea() const;

    LivePreview* preview() const { return m_preview; }
    LivePictureLayer* pictureLayer() const { return m_pictureLayer; }
    LiveCueListPanel* cuePanel() const { return m_cuePanel; }
    LiveBanners* banners() const { return m_banners; }
    bool isPreviewBlurred() const;

public slots:
    // Opens or closes the cue panel with the screen's standard animation.
    void setCuePanelVisible(bool visible);
    // Brings the TimeWarp playhead to a time of the take, entering TimeWarp
    // first; a refusal is raised as "Can't start TimeWarp" and nothing seeks.
    void jumpIntoTimeWarp(double time);
    // Raised as the notice "Recording Error", then cleared.
    void setErrorMessage(const QString& message);
    void showCloudSyncToast(const QString& text);
    // The cloud client's incoming note toasts (newest last).
    void setIncomingNoteToasts(const QList<IncomingNoteToast>& toasts);

signals:
    // The screen was shown for the first time / removed: the start-up wiring
    // and its teardown hang on these.
    void appeared();
    void disappeared();
    void cuePanelVisibleChanged(bool visible);
    void queuedLightingListChoiceChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutChildren();
    void applyMode();
    void applyTakeState();
    void applyPicture();
    void applyTimeWarp();
    void applyDockInset();
    void setBlurRadius(double radius);
    void reportDockInset();
    void updatePreviewActive();
    void raiseScrubEntryError();
    void placeSlot(QPointer<QWidget>& slot, QWidget* view, QWidget* parent);

    Environment m_env;
    QPointer<RecordingManager> m_recorder;
    QPointer<LiveTimeWarpCoordinator> m_coordinator;
    QPointer<LiveTimeWarpBuffer> m_buffer;
    QPointer<QObject> m_controller;
    QPointer<NotesCloudClient> m_notesCloudClient;
    QMetaObject::Connection m_notesCloudToasts;

    SettingBinding* m_askMainListAfterTake = nullptr;
    SettingBinding* m_cuePanelDocked = nullptr;
    SettingBinding* m_cuePanelOpenByDefault = nullptr;
    bool m_showCuePanel = false;
    std::optional<QString> m_errorMessage;
    std::optional<MainLightingListChoice> m_queuedLightingListChoice;
    std::optional<QString> m_lastLightingListPromptSignature;
    bool m_wasTimeWarpFullScreen = false;
    bool m_wasRecording = false;
    bool m_appeared = false;

    QWidget* m_stage = nullptr;
    QWidget* m_previewStack = nullptr;
    LivePreview* m_preview = nullptr;
    LivePictureLayer* m_pictureLayer = nullptr;
    QPointer<QWidget> m_sessionCompleteBar;
    QPointer<QWidget> m_outputBadges;
    QPointer<QWidget> m_finalizationPopup;
    AnimatedVisibility* m_finalizationVisibility = nullptr;
    QPointer<QWidget> m_scrubSurface;
    // Flies the scrub-back surface in and out.
    QPointer<TimeWarpTransition> m_scrubTransition;
    LiveCueListPanel* m_cuePanel = nullptr;
    LiveBanners* m_banners = nullptr;
    QGraphicsBlurEffect* m_blur = nullptr;
    QVariantAnimation* m_blurAnimation = nullptr;
    QVariantAnimation* m_dockAnimation = nullptr;
    double m_dockInsetShown = 0;
    QPointer<QWidget> m_watchedWindow;
};

}  // namespace corvallet
