#include "ui/overlays/OverlayView.h"

#include "appstate/AppState.h"
#include "cues/CueText.h"
#include "overlays/CueMarqueeText.h"
#include "overlays/CueProgressPill.h"
#include "overlays/OverlayFont.h"
#include "overlays/OverlayLayerOrder.h"
#include "overlays/OverlayRenderer.h"
#include "overlays/OverlayWidgetValues.h"
#include "overlays/RecordingStatusIndicator.h"
#include "overlays/TimecodeSourcePill.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/overlays/ShowNameEditor.h"

#include <QEvent>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

constexpr double kOverlayTextShare = 0.032;
constexpr double kCueLineShare = 0.044;
constexpr double kCueLineGapFactor = 1.8;

Qt::Alignment overlayViewAlignment(TextJustification justification)
{
    switch (justification) {
    case TextJustification::center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextJustification::trailing: return Qt::AlignRight | Qt::AlignVCenter;
    case TextJustification::leading: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// White-on-picture text with the overlay's shadow: black at 0.8, 1 pt down right.
void overlayViewShadowedText(QPainter& p, const QRectF& rect, Qt::Alignment align, const QString& text,
                             const QColor& colour)
{
    p.setPen(QColor(0, 0, 0, int(0.8 * 255)));
    p.drawText(rect.translated(1, 1), int(align) | Qt::TextSingleLine, text);
    p.setPen(colour);
    p.drawText(rect, int(align) | Qt::TextSingleLine, text);
}

}  // namespace

OverlayView::OverlayView(AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_refresh = new RefreshCoalescer(
        [this] {
            syncShowNameEditors();
            update();
        },
        this);
    m_refresh->watch(&state, &AppState::overlayLayoutLibraryChanged);
    m_refresh->watch(&state, &AppState::isRecordingChanged);
    m_refresh->watch(&state, &AppState::isFinalizingRecordingChanged);
    m_refresh->watch(&state, &AppState::timecodeSourceChanged);
    m_refresh->watch(&state, &AppState::showNameChanged);
    m_refresh->watch(&state, &AppState::lightingCueChanged);
    m_refresh->watch(&state, &AppState::sessionTypeChanged);
    m_refresh->watch(&state, &AppState::modeStateChanged);
    // Outside live mode the screen is see-through: the moving parts rest.
    const auto tick = [this] {
        if (m_state.modeState() == AppMode::live)
            update();
    };
    m_clockTimer.setInterval(250);
    connect(&m_clockTimer, &QTimer::timeout, this, tick);
    m_marqueeTimer.setInterval(33);
    connect(&m_marqueeTimer, &QTimer::timeout, this, tick);
    m_marqueeClock.start();
}

OverlayView::~OverlayView()
{
    for (const QPointer<ShowNameEditor>& editor : std::as_const(m_nameEditors))
        delete editor.data();
}

ShowNameEditor* OverlayView::showNameEditor(const QUuid& widgetID) const
{
    return m_nameEditors.value(widgetID).data();
}

QFont OverlayView::showNameFont(const OverlayWidgetConfig& widget) const
{
    const double h = height();
    const double size = widget.fontScale * (h > 0 ? std::max(kOverlayTextShare * h, 14.0) : 28.0);
    return overlayWidgetFont(widget.fontFamily, size, QFont::Bold);
}

void OverlayView::syncShowNameEditors()
{
    QWidget* host = parentWidget();
    QSet<QUuid> wanted;
    if (host && isVisible()) {
        for (const OverlayWidgetConfig& widget : m_state.activeOverlayPreset().widgets) {
            if (widget.kind != OverlayWidgetKind::showName || !widget.isVisible)
                continue;
            wanted.insert(widget.id);
            QPointer<ShowNameEditor>& editor = m_nameEditors[widget.id];
            if (!editor) {
                editor = new ShowNameEditor(m_state, host);
                connect(editor, &ShowNameEditor::editingChanged, this, [this] { update(); });
            } else if (editor->parentWidget() != host) {
                editor->setParent(host);
            }
            editor->setNameFont(showNameFont(widget));
            editor->setGeometry(overlayWidgetRect(widget.frame, QSizeF(width(), height())).toAlignedRect().translated(pos()));
            editor->show();
            editor->raise();
        }
    }
    for (auto it = m_nameEditors.begin(); it != m_nameEditors.end();) {
        if (!wanted.contains(it.key()) || !it.value()) {
            delete it.value().data();
            it = m_nameEditors.erase(it);
        } else {
            ++it;
        }
    }
}

void OverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    syncShowNameEditors();
}

