/*
 * Builds the panel as two rows, name and recording mark above, timecode and cue below, and
 * rewrites the labels from AppState when one of the watched signals arrives. The record control,
 * the show-state widget and the message pill are optional and join the finished layout through
 * calls of their own. Touches go the other way: the record control only sends requests to
 * AppState, and its face changes when the recording state comes back through refresh().
 */
#include "ui/stagedisplay/RackStatusView.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Typography.h"

#include "appstate/StopReason.h"
#include "ui/stagedisplay/RackRecordControl.h"
#include "ui/stagedisplay/RackStageMessagePill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The label is returned without a parent and gets one when its row joins the column, which belongs
// to the view.
QLabel* rackStatusLabel(qreal size, Typography::Weight weight, const QColor& color, bool monospaced = false)
{
    auto* label = new PlainLabel;
    QFont font = Typography::systemFont(size, weight);
    if (monospaced)
        font.setFamily(Typography::monospacedFamilyName());
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

RackStatusView::RackStatusView(AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    auto* top = new QHBoxLayout;
    m_top = top;
    m_show = rackStatusLabel(34, Typography::Weight::Bold, Palette::white());
    m_recording = rackStatusLabel(28, Typography::Weight::Heavy, Palette::red());
    top->addWidget(m_show, 1);
    top->addWidget(m_recording);
    column->addLayout(top);
    column->addStretch(1);
    auto* bottom = new QHBoxLayout;
    m_bottom = bottom;
    m_timecode = rackStatusLabel(72, Typography::Weight::Semibold, Palette::white(), true);
    m_cue = rackStatusLabel(48, Typography::Weight::Semibold, Palette::orange());
    bottom->addWidget(m_timecode, 1);
    bottom->addWidget(m_cue);
    column->addLayout(bottom);

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_state, &AppState::showNameChanged);
    m_refresh->watch(&m_state, &AppState::isRecordingChanged);
    m_refresh->watch(&m_state, &AppState::lightingCueChanged);
    m_refresh->watch(&m_state.timecodeClock(), &TimecodeClock::currentLTCChanged);
    refresh();
}

void RackStatusView::setShowStateSource(ShowStateWidgetRenderView::Source source, Scheduler* scheduler)
{
    // A second call replaces the widget along with its source, whereas the two add functions below
    // ignore a repeat.
    delete m_showState;
    m_showState = new ShowStateWidgetRenderView(std::move(source), scheduler, this);
    m_top->addWidget(m_showState, 0, Qt::AlignTop);
}

void RackStatusView::addRecordControl(Scheduler* scheduler)
{
    if (m_recordControl)
        return;
    // The callbacks hold this pointer and not the view, so the state must live as long as the
    // control can call them.
    AppState* state = &m_state;
    m_recordControl = new RackRecordControl(
        [state] { state->raiseRequest(RaisedRequest::record, __FILE__, __LINE__); },
        [state] {
            state->submitStopRequest(StopReason::heldOrConfirmed(), QStringLiteral("rack panel"), __FILE__, __LINE__);
        },
        scheduler, this);
    // A control added during a take must show its stop face at once, since refresh() may not run
    // until something changes.
    m_recordControl->setRecording(m_state.isRecording());
    m_bottom->addWidget(m_recordControl, 0, Qt::AlignBottom);
}

void RackStatusView::addStageMessagePill(CorvalletLiveServer& server)
{
    if (m_pill)
        return;
    m_pill = new RackStageMessagePill(server, nullptr, this);
    // The cast relies on the constructor having installed a QVBoxLayout. Index 1 lies between the
    // top row at 0 and the stretch, so the pill sits right under the top row.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(1, m_pill, 0, Qt::AlignHCenter);
}

void RackStatusView::refresh()
{
    // This runs on timecode changes too, yet a hold in progress survives because setRecording()
    // ignores an unchanged value.
    if (m_recordControl)
        m_recordControl->setRecording(m_state.isRecording());
    m_show->setText(m_state.showName().isEmpty() ? tr("Corvallet") : m_state.showName());
    m_recording->setText(m_state.isRecording() ? tr("\u25CF REC") : QString());
    const QString ltc = m_state.timecodeClock().currentLTC();
    m_timecode->setText(ltc.isEmpty() ? QStringLiteral("--:--:--:--") : ltc);
    const auto cue = m_state.lightingCue();
    m_cue->setText(cue ? cue->displayText() : QStringLiteral("\u2013"));
}

}  // namespace corvallet
