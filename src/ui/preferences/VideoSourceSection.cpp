/*
 * Shows the live picture and status of the programme source beside the controls that select and
 * adjust it. The constructor builds the widgets for both camera and NDI mode once, and refresh
 * then decides which of them are visible. Control changes go straight to the managers, whose
 * change signals come back through the coalescer into refresh, so the widgets follow the managers
 * and hold no settings of their own. Pictures take a separate path: the shared feed's frameReady
 * signal goes directly to the tile. When refresh sets a control, it blocks that control's signals
 * so the value is not written back.
 */
#include "ui/preferences/VideoSourceSection.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SurfaceWidget.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/kit/VideoView.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourcePreviewFeed.h"
#include "ui/preferences/StatusDot.h"
#include "ui/preferences/VideoPreferencesTab.h"
#include "ui/preferences/VideoSourceMenu.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainterPath>
#include <QRegion>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The tile is 16:9 including its outline: 288 / 16 = 18 and 162 / 9 = 18. The status line uses the
// same width.
constexpr int kSourceTileWidth = 288;
constexpr int kSourceTileHeight = 162;

}  // namespace

// The environment must hold an application state, because its pointer is dereferenced and watched
// below without a check. Both managers may be null.
VideoSourceSection::VideoSourceSection(const Environment& env, SourcePreviewFeed& feed, QWidget* parent)
    : FormSection(QStringLiteral("Video source"), parent), m_env(env), m_feed(feed)
{
    setObjectName(QStringLiteral("videoSourceSection"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(24);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    // Black behind a rounded picture, outlined in white at 12 %.
    Surface::Style frame;
    frame.material = Surface::Material::None;
    frame.fill = Palette::black();
    frame.cornerRadius = 6;
    frame.stroke = Palette::withOpacity(Palette::white(), 0.12);
    auto* tileFrame = new SurfaceWidget(frame, this);
    // The padding of 1 on each side leaves room for the outline, so the picture inside is 288 - 2
    // = 286 by 162 - 2 = 160.
    tileFrame->setPadding(QMargins(1, 1, 1, 1));
    tileFrame->setFixedSize(kSourceTileWidth, kSourceTileHeight);
    auto* tileLayout = new QVBoxLayout(tileFrame);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    m_tile = new QStackedWidget(tileFrame);
    m_tile->setObjectName(QStringLiteral("sourceTile"));
    QPainterPath rounded;
    // The corner radius is the frame's 6 less the 1 of padding, so the picture's corners run
    // parallel to the outline.
    rounded.addRoundedRect(QRectF(0, 0, kSourceTileWidth - 2, kSourceTileHeight - 2), 5, 5);
    m_tile->setFixedSize(kSourceTileWidth - 2, kSourceTileHeight - 2);
    // The frame's rounding does not clip its children, so the stack needs a mask of its own or the
    // picture would cover the corners. The mask is computed once and does not follow a resize,
    // which is why the stack has a fixed size.
    m_tile->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    tileLayout->addWidget(m_tile);
    m_tileView = new VideoView(m_tile);
    m_tileView->setContentMode(VideoView::ContentMode::Fit);
    m_tile->addWidget(m_tileView);
    m_noSignal = PreferenceWidgets::label(QStringLiteral("No signal"), Typography::font(Typography::TextStyle::Caption),
                                          Palette::secondary(), m_tile);
    m_noSignal->setAlignment(Qt::AlignCenter);
    // A label paints no background by default. Filling it with a black Window colour makes this
    // page look like the empty picture area.
    m_noSignal->setAutoFillBackground(true);
    QPalette black = m_noSignal->palette();
    black.setColor(QPalette::Window, Palette::black());
    m_noSignal->setPalette(black);
    m_tile->addWidget(m_noSignal);
    left->addWidget(tileFrame, 0, Qt::AlignHCenter);
    m_status = PreferenceWidgets::label(QString(), Typography::monospacedFont(10), Palette::secondary(), this);
    m_status->setObjectName(QStringLiteral("sourceStatusLine"));
    // The fixed width keeps the left column steady while the status text changes length, and it is
    // the width refresh shortens the text to.
    m_status->setFixedWidth(kSourceTileWidth);
    m_status->setAlignment(Qt::AlignHCenter);
    left->addWidget(m_status, 0, Qt::AlignHCenter);
    left->addStretch(1);
    row->addLayout(left);

    row->addWidget(sourceControls(), 1, Qt::AlignTop);
    rows()->addLayout(row);

    // A null image means there is nothing to show, so the view is cleared and does not keep the
    // last picture. With the view as context, the connection ends when the view is destroyed.
    connect(&m_feed, &SourcePreviewFeed::frameReady, m_tileView, [this](const QImage& image) {
        if (image.isNull())
            m_tileView->clear();
        else
            m_tileView->setImage(image);
    });

    // One camera or source change can raise several of these signals, for example running state,
    // size and frame rate. They all lead to the same full refresh, so their order does not matter.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(m_env.appState, &AppState::videoSourceModeChanged);
    if (CameraManager* camera = m_env.cameraManager) {
        m_refresh->watch(camera, &CameraManager::isRunningChanged);
        m_refresh->watch(camera, &CameraManager::currentCameraFPSChanged);
        m_refresh->watch(camera, &CameraManager::activeSourceSizeChanged);
        m_refresh->watch(camera, &CameraManager::flipHorizontalChanged);
        m_refresh->watch(camera, &CameraManager::flipVerticalChanged);
        m_refresh->watch(camera, &CameraManager::videoQualityChanged);
        m_refresh->watch(camera, &CameraManager::selectedCameraChanged);
    }
    if (NDIManager* ndi = m_env.ndiManager) {
        m_refresh->watch(ndi, &NDIManager::isAvailableChanged);
        m_refresh->watch(ndi, &NDIManager::isConnectedChanged);
        m_refresh->watch(ndi, &NDIManager::frameSizeChanged);
    }
    // Sets the first state, since the signals report later changes. It has to follow
    // sourceControls, which creates most of the widgets refresh touches.
    refresh();
}

// Puts a caption above the content and returns the box around both, so hiding the box hides the
// caption too. The content is reparented to the box, which is why callers may create it without a
// parent. Leading alignment keeps it at its own width; an empty heading adds no caption.
QWidget* VideoSourceSection::group(const QString& heading, QWidget* content)
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!heading.isEmpty())
        column->addWidget(PreferenceWidgets::label(heading, Typography::font(Typography::TextStyle::Caption),
                                                   Palette::secondary(), box));
    content->setParent(box);
    column->addWidget(content, 0, Qt::AlignLeading);
    return box;
}

