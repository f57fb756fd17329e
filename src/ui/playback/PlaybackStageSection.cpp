/*
 * Shows a small 3D stage and a status header for takes with tracking data, and offers ways to
 * enlarge the stage or open it separately. Whether the stage is expanded is kept by the view; the
 * expand button and clicks on the compact stage only change it there. refresh() derives everything
 * visible from the view and its lane links, and creates the compact stage the first time it is
 * needed. The event filter turns clicks on the holder or on that stage into the expand request.
 */
#include "ui/playback/PlaybackStageSection.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/playback/PlaybackView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The palette colour alone would not be painted on a plain child widget; autoFillBackground makes
// Qt fill it with the Window role before other painting.
void stageSectionFill(QWidget* widget, const QColor& colour)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

}  // namespace

PlaybackStageSection::PlaybackStageSection(PlaybackView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("playbackStageSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    stageSectionFill(divider, Palette::white10());
    column->addWidget(divider);

    m_stageHolder = new QWidget;
    m_stageHolder->setObjectName(QStringLiteral("compactStage"));
    m_stageHolder->setFixedHeight(168);
    m_stageHolder->setToolTip(QStringLiteral("Click to expand the 3D stage"));
    // A plain QWidget has no click signal, so eventFilter() watches for the mouse release instead.
    m_stageHolder->installEventFilter(this);
    auto* holderLayout = new QVBoxLayout(m_stageHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stageHolder);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("stageHeader"));
    stageSectionFill(header, Palette::gray10());
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    auto* symbol = new PlainLabel;
    symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("cube.transparent"), 12, Palette::secondary()));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new PlainLabel(QStringLiteral("STAGE"));
    title->setFont(Typography::systemFont(11, Typography::Weight::Semibold));
    m_status = new PlainLabel;
    m_status->setObjectName(QStringLiteral("stageStatus"));
    m_status->setFont(Typography::font(Typography::TextStyle::Caption2));
    QPalette statusPalette = m_status->palette();
    statusPalette.setColor(QPalette::WindowText, Palette::secondary());
    m_status->setPalette(statusPalette);
    texts->addWidget(title);
    texts->addWidget(m_status);
    m_popOut = new QToolButton;
    m_popOut->setObjectName(QStringLiteral("stagePopOut"));
    m_popOut->setAutoRaise(true);
    m_popOut->setIcon(SymbolIcon::icon(QStringLiteral("arrow.up.forward.app"), Palette::secondary()));
    m_popOut->setToolTip(QStringLiteral("Pop out the Stage Visualizer"));
    // The link is looked up at the time of the click and may be empty; the click then does
    // nothing.
    connect(m_popOut, &QToolButton::clicked, this, [this] {
        if (m_view.links().lanes.openStageVisualizer)
            m_view.links().lanes.openStageVisualizer();
    });
    m_expand = new QToolButton;
    m_expand->setObjectName(QStringLiteral("stageExpand"));
    m_expand->setAutoRaise(true);
    // Toggles in both directions, unlike a click on the compact stage, which can only expand.
    connect(m_expand, &QToolButton::clicked, this, [this] { m_view.setStageExpanded(!m_view.stageExpanded()); });
    row->addWidget(symbol);
    row->addLayout(texts);
    row->addStretch(1);
    row->addWidget(m_popOut);
    row->addWidget(m_expand);
    column->addWidget(header);
    refresh();
}

void PlaybackStageSection::refresh()
{
    const PlaybackLaneLinks& lanes = m_view.links().lanes;
    // Without tracking data the whole section disappears, and the early return leaves the contents
    // as they were. They are brought up to date by the next refresh() that finds such data.
    setVisible(m_view.recordingHasPSN());
    if (!m_view.recordingHasPSN())
        return;
    // The compact stage exists only with the tracking services; it is made
    // once and kept while the screen lives.
    const bool compact = !m_view.stageExpanded() && lanes.makeStagePanel;
    // The null check keeps later refreshes from making a second stage. If the factory returns
    // null, m_stage stays null and the next refresh() in compact mode tries again.
    if (compact && !m_stage) {
        m_stage = lanes.makeStagePanel(m_view, true, m_stageHolder);
        if (m_stage) {
            // The stage fills the holder and receives the mouse events itself, so the filter on
            // the holder alone would miss clicks that the stage accepts.
            m_stage->installEventFilter(this);
            m_stageHolder->layout()->addWidget(m_stage);
        }
    }
    // Expanding hides the holder but does not delete the stage, so collapsing again shows the same
    // widget. The holder also stays hidden when there is no stage to put in it, which avoids an
    // empty strip of 168 pixels above the header.
    m_stageHolder->setVisible(compact && m_stage);
    // An empty link counts as not loaded. This affects only the status text; the visibility of the
    // section was settled above by recordingHasPSN().
    const bool loaded = lanes.trackingLoaded && lanes.trackingLoaded();
    m_status->setText(loaded ? QStringLiteral("automation recorded") : QStringLiteral("no PSN in take"));
    const bool expanded = m_view.stageExpanded();
    m_expand->setIcon(SymbolIcon::icon(expanded ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                                : QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                       Palette::secondary()));
    m_expand->setToolTip(plainToolTip(expanded ? QStringLiteral("Show video") : QStringLiteral("Expand 3D stage into the main view")));
}

bool PlaybackStageSection::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested before the cast because only then is the event known to be a QMouseEvent.
    // Other buttons and other events take the normal route.
    if ((watched == m_stageHolder || watched == m_stage) && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_view.setStageExpanded(true);
        // Consumes the release, so the watched widget does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvallet
