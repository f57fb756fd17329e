#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/FormSection.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace corvallet {

class RefreshCoalescer;
class SegmentedControl;
class SourcePreviewFeed;
class StatusDot;
class VideoSourceMenu;
class VideoView;

// The "Video source" section of the video tab: a live tile of the raw
// programme source with its status line beside the source's controls (the
// source menu; for NDI the connection state or the missing-runtime notice;
// for a camera the capture format and the flips). It keeps no state: it is
// redrawn whenever a field it reads is published anew.
class VideoSourceSection : public FormSection {
    Q_OBJECT

public:
    VideoSourceSection(const Environment& env, SourcePreviewFeed& feed, QWidget* parent = nullptr);

    VideoSourceMenu* sourceMenu() const { return m_menu; }
    VideoView* tileView() const { return m_tileView; }
    QLabel* noSignalLabel() const { return m_noSignal; }
    QLabel* statusLine() const { return m_status; }
    QWidget* ndiStatusRow() const { return m_ndiStatus; }
    QLabel* ndiStatusText() const { return m_ndiStatusText; }
    StatusDot* ndiStatusDot() const { return m_ndiDot; }
    QWidget* ndiRuntimeMissingNotice() const { return m_ndiMissing; }
    QWidget* cameraControls() const { return m_cameraControls; }
    SegmentedControl* captureFormatPicker() const { return m_quality; }
    QPushButton* flipHorizontalToggle() const { return m_flipH; }
    QPushButton* flipVerticalToggle() const { return m_flipV; }

    void refresh();

private:
    QWidget* group(const QString& heading, QWidget* content);
    QWidget* sourceControls();
    void refreshCaptureFormats();

    const Environment& m_env;
    SourcePreviewFeed& m_feed;
    VideoSourceMenu* m_menu = nullptr;
    QStackedWidget* m_tile = nullptr;
    VideoView* m_tileView = nullptr;
    QLabel* m_noSignal = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_ndiStatus = nullptr;
    StatusDot* m_ndiDot = nullptr;
    QLabel* m_ndiStatusText = nullptr;
    QWidget* m_ndiMissing = nullptr;
    QWidget* m_cameraControls = nullptr;
    SegmentedControl* m_quality = nullptr;
    QPushButton* m_flipH = nullptr;
    QPushButton* m_flipV = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