// Creates the NDI status, the missing runtime notice and the camera controls together in one
// column. Which of them show is left to refresh, so this must run before the first refresh and
// needs to run just once.
QWidget* VideoSourceSection::sourceControls()
{
    auto* controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("sourceControls"));
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    m_menu = new VideoSourceMenu(*m_env.appState, m_env.cameraManager, m_env.ndiManager);
    auto* source = group(QStringLiteral("Source"), m_menu);
    // Removes the leading alignment that group gave the menu, so the button can stretch over the
    // full column width.
    source->layout()->setAlignment(m_menu, Qt::Alignment());
    column->addWidget(source);

    // NDI: connection state, or the notice that the runtime is missing.
    auto* statusRow = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    m_ndiDot = new StatusDot(8, statusRow);
    statusLayout->addWidget(m_ndiDot);
    m_ndiStatusText = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Callout),
                                               Palette::secondary(), statusRow);
    statusLayout->addWidget(m_ndiStatusText);
    statusLayout->addStretch(1);
    // Keeps the returned box, not the row inside it, so that refresh hides the heading along with
    // the dot and text.
    m_ndiStatus = group(QStringLiteral("Status"), statusRow);
    m_ndiStatus->setObjectName(QStringLiteral("ndiStatusRow"));
    column->addWidget(m_ndiStatus);

    m_ndiMissing = new QWidget(controls);
    m_ndiMissing->setObjectName(QStringLiteral("ndiRuntimeMissingNotice"));
    auto* missing = new QHBoxLayout(m_ndiMissing);
    missing->setContentsMargins(0, 0, 0, 0);
    auto* warning = new PlainLabel(m_ndiMissing);
    warning->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle"), 14, Palette::accent(),
                                          devicePixelRatioF()));
    missing->addWidget(warning, 0, Qt::AlignTop);
    auto* missingText = PreferenceWidgets::label(
        QStringLiteral("NDI SDK not installed. Download from https://ndi.video and restart Corvallet."),
        Typography::font(Typography::TextStyle::Callout), Palette::secondary(), m_ndiMissing);
    missingText->setWordWrap(true);
    missing->addWidget(missingText, 1);
    column->addWidget(m_ndiMissing);

    // Camera: capture format cap and flips.
    m_cameraControls = new QWidget(controls);
    auto* cameraColumn = new QVBoxLayout(m_cameraControls);
    cameraColumn->setContentsMargins(0, 0, 0, 0);
    cameraColumn->setSpacing(16);
    m_quality = new SegmentedControl;
    m_quality->setObjectName(QStringLiteral("captureFormatPicker"));
    m_quality->setEqualWidths(false);
    cameraColumn->addWidget(group(QStringLiteral("Quality"), m_quality));
    // The segment's tag carries the VideoQuality value as an integer, put there by
    // refreshCaptureFormats, so the position in the picker does not matter. A negative index is
    // ignored, as it names no segment.
    connect(m_quality, &SegmentedControl::activated, this, [this](int index) {
        if (CameraManager* camera = m_env.cameraManager; camera && index >= 0)
            camera->setVideoQuality(CameraManager::VideoQuality(m_quality->segments().at(index).tag.toInt()));
    });

    auto* flips = new QWidget;
    auto* flipRow = new QHBoxLayout(flips);
    flipRow->setContentsMargins(0, 0, 0, 0);
    flipRow->setSpacing(8);
    const auto flipToggle = [flips](const QString& title, const QString& symbol) {
        auto* toggle = new QPushButton(SymbolIcon::icon(symbol, Palette::primary()), title, flips);
        toggle->setCheckable(true);
        return toggle;
    };
    m_flipH = flipToggle(QStringLiteral("Horizontal"), QStringLiteral("arrow.left.and.right"));
    m_flipH->setObjectName(QStringLiteral("flipHorizontal"));
    m_flipV = flipToggle(QStringLiteral("Vertical"), QStringLiteral("arrow.up.and.down"));
    m_flipV->setObjectName(QStringLiteral("flipVertical"));
    flipRow->addWidget(m_flipH);
    flipRow->addWidget(m_flipV);
    flipRow->addStretch(1);
    cameraColumn->addWidget(group(QStringLiteral("Flip"), flips));
    // The toggled signal also fires when code changes the check state, not just on a click. That
    // is why refresh blocks signals before it calls setChecked.
    connect(m_flipH, &QPushButton::toggled, this, [this](bool on) {
        if (m_env.cameraManager)
            m_env.cameraManager->setFlipHorizontal(on);
    });
    connect(m_flipV, &QPushButton::toggled, this, [this](bool on) {
        if (m_env.cameraManager)
            m_env.cameraManager->setFlipVertical(on);
    });
    column->addWidget(m_cameraControls);
    column->addStretch(1);
    return controls;
}