void OverlayView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    syncShowNameEditors();
}

bool OverlayView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        syncShowNameEditors();
    return handled;
}

void OverlayView::setPictures(OverlayPictureCache* pictures)
{
    if (m_pictures)
        disconnect(m_pictures, nullptr, this, nullptr);
    m_pictures = pictures;
    if (pictures)
        connect(pictures, &OverlayPictureCache::pictureLoaded, this, qOverload<>(&QWidget::update));
    update();
}

void OverlayView::setStateSource(std::function<OverlayState()> source)
{
    m_stateSource = std::move(source);
    update();
}

void OverlayView::setLtcOverride(const std::optional<QString>& text, const std::optional<QColor>& colour)
{
    m_ltcOverride = text;
    m_ltcColourOverride = colour;
    update();
}

double OverlayView::marqueeShift(double seconds, double cycleWidth, double speed)
{
    if (cycleWidth <= 0 || speed <= 0 || seconds <= 0)
        return 0;
    return std::fmod(seconds * speed, cycleWidth);
}

double OverlayView::textPixelSize(double pictureHeight, double share, double fontScale)
{
    return std::max(9.0, pictureHeight * share * fontScale);
}

OverlayState OverlayView::currentValues() const
{
    if (m_stateSource)
        return m_stateSource();
    OverlayState values;
    values.layoutPreset = m_state.activeOverlayPreset();
    return values;
}

QString OverlayView::textOf(const OverlayWidgetConfig& widget, const OverlayState& v) const
{
    switch (widget.kind) {
    case OverlayWidgetKind::showName: return m_state.showName().toUpper();
    case OverlayWidgetKind::showType: return v.showType;
    case OverlayWidgetKind::showNumber: return v.showNumber;
    case OverlayWidgetKind::ltc: return m_ltcOverride.value_or(m_state.timecodeClock().currentLTC());
    case OverlayWidgetKind::timecodeSource: return TimecodeSourcePill::label(m_state.timecodeSource());
    case OverlayWidgetKind::recordingStatus:
        return RecordingStatusIndicator::label(m_state.isFinalizingRecording());
    case OverlayWidgetKind::cueNumber: return v.cueNumber;
    case OverlayWidgetKind::cueLabel: return v.cueLabel;
    case OverlayWidgetKind::audioScene: return v.audioScene;
    case OverlayWidgetKind::cueElapsed: return v.cueElapsed.value_or(QString());
    case OverlayWidgetKind::prevCueDuration: return v.prevCueDuration.value_or(QString());
    case OverlayWidgetKind::cueLine:
    case OverlayWidgetKind::secondaryCueLine: return v.cueString;
    case OverlayWidgetKind::customText: return v.expandCompanionVariables(widget.customText);
    case OverlayWidgetKind::wallClock:
        return formatWallClock(v.wallClockDate.isValid() ? v.wallClockDate : QDateTime::currentDateTime(),
                               widget.wallClockFormat);
    case OverlayWidgetKind::theatremixCue: return v.theatremixCue;
    case OverlayWidgetKind::cueProgress:
        return v.cueProgress ? QString::number(CueProgressPill::percent(*v.cueProgress)) + QLatin1Char('%') : QString();
    case OverlayWidgetKind::positionData:
        return v.expandPositionTokens(widget.positionTemplate, widget.positionUnitsFeet);
    case OverlayWidgetKind::showState:
        if (m_state.sessionType() != SessionType::show || v.showStateDisplay.hidden)
            return QString();
        return v.showStateDisplay.label + QLatin1Char(' ') + v.showStateDisplay.timerText;
    case OverlayWidgetKind::qlabRunningCues: {
        QStringList numbers;
        for (const QLabRunningCue& cue : v.qlabRunningCues.mid(0, std::max(0, widget.maxCues)))
            numbers << (cue.number.isEmpty() ? cue.name : cue.number);
        return numbers.join(QStringLiteral("  "));
    }
    case OverlayWidgetKind::pngImage:
    case OverlayWidgetKind::numberLine:
    case OverlayWidgetKind::videoSource: break;
    }
    return QString();
}

