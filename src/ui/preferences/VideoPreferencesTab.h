#pragma once

#include "model/AppStateTypes.h"
#include "ui/environment/Environment.h"

#ifndef Q_MOC_RUN
#include "platform/media/CaptureDevice.h"
#include "video/CameraManager.h"
#endif

#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace corvallet {

class ImageAdjustmentSection;
class SourcePreviewFeed;
class VideoSourceSection;
class ZoomSection;

// The video tab of the preferences window: one grouped form with, in order,
// the programme source ("Video source"), the recorded crop ("Zoom"), the
// image adjustments baked into the picture and the recording output
// ("Recording"). Every control writes through its owner's persisting setter,
// so there is no apply step, and nothing here is disabled during a take.
//
// The managers may be missing from the environment (views tested on their
// own): the sections that need one then show what they can without it.
class VideoPreferencesTab : public QWidget {
    Q_OBJECT

public:
    explicit VideoPreferencesTab(Environment& env, QWidget* parent = nullptr);
    ~VideoPreferencesTab() override;

    VideoSourceSection* sourceSection() const { return m_source; }
    ZoomSection* zoomSection() const { return m_zoom; }
    ImageAdjustmentSection* imageAdjustmentSection() const { return m_image; }
    // The rows of the "Recording" section, top to bottom.
    QVBoxLayout* recordingRows() const { return m_recordingRows; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // What the source rows read of the programme source, in one value so the
    // texts below can be worked out without the managers.
    struct SourceState {
        VideoSourceMode mode = VideoSourceMode::camera;
        bool ndiConnected = false;
        std::optional<QSize> ndiFrameSize;
        bool cameraRunning = false;
        std::optional<double> cameraFPS;
        QSizeF cameraSize;
    };
    static SourceState sourceState(const Environment& env);

    // The NDI frame size (0 x 0 without one) in NDI mode, else the camera's
    // active size.
    static QSizeF sourcePixelSize(const SourceState& state);
    // "w×h" when both are at least 1, otherwise an em dash.
    static QString pixelSizeText(QSizeF size);
    static QString sourceStatusText(const SourceState& state);
    // Picks the status line's colour: secondary with frames, orange without.
    static bool sourceHasFrames(const SourceState& state);

    // The crop size the recorder cuts for one side: length ÷ zoom rounded
    // (halves away from zero), then made even.
    static int evenCropLength(double length, double zoom);
    static QString zoomDescription(double zoom, QSizeF source);

    // The capture formats offered for the selected camera (both when none
    // is selected), the label of each and the picker's tooltip.
    static QList<CameraManager::VideoQuality> captureQualityOptions(const CaptureDeviceRef& selected);
    static QString captureQualityLabel(CameraManager::VideoQuality quality);
    static QString captureFormatToolTip(int offeredCount);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Environment& m_env;
    SourcePreviewFeed* m_feed = nullptr;
    QScrollArea* m_scroll = nullptr;
    VideoSourceSection* m_source = nullptr;
    ZoomSection* m_zoom = nullptr;
    ImageAdjustmentSection* m_image = nullptr;
    QVBoxLayout* m_recordingRows = nullptr;
};

}  // namespace corvallet