// Brings every part of the section in line with one snapshot of the source. It can run at any time
// after construction and repeatedly, as it sets values and adds no widgets or connections.
void VideoSourceSection::refresh()
{
    const VideoPreferencesTab::SourceState state = VideoPreferencesTab::sourceState(m_env);
    const bool ndiMode = state.mode == VideoSourceMode::ndi;
    m_feed.setMode(state.mode);

    // The notice is for NDI without a connection. A stopped camera, or a connected NDI source that
    // has sent no frame yet, keeps the video view and is explained by the status line.
    m_tile->setCurrentWidget(ndiMode && !state.ndiConnected ? static_cast<QWidget*>(m_noSignal) : m_tileView);
    // One line: shrunk to 85 % before it is cut.
    const QString status = VideoPreferencesTab::sourceStatusText(state);
    QFont font = Typography::monospacedFont(10);
    // The width is measured at size 10 first. If the text is too wide, 8.5 is used, and elidedText
    // cuts it just when it still does not fit. The tooltip carries the whole text in either case.
    if (QFontMetrics(font).horizontalAdvance(status) > kSourceTileWidth)
        font = Typography::monospacedFont(8.5);
    m_status->setFont(font);
    m_status->setText(QFontMetrics(font).elidedText(status, Qt::ElideRight, kSourceTileWidth));
    m_status->setToolTip(plainToolTip(status));
    PreferenceWidgets::setTextColor(m_status, VideoPreferencesTab::sourceHasFrames(state) ? Palette::secondary()
                                                                                          : Palette::orange());

    const bool ndiAvailable = m_env.ndiManager && m_env.ndiManager->isAvailable();
    // In NDI mode exactly one of the status and the notice shows; in camera mode neither does. A
    // missing manager counts as a missing runtime.
    m_ndiStatus->setVisible(ndiMode && ndiAvailable);
    m_ndiMissing->setVisible(ndiMode && !ndiAvailable);
    m_ndiDot->setColor(state.ndiConnected ? Palette::green() : Palette::secondary());
    m_ndiStatusText->setText(state.ndiConnected ? QStringLiteral("Connected") : QStringLiteral("Not connected"));

    m_cameraControls->setVisible(!ndiMode);
    refreshCaptureFormats();
    if (CameraManager* camera = m_env.cameraManager) {
        // Without the blockers, setChecked would emit toggled and send the value just read back to
        // the camera manager. They last to the end of this block.
        const QSignalBlocker h(m_flipH);
        const QSignalBlocker v(m_flipV);
        m_flipH->setChecked(camera->flipHorizontal());
        m_flipV->setChecked(camera->flipVertical());
    }
    // Without a manager the flips stay visible in camera mode but cannot be used, since there is
    // nothing to write to.
    m_flipH->setEnabled(m_env.cameraManager != nullptr);
    m_flipV->setEnabled(m_env.cameraManager != nullptr);
}