QList<OverlayView::DrawnElement> OverlayView::layoutElements(const OverlayState& values) const
{
    QList<DrawnElement> drawn;
    const QSizeF size(width(), height());
    const bool takeShown = m_state.isRecording() || m_state.isFinalizingRecording();
    for (const OverlayWidgetConfig& widget : sortedByLayerOrder(m_state.activeOverlayPreset().widgets)) {
        if (!widget.isVisible)
            continue;
        if (widget.kind == OverlayWidgetKind::recordingStatus && !takeShown)
            continue;
        drawn.append({widget.id, widget.kind, overlayWidgetRect(widget.frame, size), textOf(widget, values)});
    }
    return drawn;
}

QList<OverlayView::DrawnElement> OverlayView::drawnElements() const
{
    return layoutElements(currentValues());
}

void OverlayView::paintEvent(QPaintEvent*)
{
    const OverlayState values = currentValues();
    const QList<DrawnElement> elements = layoutElements(values);
    if (elements.isEmpty()) {
        m_marqueeTimer.stop();
        return;
    }
    QHash<QUuid, OverlayWidgetConfig> widgets;
    for (const OverlayWidgetConfig& widget : m_state.activeOverlayPreset().widgets)
        widgets.insert(widget.id, widget);
    const double h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    bool scrolling = false;
    const double seconds = double(m_marqueeClock.elapsed()) / 1000.0;
    for (const DrawnElement& element : elements) {
        const OverlayWidgetConfig widget = widgets.value(element.id);
        const QColor colour = textColor(widget);
        switch (element.kind) {
        case OverlayWidgetKind::recordingStatus:
            RecordingStatusIndicator::paint(p, element.rect, m_state.isFinalizingRecording(), widget.fontScale,
                                            widget.fontFamily);
            break;
        case OverlayWidgetKind::timecodeSource:
            TimecodeSourcePill::paint(p, element.rect, m_state.timecodeSource(), widget.fontScale, widget.fontFamily);
            break;
        case OverlayWidgetKind::cueLine:
        case OverlayWidgetKind::secondaryCueLine: {
            const auto [badge, title] = splitTitleAtDash(element.text);
            const CueMarqueeText::Layout layout = CueMarqueeText::layout(
                badge, title, kCueLineShare * h, element.rect.width(), widget.fontScale, widget.fontFamily,
                kCueLineGapFactor);
            scrolling = scrolling || layout.scrolls;
            CueMarqueeText::paint(p, element.rect, layout, colour,
                                  marqueeShift(seconds, layout.cycleWidth, layout.speed), true);
            break;
        }
        case OverlayWidgetKind::showName: {
            // While it is renamed, the field shows the name.
            if (const ShowNameEditor* editor = showNameEditor(widget.id); editor && editor->isEditing())
                break;
            p.setFont(showNameFont(widget));
            overlayViewShadowedText(p, element.rect, Qt::AlignCenter, element.text, Qt::white);
            break;
        }
        case OverlayWidgetKind::ltc: {
            p.setFont(overlayWidgetFont(widget.fontFamily, textPixelSize(h, kOverlayTextShare, widget.fontScale),
                                        QFont::DemiBold));
            overlayViewShadowedText(p, element.rect, overlayViewAlignment(widget.textJustification), element.text,
                                    m_ltcColourOverride.value_or(colour));
            break;
        }
        case OverlayWidgetKind::showState:
            // Only a show's session has a curtain to count to.
            if (!element.text.isEmpty())
                OverlayRenderer::paintWidgetView(p, widget, values, element.rect, h);
            break;
        case OverlayWidgetKind::videoSource:
            break;
        default:
            // Every other kind as the recorded frames show it: the number
            // line, the cue progress pill, the running cues, chips, pictures.
            OverlayRenderer::paintWidgetView(p, widget, values, element.rect, h,
                                             [this, &widget]() -> std::optional<QImage> {
                                                 if (!m_pictures)
                                                     return std::nullopt;
                                                 return m_pictures->cachedPicture(widget);
                                             });
            break;
        }
    }
    if (scrolling && isVisible() && !m_marqueeTimer.isActive())
        m_marqueeTimer.start();
    else if (!scrolling && m_marqueeTimer.isActive())
        m_marqueeTimer.stop();
}

void OverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_clockTimer.start();
    syncShowNameEditors();
}

void OverlayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_clockTimer.stop();
    syncShowNameEditors();
    m_marqueeTimer.stop();
}

}  // namespace corvallet
