/*
 * Builds the rack panel, a picture column and an information column under a border and a banner,
 * and keeps it current. Watched signals and a 250 ms ticker lead to refresh(), which pulls the
 * values from the app state and the sources and writes them into widgets made once by build().
 * Toasts, pills and meter rows are instead made and deleted as their lists change. Disk figures
 * are read on a serial queue and come back through applyDisk(), which refreshes only when they
 * differ. The accessors at the end report what the widgets show.
 */
#include "ui/stagedisplay/RackDisplayView.h"
#include "ui/kit/HandBackOf.h"

#include "appstate/AppState.h"
#include "appstate/StopReason.h"
#include "appstate/TimecodeClock.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "model/SessionFilename.h"
#include "shared-client/HexColor.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/RollingText.h"
#include "ui/kit/Surface.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"
#include "ui/mainwindow/ConnectivityPillView.h"
#include "ui/preferences/StatusDot.h"
#include "ui/stagedisplay/QRCodeView.h"
#include "ui/stagedisplay/RackCapsule.h"
#include "ui/stagedisplay/RackRecordControl.h"
#include "ui/stagedisplay/RackStageMessagePill.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

#include <utility>

namespace corvallet {

namespace {

constexpr int kCanvasWidth = 1280;
constexpr int kCanvasHeight = 400;
constexpr int kVideoWidth = 711;  // 400 × 16 / 9, rounded down
const QColor kRackRed = QColor::fromRgbF(0.95f, 0.15f, 0.15f);

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

void styleRackLabel(QLabel* label, qreal size, Typography::Weight weight, const QColor& color, bool monospaced = false)
{
    label->setFont(monospaced ? Typography::monospacedFont(size, weight) : Typography::systemFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* rackLabel(qreal size, Typography::Weight weight, const QColor& color, bool monospaced = false)
{
    auto* label = new PlainLabel;
    styleRackLabel(label, size, weight, color, monospaced);
    return label;
}

// Writes the palette only on a real change: refresh() calls this at least four times a second, and
// a new palette makes Qt repaint the label.
void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Leaves the label alone when the text is equal, so a tick with nothing new costs no repaint and
// no new layout.
void setLabelText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

QColor secondary()
{
    return Palette::withOpacity(Palette::white(), 0.55);
}

}  // namespace

namespace {

// The state border, 5 points inside the canvas's edge; lets every touch through.
class RackBorder : public QWidget {
public:
    explicit RackBorder(QWidget* parent) : QWidget(parent)
    {
        // The border is as large as the canvas and is raised above the columns, so without this it
        // would take the clicks meant for the record control.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    std::optional<QColor> color;
    void setColor(std::optional<QColor> c)
    {
        // No colour is a state of its own: it compares equal to itself and paints nothing.
        if (c == color)
            return;
        color = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!color)
            return;
        QPainter painter(this);
        painter.setPen(QPen(*color, 5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
    }
};

// A label of the figures line: grey name, white value.
QWidget* statistic(const QString& name, QLabel*& value)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* label = rackLabel(9, Typography::Weight::Bold, secondary());
    label->setText(name);
    // The value label is handed back through the reference, which is how the caller's member gets
    // set while the row is built. Only the CPU figure is monospaced.
    value = rackLabel(13, Typography::Weight::Semibold, Qt::white, name == QLatin1String("CPU"));
    row->addWidget(label, 0, Qt::AlignBaseline);
    row->addWidget(value, 0, Qt::AlignBaseline);
    return box;
}

QLabel* separatorDot()
{
    QLabel* dot = rackLabel(13, Typography::Weight::Semibold, secondary());
    dot->setText(QStringLiteral("\u00B7"));
    return dot;
}

}  // namespace

// A clock given in the sources replaces the system time for all that is timed from here: the
// elapsed text, the pixel shift and the pills.
QDateTime RackDisplayView::wallNow() const
{
    return m_sources.now ? m_sources.now() : QDateTime::currentDateTime();
}

QColor RackDisplayView::recordingRed()
{
    static const QColor red = rgb(0.95, 0.15, 0.15);
    return red;
}

QColor RackDisplayView::noteBlue()
{
    static const QColor blue = rgb(0.23, 0.43, 0.96);
    return blue;
}

// The order of the steps matters. build() makes the widgets that refresh() writes to, and the last
// seen recording state and encoder tick are stored before their signals are connected, so the
// state found at the start raises no toast. A null scheduler means the main thread's.
RackDisplayView::RackDisplayView(AppState& state, Sources sources, bool isPreview, Scheduler* scheduler,
                                 QWidget* parent)
    : QWidget(parent), m_state(state), m_sources(std::move(sources)), m_isPreview(isPreview),
      m_scheduler(scheduler ? scheduler : &mainThreadScheduler()),
      m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.Corvallet.rack.disk"))),
      m_alive(std::make_shared<int>(0))
{
    setObjectName(QStringLiteral("rackDisplay"));
    setFixedSize(kCanvasWidth, kCanvasHeight);
    // Promises Qt that paintEvent() covers the whole rectangle, so the background is not erased
    // first. paintEvent() must therefore go on filling all of it, or old pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
    build();

    m_lastRecording = m_state.isRecording();
    m_lastEncoderTick = m_state.encoderRecoveryTick();
    // Every change of the take's state and of the encoder's recovery raises
    // its toast, however quickly the next one follows.
    connect(&m_state, &AppState::isRecordingChanged, this, [this] {
        const bool recording = m_state.isRecording();
        // A notice that brings no new value raises no second toast.
        if (recording == m_lastRecording)
            return;
        m_lastRecording = recording;
        if (recording)
            showToast(QStringLiteral("record.circle.fill"), QStringLiteral("Recording started"), recordingRed());
        else
            showToast(QStringLiteral("stop.fill"), QStringLiteral("Recording stopped"), Palette::gray());
        // The disk is read at once here instead of at the next slow tick, which may be up to 5 s
        // away.
        readDisk();
    });
    connect(&m_state, &AppState::encoderRecoveryTickChanged, this, [this] {
        if (m_state.encoderRecoveryTick() == m_lastEncoderTick)
            return;
        m_lastEncoderTick = m_state.encoderRecoveryTick();
        showToast(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Recording continued \u00B7 new file"),
                  recordingRed());
    });

    // An empty label makes the next refresh() work the take out again. These connections stand
    // before the watches on the same signals because Qt calls slots in the order they were
    // connected, so the label is already cleared when a refresh is asked for.
    for (auto signal : {&AppState::showNameChanged, &AppState::sessionTypeChanged, &AppState::currentRecordingInfoChanged,
                        &AppState::isRecordingChanged})
        connect(&m_state, signal, this, [this] { m_takeLabel.clear(); });
    // Watched signals bring a change to the panel without waiting for the fast clock. The figures
    // and the links from the sources have no signal here, so their changes are picked up by
    // polling in refresh().
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    for (auto signal : {&AppState::isRecordingChanged, &AppState::recordingStartedAtChanged, &AppState::ltcStatusChanged,
                        &AppState::timecodeSourceChanged, &AppState::sessionTypeChanged, &AppState::showNameChanged,
                        &AppState::currentRecordingInfoChanged, &AppState::lightingCueChanged,
                        &AppState::sessionLightingCueFiresChanged, &AppState::videoSourceModeChanged})
        m_refresh->watch(&m_state, signal);
    m_refresh->watch(&m_state.timecodeClock(), &TimecodeClock::currentLTCChanged);
    if (m_sources.liveServer)
        m_refresh->watch(m_sources.liveServer, &CorvalletLiveServer::changed);

    // The fast clock moves the clock-driven texts four times a second; the
    // slow one shifts the content and reads the disk.
    m_fast = std::make_unique<Ticker>(std::chrono::milliseconds(250), [this](std::chrono::nanoseconds) { refresh(); },
                                      m_scheduler);
    m_fast->attach(this);
    m_fast->start();
    m_slow = std::make_unique<Ticker>(
        std::chrono::seconds(5),
        [this](std::chrono::nanoseconds) {
            shift();
            readDisk();
        },
        m_scheduler);
    m_slow->attach(this);
    m_slow->start();

    // A first pass by hand fills the panel before either clock ticks. Its refresh() also stores
    // the first figures as the baseline for toasts, and the disk texts read as unknown until a
    // reading has come back.
    shift();
    refresh();
    readDisk();
}

// A reading under way holds the last reference to the queue, which then ends
// on its own thread; the figures find the view gone.
RackDisplayView::~RackDisplayView()
{
    // The token expires first, so a result arriving from now on is dropped by the check in
    // readDisk(). The QPointer there would not be enough alone, since it is cleared only later, in
    // the base class's destructor.
    m_alive.reset();
    m_queue.reset();
}

QSize RackDisplayView::sizeHint() const
{
    return {kCanvasWidth, kCanvasHeight};
}

void RackDisplayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

// Everything visible hangs under m_content, which is the widget that shift() moves, so both
// columns, the border and the banner drift together. The strip uncovered at an edge shows the
// black that the view itself paints.
void RackDisplayView::build()
{
    m_content = made(new QWidget(this));
    m_content->setGeometry(0, 0, kCanvasWidth, kCanvasHeight);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_video = made(new QWidget);
    m_video->setFixedSize(kVideoWidth, kCanvasHeight);
    QPalette black = m_video->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_video->setPalette(black);
    m_video->setAutoFillBackground(true);
    buildVideoColumn(m_video);
    row->addWidget(m_video);
    // The picture column is fixed at 711, and the stretch of 1 gives this one the remaining 569.
    row->addWidget(buildInfoColumn(), 1);

    // The border lies over the row and is not part of its layout, so its geometry is set by hand.
    m_border = made(new RackBorder(m_content));
    m_border->setGeometry(0, 0, kCanvasWidth, kCanvasHeight);

    RackCapsule::Look banner;
    banner.font = Typography::systemFont(26, Typography::Weight::Heavy);
    banner.text = Qt::black;
    banner.symbol = QStringLiteral("message.badge.waveform");
    banner.symbolColor = Qt::black;
    banner.symbolSize = 26;
    banner.spacing = 12;
    banner.padX = 22;
    banner.padY = 10;
    // Caps the text at 1120 and leaves 160 of the canvas for the symbol, the padding and the
    // margins.
    banner.maxTextWidth = kCanvasWidth - 160;
    m_banner = made(new RackCapsule(banner, m_content));
    m_banner->hide();
    // The banner slides down from the top edge and fades as it comes and goes.
    m_bannerMotion = new AnimatedVisibility(m_banner, AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Top),
                                            Motion::spring(0.5, 0.85), this);
    // No layout manages the overlays, so they need a first placement here. refresh() repeats it,
    // because new texts change the capsules' sizes.
    placeOverlays();
}

void RackDisplayView::buildVideoColumn(QWidget* column)
{
    // Later siblings are stacked above earlier ones, so the picture has to be parented first for
    // the overlays to lie on top of it. With no picture maker, or one that returns null, the
    // column stays black.
    if (m_sources.makePicture) {
        if (QWidget* picture = m_sources.makePicture()) {
            picture->setParent(column);
            picture->setGeometry(0, 0, kVideoWidth, kCanvasHeight);
            made(picture);
        }
    }
    // The pill exists only with a live server, which is why placeOverlays() tests m_pill before
    // using it.
    if (m_sources.liveServer)
        m_pill = made(new RackStageMessagePill(*m_sources.liveServer, m_scheduler, column));

    RackCapsule::Look wordmark;
    wordmark.font = Typography::systemFont(32, Typography::Weight::Bold);
    wordmark.font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    // Ultra-thin material with a sheen from the top, an inner border shading
    // down from white and a soft shadow.
    wordmark.material = Surface::Material::UltraThin;
    wordmark.gloss = Palette::withOpacity(Palette::white(), 0.18);
    wordmark.edge = Palette::withOpacity(Palette::white(), 0.55);
    wordmark.edgeBottom = Palette::withOpacity(Palette::white(), 0.08);
    wordmark.shadow = Surface::Shadow{Palette::withOpacity(Qt::black, 0.35), 8, QPointF(0, 2)};
    // Asked for at 96, twice the side of 48 given below, so that it has enough pixels for a screen
    // with a device pixel ratio of 2. An application without an icon gives a null pixmap and a
    // side of 0.
    wordmark.image = QApplication::windowIcon().pixmap(96, 96);
    wordmark.imageSide = wordmark.image.isNull() ? 0 : 48;
    wordmark.spacing = 14;
    wordmark.padX = 18;
    wordmark.padY = 10;
    m_wordmark = made(new RackCapsule(wordmark, column));
    m_wordmark->setText(QStringLiteral("Corvallet"));

    RackCapsule::Look badge;
    badge.font = Typography::systemFont(16, Typography::Weight::Heavy);
    badge.font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    badge.material = Surface::Material::UltraThin;
    badge.fill = Palette::withOpacity(kRackRed, 0.28);
    badge.shadow = Surface::Shadow{Palette::withOpacity(Qt::black, 0.35), 6, QPointF(0, 2)};
    badge.edge = Palette::withOpacity(kRackRed, 0.7);
    badge.edgeWidth = 1.5;
    badge.dot = kRackRed;
    badge.dotSide = 11;
    badge.padX = 16;
    badge.padY = 8;
    // The text is set once; refresh() only shows the badge while no take is being recorded and
    // hides it otherwise.
    m_notRecording = made(new RackCapsule(badge, column));
    m_notRecording->setText(QStringLiteral("NOT RECORDING"));


    // Like the pill, this is optional and leaves its member unset when the source is missing.
    if (m_sources.showState) {
        m_showState = made(new ShowStateWidgetRenderView(m_sources.showState, m_scheduler, column));
    }
}

// Stacks the rows from the top down and puts a stretch before the last one, which holds the bottom
// row at the lower edge however many links or meters there are. Labels that change are kept in
// members and mostly start empty, to be filled by the first refresh().
QWidget* RackDisplayView::buildInfoColumn()
{
    auto* info = made(new QWidget);
    auto* column = new QVBoxLayout(info);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(10);

    // Status row.
    auto* status = new QHBoxLayout;
    status->setSpacing(12);
    auto* dot = made(new StatusDot(20));
    m_recordingDot = dot;
    m_statusWord = made(rackLabel(27, Typography::Weight::Heavy, Palette::gray()));
    // Elapsed time and timecode are monospaced, so the row does not jitter as their digits change.
    m_elapsed = made(rackLabel(27, Typography::Weight::Semibold, Qt::white, true));
    auto* clock = new QVBoxLayout;
    clock->setSpacing(1);
    m_timecode = made(rackLabel(24, Typography::Weight::Semibold, Qt::white, true));
    m_sourceLine = made(rackLabel(11, Typography::Weight::Bold, Qt::white));
    clock->addWidget(m_timecode, 0, Qt::AlignRight);
    clock->addWidget(m_sourceLine, 0, Qt::AlignRight);
    status->addWidget(dot);
    status->addWidget(m_statusWord);
    status->addWidget(m_elapsed);
    status->addStretch(1);
    status->addLayout(clock);
    column->addLayout(status);

    // Session row.
    auto* session = new QHBoxLayout;
    session->setSpacing(8);
    m_session = made(rackLabel(12, Typography::Weight::Bold, noteBlue()));
    m_showDot = made(rackLabel(13, Typography::Weight::Regular, secondary()));
    m_showDot->setText(QStringLiteral("\u00B7"));
    m_showName = made(rackLabel(13, Typography::Weight::Regular, Palette::withOpacity(Qt::white, 0.85)));
    m_showName->setMinimumWidth(0);
    // With the width hint ignored, a long show name is cut to the space its neighbours leave and
    // cannot push the time left out of the row. The cue label below uses the same policy for the
    // same reason.
    m_showName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_timeLeft = made(rackLabel(13, Typography::Weight::Regular, Palette::withOpacity(Qt::white, 0.7), true));
    session->addWidget(m_session);
    session->addWidget(m_showDot);
    session->addWidget(m_showName, 1);
    session->addWidget(m_timeLeft);
    column->addLayout(session);

    // Links row.
    m_links = made(new QWidget);
    // The parent argument installs the layout on m_links, and updatePills() reaches it again
    // through m_links->layout().
    new FlowLayout(m_links, 7, 6);
    column->addWidget(m_links);

    // Cue row.
    auto* cue = new QHBoxLayout;
    cue->setSpacing(10);
    // The cue number counts up with a spring as it changes.
    m_cueNumber = made(new RollingTextLabel(Motion::spring(0.35, 0.85)));
    styleRackLabel(m_cueNumber, 20, Typography::Weight::Bold, secondary());
    m_cueLabel = made(rackLabel(18, Typography::Weight::Regular, Palette::withOpacity(Qt::white, 0.85)));
    m_cueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_previousRun = made(rackLabel(14, Typography::Weight::Regular, secondary()));
    cue->addWidget(m_cueNumber);
    cue->addWidget(m_cueLabel, 1);
    cue->addWidget(m_previousRun);
    column->addLayout(cue);

    // Meters.
    auto* meters = made(new QWidget);
    // Of these 270 points each row gives 104 to the track's name and 8 to the gap, which leaves
    // 158 for the meter.
    meters->setFixedWidth(270);
    m_meterColumn = new QVBoxLayout(meters);
    m_meterColumn->setContentsMargins(0, 0, 0, 0);
    m_meterColumn->setSpacing(8);
    column->addWidget(meters, 0, Qt::AlignLeft);
    column->addStretch(1);

    // Bottom row.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(14);
    m_liveNotesOff = made(rackLabel(12, Typography::Weight::Regular, secondary()));
    m_liveNotesOff->setText(QStringLiteral("Live Notes off"));
    bottom->addWidget(m_liveNotesOff, 0, Qt::AlignBottom);
    bottom->addStretch(1);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(8);
    figures->addWidget(made(statistic(QStringLiteral("DISK"), m_diskFree)));
    figures->addWidget(made(separatorDot()));
    figures->addWidget(made(statistic(QStringLiteral("NOTES"), m_notes)));
    figures->addWidget(made(separatorDot()));
    // The trailing dot sits inside this box with the viewer count, so hiding the box removes both
    // and does not leave two dots side by side.
    m_viewersStat = made(new QWidget);
    auto* viewersRow = new QHBoxLayout(m_viewersStat);
    viewersRow->setContentsMargins(0, 0, 0, 0);
    viewersRow->setSpacing(8);
    viewersRow->addWidget(made(statistic(QStringLiteral("IN"), m_viewers)));
    viewersRow->addWidget(made(separatorDot()));
    figures->addWidget(m_viewersStat);
    figures->addWidget(made(statistic(QStringLiteral("CPU"), m_cpu)));
    bottom->addLayout(figures);
    bottom->setAlignment(figures, Qt::AlignBottom);

    auto* end = new QVBoxLayout;
    end->setSpacing(5);
    // Code and caption share one box, so a single call in refresh() shows or hides the pair in
    // exchange for the "Live Notes off" label.
    m_codeColumn = made(new QWidget);
    auto* code = new QVBoxLayout(m_codeColumn);
    code->setContentsMargins(0, 0, 0, 0);
    code->setSpacing(5);
    m_code = made(new QRCodeView(104));
    m_codeCaption = made(rackLabel(9, Typography::Weight::Semibold, secondary()));
    code->addWidget(m_code, 0, Qt::AlignHCenter);
    code->addWidget(m_codeCaption, 0, Qt::AlignHCenter);
    end->addWidget(m_codeColumn, 0, Qt::AlignHCenter);
    // The callbacks hold the app state and not the view, so the state has to outlive the control.
    // They only hand in a request; the panel turns to recording when the state itself reports it.
    AppState* state = &m_state;
    m_recordControl = made(new RackRecordControl(
        [state] { state->raiseRequest(RaisedRequest::record, __FILE__, __LINE__); },
        [state] { state->submitStopRequest(StopReason::heldOrConfirmed(), QString(), __FILE__, __LINE__); },
        m_scheduler));
    m_recordControl->setRecording(m_state.isRecording());
    end->addWidget(m_recordControl, 0, Qt::AlignHCenter);
    bottom->addLayout(end);
    bottom->setAlignment(end, Qt::AlignBottom);
    column->addLayout(bottom);
    return info;
}

// Runs in every refresh(), because any changed text may have changed a capsule's size. Each
// overlay is resized first and moved afterwards, since the centred and right-aligned ones need
// their final width.
void RackDisplayView::placeOverlays()
{
    const auto centred = [](QWidget* w, int y) {
        w->adjustSize();
        // Centred on the picture column and not on the whole canvas: a width of 300 starts at (711
        // - 300) / 2 = 205 in whole numbers.
        w->move((kVideoWidth - w->width()) / 2, y);
    };
    if (m_pill) {
        m_pill->adjustSize();
        centred(m_pill, 10);
    }
    m_wordmark->adjustSize();
    m_wordmark->move(m_wordmark->originFor({16, 16}));
    m_notRecording->adjustSize();
    // Aligned to the right by the capsule's own width and not the widget's: a capsule 180 wide
    // starts at 711 - 16 - 180 = 515.
    m_notRecording->move(m_notRecording->originFor({kVideoWidth - 16 - m_notRecording->capsuleSize().width(), 16}));
    placeToasts();
    // The box pads its 150 by 72 face by 16 on every side.
    if (m_showState)
        m_showState->move(0, kCanvasHeight - m_showState->height());
    m_banner->adjustSize();
    // Given to the motion and not applied with move(), because a refresh may come while the banner
    // is still sliding.
    m_bannerMotion->setRestingPos(QPoint((kCanvasWidth - m_banner->width()) / 2, 16));
    // The order sets the stacking: the border goes above both columns, then the banner above the
    // border.
    m_border->raise();
    m_banner->raise();
}

// The offset follows from the clock alone, so no phase is stored between ticks. toPoint() rounds
// to whole pixels: (2.6, -1.2) moves the content to (3, -1), and two ticks in a row often give the
// same place.
void RackDisplayView::shift()
{
    const QPointF offset = RackDisplayTexts::pixelShift(RackDisplayTexts::pixelShiftTime(wallNow()));
    m_content->move(offset.toPoint());
}

// Reads all values anew instead of being told what changed, so any signal or tick may call it.
// Comparisons before many of the writes keep a pass without news cheap. It touches widgets and so
// belongs on their thread, after build().
void RackDisplayView::refresh()
{
    using namespace RackDisplayTexts;
    const bool recording = m_state.isRecording();
    const QDateTime now = wallNow();
    m_recordControl->setRecording(recording);

    // Status row.
    m_recordingDot->setColor(recording ? kRackRed : Palette::gray());
    setLabelText(m_statusWord, recording ? QStringLiteral("REC") : QStringLiteral("IDLE"));
    setLabelColor(m_statusWord, recording ? rgb(0.95, 0.25, 0.25) : Palette::gray());
    setLabelText(m_elapsed, elapsedText(recording, m_state.recordingStartedAt(), now));
    const LTCStatus ltc = m_state.ltcStatus();
    const QColor statusColour = ltc == LTCStatus::locked       ? rgb(0.2, 0.9, 0.2)
        : ltc == LTCStatus::weakSignal                         ? rgb(1.0, 0.8, 0.0)
                                                               : rgb(0.95, 0.15, 0.15);
    setLabelText(m_timecode, m_state.timecodeClock().currentLTC());
    // Both a weak and a missing signal leave the digits white; the source line below tells the two
    // apart by colour.
    setLabelColor(m_timecode, ltc == LTCStatus::locked ? rgb(0.2, 0.85, 0.4) : QColor(Qt::white));
    setLabelText(m_sourceLine, timecodeSourceWord(m_state.timecodeSource()) + QStringLiteral(" \u00B7 ") + ltcStatusWord(ltc));
    setLabelColor(m_sourceLine, statusColour);

    // Session row: the take being recorded, else the one the control would
    // start (worked out again only when the show, the session or the take
    // changed, not on every tick).
    if (m_takeLabel.isEmpty()) {
        if (const auto info = m_state.currentRecordingInfo()) {
            m_takeLabel = QString::number(info->baseNumber)
                + (info->letterIndex ? SessionFilename::letterSuffix(*info->letterIndex) : QString());
        }
        // QString::number() does not return an empty string, so this holds only when there is no
        // current recording. After this block the label is filled and is reused until one of the
        // signals connected in the constructor clears it.
        if (m_takeLabel.isEmpty()) {
            const SessionFilename next = SessionFilename::next(m_state.showName(), m_state.sessionType(), m_state.defaults());
            m_takeLabel = QString::number(next.baseNumber)
                + (next.letterIndex ? SessionFilename::letterSuffix(*next.letterIndex) : QString());
        }
    }
    setLabelText(m_session, sessionName(m_state.sessionType()).toUpper() + QLatin1Char(' ') + m_takeLabel);
    const QString show = m_state.showName();
    m_showDot->setVisible(!show.isEmpty());
    m_showName->setVisible(!show.isEmpty());
    setLabelText(m_showName, show);
    // m_disk is unset until the first reading arrives, and the text is blank for that time.
    setLabelText(m_timeLeft, timeLeftText(m_disk ? m_disk->freeBytes : std::nullopt,
                                          m_state.estimatedRecordingBytesPerSecond(1920, 1080)));

    // Cue row.
    const auto cue = m_state.lightingCue();
    m_cueNumber->setRollingText(cueNumberText(cue ? std::optional<double>(cue->cueNumber) : std::nullopt));
    setLabelColor(m_cueNumber, cue ? QColor(Qt::white) : secondary());
    // Needs both a cue and a label of its own; otherwise the label widget is hidden and emptied,
    // so no earlier cue's text stays in it.
    const bool labelled = cue && !cue->label.isEmpty();
    m_cueLabel->setVisible(labelled);
    setLabelText(m_cueLabel, labelled ? QStringLiteral("\u201C") + cue->label + QStringLiteral("\u201D") : QString());
    const auto previous = previousCueRunText(m_state.sessionLightingCueFires());
    m_previousRun->setVisible(previous.has_value());
    setLabelText(m_previousRun, previous ? QStringLiteral("\u00B7 prev ran ") + *previous : QString());

    // The managers' figures.
    const Figures figures = m_sources.figures ? m_sources.figures() : Figures{};
    watchForToasts(figures);
    updateMeters(figures);
    updatePills();
    setLabelText(m_diskFree, diskFreeText(m_disk ? m_disk->availableBytes : std::nullopt));
    setLabelText(m_notes, QString::number(figures.notesCount));
    const int viewers = viewerCount(figures.lanViewers, figures.cloudPresence);
    m_viewersStat->setVisible(viewers >= 1);
    setLabelText(m_viewers, QString::number(viewers));
    setLabelText(m_cpu, cpuText(figures.cpuPercent));
    // The limits themselves belong to the lower band: 80 is still orange and 60 still white. NaN
    // fails both comparisons and stays white, matching the 0% that cpuText() prints for it.
    setLabelColor(m_cpu, figures.cpuPercent > 80 ? rgb(0.95, 0.15, 0.15)
                                                 : figures.cpuPercent > 60 ? rgb(1.0, 0.6, 0.0) : QColor(Qt::white));
    const auto link = liveNotesURL(figures.liveNotes);
    m_liveNotesOff->setVisible(!link);
    m_codeColumn->setVisible(link.has_value());
    // Only a new link is passed on, so the ticks do not set the same code again four times a
    // second.
    if (link && m_code->content() != *link)
        m_code->setContent(*link);
    setLabelText(m_codeCaption, cloudLiveNotesActive(figures.liveNotes) ? QStringLiteral("Live Notes \u00B7 cloud")
                                                                        : QStringLiteral("Live Notes \u00B7 LAN"));

    // Picture overlays, border and banner.
    m_notRecording->setVisible(!recording);
    // RackBorder is local to this file, hence the cast. Recording is red even in a preview; when
    // idle, a preview has no border and the real panel a green one.
    static_cast<RackBorder*>(m_border)->setColor(recording ? std::optional<QColor>(kRackRed)
                                                 : m_isPreview ? std::nullopt
                                                               : std::optional<QColor>(rgb(0.2, 0.85, 0.3)));
    const QString message = m_sources.liveServer ? m_sources.liveServer->operatorMessageText() : QString();
    // Without a message the banner's text and fill are left as they are, so it still carries the
    // last message while it slides away.
    if (!message.isEmpty()) {
        const QString colour = m_sources.liveServer->operatorMessageColor();
        QColor fill = colour.isEmpty() ? Palette::orange() : CorvalletKit::colorFromHexString(colour);
        fill.setAlphaF(0.92f);
        m_banner->setFill(fill);
        m_banner->setText(message);
    }
    // Comes after the texts and the visibility are set, because the placement measures the
    // capsules as they are now.
    placeOverlays();
    // True only when the two disagree, that is a message with the banner away or no message with
    // the banner shown. The motion is thus started once for each change and not again on each
    // tick.
    if (message.isEmpty() == m_bannerMotion->isShown())
        m_bannerMotion->setVisible(!message.isEmpty());
}

// Compares each snapshot with the one before it and raises toasts for what has grown. A count that
// falls is only stored, and a rise of several between two passes, such as notes going from 3 to 5,
// gives one toast.
void RackDisplayView::watchForToasts(const Figures& now)
{
    if (!m_lastFigures) {
        // What is there when the panel comes up raises nothing.
        m_lastFigures = now;
        return;
    }
    // Copied, not referenced, because the member is overwritten on the next line while the old
    // values are still needed.
    const Figures before = *m_lastFigures;
    m_lastFigures = now;
    if (now.cloudNoteToasts > before.cloudNoteToasts)
        showToast(QStringLiteral("bubble.left.fill"),
                  RackDisplayTexts::cloudNoteLine(now.lastCloudNoteAuthor, now.lastCloudNoteText), noteBlue());
    if (now.notesCount > before.notesCount)
        showToast(QStringLiteral("note.text"), QStringLiteral("New note"), noteBlue());
    const auto cues = [this](const RunningCues& was, const RunningCues& is, const QString& name, const QString& icon,
                             const QColor& tint) {
        if (is.count > was.count)
            showToast(icon, name + QLatin1Char(' ') + RackDisplayTexts::joinedCueTitle(is.lastNumber, is.lastName), tint);
    };
    cues(before.qlab, now.qlab, QStringLiteral("QLab"), QStringLiteral("play.fill"), QColor::fromRgbF(107 / 255.f, 78 / 255.f, 1.f));
    // This source is followed by its label and not by a count, so a different label is the sign of
    // a new cue. An empty one means that nothing runs and raises no toast.
    if (now.pixeraLabel != before.pixeraLabel && !now.pixeraLabel.isEmpty())
        showToast(QStringLiteral("play.rectangle.fill"), QStringLiteral("Pixera ") + now.pixeraLabel, rgb(0.83, 0.68, 0.21));
    cues(before.disguise, now.disguise, QStringLiteral("disguise"), QStringLiteral("play.rectangle.fill"), Qt::white);
    cues(before.millumin, now.millumin, QStringLiteral("Millumin"), QStringLiteral("play.rectangle.fill"), rgb(0.1, 0.63, 1.0));
}

void RackDisplayView::showToast(const QString& icon, const QString& text, const QColor& tint)
{
    const QUuid id = QUuid::createUuid();
    m_toasts.append({id, icon, text, tint});
    // The oldest entries give way first when the list is over its limit. Their timers still run
    // and later find nothing to remove.
    while (m_toasts.size() > maxToasts)
        m_toasts.removeFirst();
    // The timer may fire after the view has gone, so the callback holds a guarded pointer. It
    // looks the toast up by id because its index shifts as older ones leave.
    const QPointer<RackDisplayView> self(this);
    m_scheduler->schedule(toastLife, [self, id] {
        if (!self)
            return;
        const auto removed = self->m_toasts.removeIf([&id](const RackToast& t) { return t.id == id; });
        // Nothing removed means that the limit had already pushed this toast out, and the stack
        // was updated then.
        if (removed > 0)
            self->updateToastStack();
    });
    updateToastStack();
}

QStringList RackDisplayView::shownToastTexts() const
{
    QStringList texts;
    // Starts at the first toast on screen: with six in the list and four shown that is index 2.
    // The lower bound of 0 covers a list shorter than the number shown.
    for (qsizetype i = std::max<qsizetype>(0, m_toasts.size() - shownToasts); i < m_toasts.size(); ++i)
        texts.append(m_toasts[i].text);
    return texts;
}

// Brings the capsules in line with m_toasts by comparing ids, so a toast that stays keeps its
// capsule and whatever motion it is in. Only the differences are dismissed or created.
void RackDisplayView::updateToastStack()
{
    // The last four toasts are on screen: those that left the four slide out
    // towards the trailing edge and fade, new ones come in from the leading
    // edge; toasts always leave at the top and come in at the bottom.
    QSet<QUuid> wanted;
    for (qsizetype i = std::max<qsizetype>(0, m_toasts.size() - shownToasts); i < m_toasts.size(); ++i)
        wanted.insert(m_toasts[i].id);
    QList<ToastCapsule> staying;
    QSet<QUuid> present;
    for (const ToastCapsule& shown : std::as_const(m_toastCapsules)) {
        if (wanted.contains(shown.id)) {
            staying.append(shown);
            present.insert(shown.id);
            continue;
        }
        // Gone from the four: out towards the trailing edge, then away.
        AnimatedVisibility* motion = shown.motion;
        RackCapsule* capsule = shown.capsule;
        motion->setTransition(AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Trailing));
        motion->setAnimation(Motion::easeOut(0.4));
        // Connected before hide() so that the signal cannot be missed. The motion is a child of
        // the capsule and is still emitting at this point, so the capsule must not be deleted
        // directly; deleteLater() waits until control is back in the event loop.
        connect(motion, &AnimatedVisibility::hidden, capsule, [capsule] { capsule->deleteLater(); });
        motion->hide();
    }
    // Capsules on their way out are dropped from the list now, so placeToasts() closes the gap
    // without waiting for them to finish sliding.
    m_toastCapsules = staying;
    for (qsizetype i = std::max<qsizetype>(0, m_toasts.size() - shownToasts); i < m_toasts.size(); ++i) {
        const RackToast& toast = m_toasts[i];
        if (present.contains(toast.id))
            continue;
        RackCapsule::Look look;
        look.font = Typography::systemFont(15, Typography::Weight::Semibold);
        look.material = Surface::Material::UltraThin;
        look.edge = Palette::withOpacity(toast.tint, 0.55);
        look.shadow = Surface::Shadow{Palette::withOpacity(Qt::black, 0.35), 6, QPointF(0, 2)};
        look.edgeWidth = 1.2;
        look.symbol = toast.icon;
        look.symbolColor = toast.tint;
        look.maxTextWidth = 320;
        auto* capsule = made(new RackCapsule(look, m_video));
        capsule->setText(toast.text);
        capsule->setProperty("toastID", toast.id.toString());
        capsule->hide();
        auto* motion = new AnimatedVisibility(capsule, AnimatedVisibility::moveAndFade(AnimatedVisibility::Edge::Leading),
                                              Motion::spring035(), capsule);
        // New toasts stand at the end of m_toasts, so appending keeps the capsules ordered from
        // oldest to newest, as placeToasts() expects.
        m_toastCapsules.append({toast.id, capsule, motion});
    }
    // The resting places have to be known before show() starts, or a new capsule would slide to
    // the wrong spot.
    placeToasts();
    for (const ToastCapsule& shown : std::as_const(m_toastCapsules))
        if (!shown.motion->isShown())
            shown.motion->show();
}

void RackDisplayView::placeToasts()
{
    // A column 8 apart, centred, its last toast 16 above the bottom edge.
    int height = 0;
    // The gap is counted from the second capsule on. Two capsules 40 high make 40 + 8 + 40 = 88,
    // so the first starts at 400 - 16 - 88 = 296 and the second at 344, ending at 384.
    for (const ToastCapsule& shown : std::as_const(m_toastCapsules))
        height += shown.capsule->capsuleSize().height() + (height > 0 ? 8 : 0);
    int y = kCanvasHeight - 16 - height;
    for (const ToastCapsule& shown : std::as_const(m_toastCapsules)) {
        const QSize size = shown.capsule->capsuleSize();
        shown.capsule->resize(shown.capsule->sizeHint());
        // The stack is measured in capsule sizes while the widget is resized to its own hint.
        // originFor() turns the capsule's corner into the position that the widget needs.
        shown.motion->setRestingPos(shown.capsule->originFor({(kVideoWidth - size.width()) / 2, y}));
        y += size.height() + 8;
    }
}

void RackDisplayView::updatePills()
{
    const QList<ConnectivityPip> pips =
        m_sources.links ? ConnectivityPips::buildPips(m_sources.links(), wallNow()) : QList<ConnectivityPip>{};
    // Ids are compared place by place, so a new order counts as a change too. With the same ids in
    // the same order the widgets stay and only take the new values.
    bool same = pips.size() == m_pills.size();
    for (qsizetype i = 0; same && i < pips.size(); ++i)
        same = pips[i].id == m_pills[i]->pip().id;
    if (same) {
        for (qsizetype i = 0; i < pips.size(); ++i)
            m_pills[i]->setPip(pips[i]);
        return;
    }
    // Pills come or go: the row is made again for the new list.
    qDeleteAll(m_pills);
    // The pointers dangle after the deletion, so the list is emptied before new pills go in. Qt
    // takes a deleted widget out of its layout by itself.
    m_pills.clear();
    for (const ConnectivityPip& pip : pips) {
        auto* pill = made(new ConnectivityPillView(pip, 130, 1.0, m_links));
        m_links->layout()->addWidget(pill);
        m_pills.append(pill);
    }
}

void RackDisplayView::updateMeters(const Figures& figures)
{
    // Collects the first three enabled tracks with their places in the full list. If tracks 0 and
    // 2 of four are enabled, the indexes are 0 and 2, and those are used to look up names and
    // levels.
    QStringList ids;
    QList<int> indexes;
    for (int i = 0; i < figures.tracks.size() && ids.size() < 3; ++i) {
        if (!figures.tracks[i].enabled)
            continue;
        ids.append(figures.tracks[i].id);
        indexes.append(i);
    }
    // The indexes are compared as well as the ids, because a track that moves within the list
    // keeps its id but then has its level, and its default name, at another place.
    if (ids != m_meterIDs || indexes != m_meterIndexes) {
        // takeAt() passes the item to the caller, and a layout item does not own its widget, so
        // both are deleted here. Deleting the row also deletes the label and meter inside it,
        // which is why the two lists are cleared next.
        while (QLayoutItem* item = m_meterColumn->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_meterLabels.clear();
        m_meters.clear();
        for (int k = 0; k < ids.size(); ++k) {
            auto* row = made(new QWidget);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            QLabel* label = made(rackLabel(12, Typography::Weight::Bold, secondary(), true));
            label->setFixedWidth(104);
            auto* meter = made(new LevelMeterWidget);
            meter->setFixedHeight(12);
            meter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            meter->setTint(Palette::green());
            meter->setZones(0.7f, 0.85f);
            line->addWidget(label);
            line->addWidget(meter, 1);
            m_meterColumn->addWidget(row);
            m_meterLabels.append(label);
            m_meters.append(meter);
        }
        m_meterIDs = ids;
        m_meterIndexes = indexes;
    }
    // Names and levels are written on every pass, also when the rows were kept. The block above
    // keeps m_meterIndexes as long as m_meters.
    for (int k = 0; k < m_meters.size(); ++k) {
        const int index = m_meterIndexes[k];
        setLabelText(m_meterLabels[k], RackDisplayTexts::trackLabel(figures.tracks[index].name, index));
        // There may be fewer levels than tracks; a track without one reads 0.
        m_meters[k]->setLevel(index < figures.trackLevels.size() ? figures.trackLevels[index] : 0.0f);
    }
}

void RackDisplayView::readDisk()
{
    if (!m_sources.makeDiskRead)
        return;
    // One reading at a time; one asked for meanwhile follows it, so what
    // changed since the reading began is read too.
    if (m_diskReading) {
        m_diskReadAgain = true;
        return;
    }
    // The reader is made here, on the view's thread, and only the finished function goes to the
    // queue. An empty one ends the attempt before the flag below is set, so later readings are not
    // held up.
    std::function<Disk()> read = m_sources.makeDiskRead();
    if (!read)
        return;
    m_diskReading = true;
    const QPointer<RackDisplayView> self(this);
    const std::weak_ptr<int> alive = m_alive;
    // The work on the queue's thread does not touch the view: it holds a guarded pointer and a
    // weak token, and only the function posted back looks at them. The copy of the queue keeps it
    // alive until the reading is over.
    m_queue->async([self, back = handBackOf(*this), alive, read = std::move(read), queue = m_queue]() mutable {
        const Disk disk = read();
        // Destroys what the reader captured on this thread and before the result is posted.
        read = nullptr;
        back.post([self, alive, disk] {
            // A result for a view that has gone, or has begun to go, is dropped.
            if (self && !alive.expired())
                self->applyDisk(disk);
        });
        // Last, on this thread: a queue whose view has gone ends here.
        queue.reset();
    });
}

void RackDisplayView::applyDisk(const Disk& disk)
{
    // Cleared before asking again, since readDisk() would otherwise only note the request and
    // start nothing.
    m_diskReading = false;
    // Reads and clears the flag in one step, so however many requests came during a reading, one
    // more reading follows.
    if (std::exchange(m_diskReadAgain, false))
        readDisk();
    // Equal figures need no refresh, but the further reading above has been started by then. The
    // first result differs from the unset member and so passes.
    if (m_disk == disk)
        return;
    m_disk = disk;
    refresh();
}

QString RackDisplayView::statusWord() const { return m_statusWord->text(); }
QString RackDisplayView::elapsed() const { return m_elapsed->text(); }
QString RackDisplayView::timecode() const { return m_timecode->text(); }
QString RackDisplayView::sourceLine() const { return m_sourceLine->text(); }
QString RackDisplayView::sessionLine() const { return m_session->text(); }
// isVisibleTo(this) asks whether the label would show if the view did, so this and the accessors
// like it give the right answer before the view is on screen.
QString RackDisplayView::showNameText() const { return m_showName->isVisibleTo(this) ? m_showName->text() : QString(); }
QString RackDisplayView::timeLeft() const { return m_timeLeft->text(); }
QString RackDisplayView::cueNumber() const { return m_cueNumber->text(); }
QString RackDisplayView::cueLabelText() const { return m_cueLabel->isVisibleTo(this) ? m_cueLabel->text() : QString(); }
QString RackDisplayView::previousRun() const
{
    return m_previousRun->isVisibleTo(this) ? m_previousRun->text() : QString();
}
QString RackDisplayView::diskFree() const { return m_diskFree->text(); }
QString RackDisplayView::notesCount() const { return m_notes->text(); }
QString RackDisplayView::viewers() const { return m_viewersStat->isVisibleTo(this) ? m_viewers->text() : QString(); }
QString RackDisplayView::cpu() const { return m_cpu->text(); }
QColor RackDisplayView::cpuColor() const { return m_cpu->palette().color(QPalette::WindowText); }
QString RackDisplayView::liveNotesCaption() const
{
    // The code column and the "off" label are shown in turn, so the visible one of the two decides
    // which text is current.
    return m_codeColumn->isVisibleTo(this) ? m_codeCaption->text() : m_liveNotesOff->text();
}
QString RackDisplayView::liveNotesCode() const { return m_codeColumn->isVisibleTo(this) ? m_code->content() : QString(); }
QStringList RackDisplayView::meterLabels() const
{
    QStringList labels;
    for (QLabel* label : m_meterLabels)
        labels.append(label->text());
    return labels;
}
QList<ConnectivityPip> RackDisplayView::pills() const
{
    QList<ConnectivityPip> pips;
    for (ConnectivityPillView* pill : m_pills)
        pips.append(pill->pip());
    return pips;
}
std::optional<QColor> RackDisplayView::borderColor() const { return static_cast<RackBorder*>(m_border)->color; }
bool RackDisplayView::showsNotRecordingBadge() const { return m_notRecording->isVisibleTo(this); }
// The motion's state decides and not the text, because the banner keeps its last message after
// that message has ended.
QString RackDisplayView::bannerText() const { return m_bannerMotion->isShown() ? m_banner->text() : QString(); }
QColor RackDisplayView::bannerColor() const
{
    // refresh() sets the fill at an opacity of 0.92; the alpha is put back to 1 so that the caller
    // gets the plain colour.
    QColor fill = m_banner->fill();
    fill.setAlphaF(1);
    return fill;
}
// The drift last applied by shift(), in whole pixels: at most 4 across and 3 down, to either side.
QPoint RackDisplayView::contentOffset() const { return m_content->pos(); }

}  // namespace corvallet
