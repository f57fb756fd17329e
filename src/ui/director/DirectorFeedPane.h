#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace corvallet {

class AppState;
class CameraManager;
class LivePreview;
class NDIManager;
class PlayerManager;

// The NDI receiver's picture as received: whole, unzoomed, unadjusted. The
// feed pane's live picture while the programme source is NDI.
class DirectorNDIFeed : public QWidget {
    Q_OBJECT

public:
    explicit DirectorNDIFeed(NDIManager* ndi, QWidget* parent = nullptr);
    LivePreview* preview() const { return m_preview; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    LivePreview* m_preview = nullptr;
};

// The picture under the feed pane's header: the recording, the live
// picture, or both side by side, each framed on black with a rounded outline
// and a corner label ("RECORDED", "LIVE"). The live picture is the NDI feed
// while the programme source is NDI, else the camera's preview while it
// runs, else a placeholder whose button starts the camera.
class DirectorFeedPane : public QWidget {
    Q_OBJECT

public:
    enum class Layout { recorded, live, both };
    enum class LivePicture { ndi, camera, placeholder };

    struct Links {
        PlayerManager* player = nullptr;
        AppState* appState = nullptr;
        CameraManager* camera = nullptr;
        NDIManager* ndi = nullptr;
    };
    explicit DirectorFeedPane(Links links, QWidget* parent = nullptr);

    void setFeedLayout(Layout layout);
    Layout feedLayout() const { return m_layout; }
    LivePicture livePicture() const { return m_live; }

    QWidget* recordedFrame() const { return m_recordedFrame; }
    QWidget* liveFrame() const { return m_liveFrame; }
    // The corner labels shown now, recorded first ("" where none).
    QString recordedCornerLabel() const;
    QString liveCornerLabel() const;
    QPushButton* startCameraButton() const { return m_startCamera; }
    DirectorNDIFeed* ndiFeed() const { return m_ndiFeed; }
    LivePreview* cameraPreview() const { return m_cameraPreview; }

    // "Start live camera": a rebuild for no particular reason and a start
    // after it.
    void startLiveCamera();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void chooseLivePicture();
    void applyLayout();

    Links m_links;
    QPointer<CameraManager> m_camera;
    Layout m_layout = Layout::recorded;
    LivePicture m_live = LivePicture::placeholder;
    QWidget* m_recordedFrame = nullptr;
    QWidget* m_liveFrame = nullptr;
    QLabel* m_recordedLabel = nullptr;
    QLabel* m_liveLabel = nullptr;
    QStackedLayout* m_liveStack = nullptr;
    DirectorNDIFeed* m_ndiFeed = nullptr;
    LivePreview* m_cameraPreview = nullptr;
    QWidget* m_placeholder = nullptr;
    QPushButton* m_startCamera = nullptr;
};

}  // namespace corvallet