// Offers the caps that fit the selected camera. Without a camera manager both are listed but
// disabled, and 1080p is the current one.
void VideoSourceSection::refreshCaptureFormats()
{
    CameraManager* camera = m_env.cameraManager;
    const QList<CameraManager::VideoQuality> offered =
        VideoPreferencesTab::captureQualityOptions(camera ? camera->selectedCamera() : nullptr);
    QList<SegmentedControl::Segment> segments;
    for (CameraManager::VideoQuality quality : offered)
        segments.append({VideoPreferencesTab::captureQualityLabel(quality), QString(), int(quality), {}, camera != nullptr});
    QList<SegmentedControl::Segment> shown = m_quality->segments();
    // Rebuilds the picker just when a title, tag or enabled state differs, because refresh also
    // runs on mere frame rate changes. The size test must come first: this form of std::equal
    // reads as many elements from the second list as the first one has.
    const bool same = shown.size() == segments.size() &&
        std::equal(shown.begin(), shown.end(), segments.begin(), [](const auto& a, const auto& b) {
            return a.title == b.title && a.tag == b.tag && a.enabled == b.enabled;
        });
    if (!same)
        m_quality->setSegments(segments);
    // Setting the current tag here reflects the manager's value, so no signal of the picker may
    // reach the handler that writes the quality.
    const QSignalBlocker blocker(m_quality);
    m_quality->setCurrentTag(int(camera ? camera->videoQuality() : CameraManager::VideoQuality::hd1080p));
    m_quality->setToolTip(plainToolTip(VideoPreferencesTab::captureFormatToolTip(int(offered.size()))));
}

}  // namespace corvallet
