/*
 * Draws the mode switch, handles its pointer input and describes its segments to assistive
 * technology. A click or an accessibility press ends in choose, which writes to the binding; the
 * change reported by the binding then starts a fade towards the new looks. Hover changes go
 * through the model and start the same fade. The amounts drawn are worked out from the scheduler's
 * clock at the time of asking, so a late frame does not lengthen a fade. The ticker runs only
 * while a fade is in progress.
 */
#include "ModeToggle.h"
#include "ui/kit/PlainToolTip.h"

#include "appstate/AppState.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>

namespace corvallet {

namespace {
constexpr int kModeTogglePadY = 6;
// One sixtieth of a second, in nanoseconds.
constexpr std::chrono::nanoseconds kModeToggleFrame{16'666'667};

// The slot of a mode in the fade arrays. It must keep the order of ModeToggleModel::segments(),
// because targetHovered uses the same number to index that list.
int modeToggleIndex(AppMode mode)
{
    return mode == AppMode::live ? 0 : mode == AppMode::playback ? 1 : 2;
}

// Blends each channel in a straight line, alpha included: t = 0 gives a, t = 1 gives b. A red of
// 0.2 going to 0.6 is 0.3 at t = 0.25.
QColor modeToggleMix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QFont modeToggleFont()
{
    return Typography::systemFont(12, Typography::Weight::Semibold);
}

// A segment in the accessibility tree: a page tab named by its title, the
// application's mode selected, pressed as a click chooses it.
class ModeSegmentAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ModeSegmentAccessible(ModeToggle* toggle, AppMode segment) : m_toggle(toggle), m_segment(segment) {}

    bool isValid() const override { return !m_toggle.isNull(); }
    // A segment is only a drawn area with no QObject of its own, so it is registered by hand and
    // reached through its parent's child list.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return m_toggle ? m_toggle->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return m_toggle ? QAccessible::queryAccessibleInterface(m_toggle.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return ModeToggleModel::title(m_segment);
        if (t == QAccessible::Description)
            return ModeToggleModel::toolTip(m_segment);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Accessibility works in screen coordinates, so the segment's corner is mapped from the widget
    // to the screen.
    QRect rect() const override
    {
        if (!m_toggle)
            return {};
        const QRect local = m_toggle->segmentRect(m_segment);
        return QRect(m_toggle->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!m_toggle || !m_toggle->isVisible()) {
            state.invisible = true;
            return state;
        }
        state.focusable = false;
        state.selectable = true;
        state.selected = m_toggle->selected() == m_segment;
        state.disabled = !m_toggle->isEnabled();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the second base shifts the pointer to that base's part of the object.
        // Returning plain this as void* would give the caller the wrong address.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Qt holds back mouse input from a disabled widget, but this call does not pass that way,
        // so the enabled state is tested here.
        if (name == pressAction() && m_toggle && m_toggle->isEnabled())
            m_toggle->choose(m_segment);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<ModeToggle> m_toggle;
    AppMode m_segment;
};

// The switch as a list of page tabs, one a segment.
class ModeToggleAccessible final : public QAccessibleWidget {
public:
    explicit ModeToggleAccessible(ModeToggle* toggle) : QAccessibleWidget(toggle, QAccessible::PageTabList)
    {
        // Registering hands the interface to Qt's accessibility cache and yields an id. The ids
        // are kept instead of pointers, and the destructor uses them to remove the segments again.
        for (AppMode segment : ModeToggleModel::segments())
            m_segments.append(QAccessible::registerAccessibleInterface(new ModeSegmentAccessible(toggle, segment)));
    }
    ~ModeToggleAccessible() override
    {
        for (QAccessible::Id id : m_segments)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(m_segments.size()); }
    QAccessibleInterface* child(int index) const override
    {
        return index >= 0 && index < m_segments.size() ? QAccessible::accessibleInterface(m_segments[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (qsizetype i = 0; i < m_segments.size(); ++i) {
            if (QAccessible::accessibleInterface(m_segments[i]) == child)
                return int(i);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (QAccessible::Id id : m_segments) {
            QAccessibleInterface* segment = QAccessible::accessibleInterface(id);
            if (segment && segment->rect().contains(x, y))
                return segment;
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("Mode") : QAccessibleWidget::text(t);
    }

private:
    QList<QAccessible::Id> m_segments;
};

QAccessibleInterface* modeToggleAccessible(const QString& className, QObject* object)
{
    // The class name has to match before the static_cast is valid. Null for other classes lets Qt
    // go on looking for an interface elsewhere.
    if (className == QLatin1String("corvallet::ModeToggle") && object && object->isWidgetType())
        return new ModeToggleAccessible(static_cast<ModeToggle*>(object));
    return nullptr;
}
}  // namespace

ModeToggle::ModeToggle(Binding<AppMode> mode, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      m_mode(std::move(mode)),
      m_scheduler(scheduler),
      m_ticker(new Ticker(kModeToggleFrame, {}, &scheduler, this))
{
    // The static local runs the lambda once in the process, however many switches are built, so
    // the factory is not installed again for each.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(modeToggleAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    // Without tracking, move events come only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ticker->attach(this);
    connect(m_ticker, &Ticker::ticked, this, [this] {
        if (!isFading())
            m_ticker->stop();
    });
    // From and to start out equal, so the first paint shows the current mode at once, whatever the
    // fade progress says.
    for (int i = 0; i < 3; ++i) {
        m_fade.selectedFrom[i] = m_fade.selectedTo[i] = targetSelected(i);
        m_fade.hoveredFrom[i] = m_fade.hoveredTo[i] = targetHovered(i);
    }
    m_mode.observe(this, [this] { startFade(); });
}

ModeToggle::ModeToggle(AppState& appState, QWidget* parent)
    : ModeToggle(appModeBinding(appState), appState.scheduler(), parent)
{
}

double ModeToggle::targetSelected(int index) const
{
    return modeToggleIndex(m_mode.value()) == index ? 1.0 : 0.0;
}

double ModeToggle::targetHovered(int index) const
{
    // look puts selected before hovered, so the target is 0 for the current mode's segment even
    // with the pointer over it.
    return m_model.look(ModeToggleModel::segments()[index], m_mode.value()) == ModeToggleModel::Look::hovered ? 1.0
                                                                                                            : 0.0;
}

double ModeToggle::fadeProgress() const
{
    // A duration of zero counts as finished, which also avoids dividing by it. With 120 ms, a
    // moment 30 ms after the start gives t = 0.25, which the easing curve then shapes. A start
    // later than now is held at 0.
    const int ms = Motion::durationMs(Motion::easeInOut012());
    if (ms <= 0)
        return 1.0;
    const double t = std::chrono::duration<double, std::milli>(m_scheduler.clock().now() - m_fade.startedAt).count() / ms;
    if (t >= 1.0)
        return 1.0;
    return Motion::easingCurve(Motion::easeInOut012()).valueForProgress(std::max(0.0, t));
}

bool ModeToggle::isFading() const
{
    return fadeProgress() < 1.0;
}

double ModeToggle::selectedAmount(AppMode segment) const
{
    const int i = modeToggleIndex(segment);
    // From 0.4 to 1.0 at a progress of 0.5 this gives 0.7.
    return m_fade.selectedFrom[i] + (m_fade.selectedTo[i] - m_fade.selectedFrom[i]) * fadeProgress();
}

double ModeToggle::hoveredAmount(AppMode segment) const
{
    const int i = modeToggleIndex(segment);
    return m_fade.hoveredFrom[i] + (m_fade.hoveredTo[i] - m_fade.hoveredFrom[i]) * fadeProgress();
}

void ModeToggle::startFade()
{
    // From wherever the looks are now, so a change during a fade does not jump.
    Fade next;
    // selectedAmount and hoveredAmount read the fade still stored in m_fade, so all the starting
    // values are gathered in a separate object before it is replaced.
    for (AppMode segment : ModeToggleModel::segments()) {
        const int i = modeToggleIndex(segment);
        next.selectedFrom[i] = selectedAmount(segment);
        next.hoveredFrom[i] = hoveredAmount(segment);
        next.selectedTo[i] = targetSelected(i);
        next.hoveredTo[i] = targetHovered(i);
    }
    next.startedAt = m_scheduler.clock().now();
    m_fade = next;
    // With no duration isFading is false straight away, and the update below paints the end state.
    // A ticker already running carries on with the new start time.
    if (isFading() && !m_ticker->isRunning())
        m_ticker->start();
    update();
}

Binding<AppMode> ModeToggle::appModeBinding(AppState& appState)
{
    return Binding<AppMode>::property(&appState, &AppState::modeState, &AppState::switchMode,
                                      &AppState::modeStateChanged);
}

QSize ModeToggle::sizeHint() const
{
    // The widths add up to 70 + 84 + 84 = 238 pixels; the height is the font's plus 6 above and 6
    // below.
    int width = 0;
    for (AppMode segment : ModeToggleModel::segments())
        width += ModeToggleModel::width(segment);
    return {width, kModeTogglePadY * 2 + QFontMetrics(modeToggleFont()).height()};
}

QRect ModeToggle::segmentRect(AppMode segment) const
{
    // Centres the group in a wider widget: at 258 pixels it starts at (258 - 238) / 2 = 10. In a
    // narrower one it starts at the left edge. Painting, hit testing, tooltips and accessibility
    // all use this rectangle, so they agree.
    int left = std::max(0, (width() - sizeHint().width()) / 2);
    for (AppMode each : ModeToggleModel::segments()) {
        if (each == segment)
            return {left, 0, ModeToggleModel::width(each), height()};
        left += ModeToggleModel::width(each);
    }
    return {};
}

std::optional<AppMode> ModeToggle::segmentAt(const QPoint& point) const
{
    // Neighbouring rectangles do not overlap: with the group at 0, Live covers x 0 to 69 and
    // Playback starts at 70. Points beside the group belong to no segment.
    for (AppMode segment : ModeToggleModel::segments()) {
        if (segmentRect(segment).contains(point))
            return segment;
    }
    return std::nullopt;
}

void ModeToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps its straight
    // edges sharp.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    QPainterPath track;
    track.addRoundedRect(bounds, radius, radius);
    painter.fillPath(track, Palette::withOpacity(Palette::gray10(), 0.55));
    painter.setClipPath(track);

    painter.setFont(modeToggleFont());
    for (AppMode segment : ModeToggleModel::segments()) {
        const QRectF area = segmentRect(segment);
        const double selected = selectedAmount(segment);
        // The hover look never shows on the selected segment.
        const double hovered = hoveredAmount(segment) * (1.0 - selected);
        // The fill goes from faint white for hover to the accent for selection. A hover amount of
        // 0.8 on a half-selected segment counts as 0.4, so white at opacity 0.04 is mixed halfway
        // with the accent.
        const QColor fill = modeToggleMix(Palette::withOpacity(Palette::white(), 0.1 * hovered), Palette::accent(), selected);
        if (fill.alphaF() > 0.001) {
            QPainterPath capsule;
            capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
            painter.fillPath(capsule, fill);
        }
        painter.setPen(modeToggleMix(Palette::secondary(), QColor(Qt::black), selected));
        const QString text = QFontMetrics(painter.font()).elidedText(ModeToggleModel::title(segment),
                                                                    Qt::ElideRight, int(area.width()) - 4);
        painter.drawText(area, Qt::AlignCenter, text);
    }
    // The outline is centred on the clip path, so clipping would cut off its outer half.
    painter.setClipping(false);
    painter.setPen(QPen(Palette::white10(), 1));
    painter.drawPath(track);
}

bool ModeToggle::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto segment = segmentAt(help->pos()))
            QToolTip::showText(help->globalPos(), plainToolTip(ModeToggleModel::toolTip(*segment)), this, segmentRect(*segment));
        else
            QToolTip::hideText();
        // Reported as handled even between segments, so that the request does not pass to the
        // parent widget and bring up its tooltip.
        return true;
    }
    return QWidget::event(event);
}

void ModeToggle::mousePressEvent(QMouseEvent* event)
{
    // Accepting the left press makes Qt send the matching release here. Other buttons are ignored
    // and go on to the parent.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ModeToggle::mouseMoveEvent(QMouseEvent* event)
{
    pointerAt(segmentAt(event->position().toPoint()));
}

void ModeToggle::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    pointerAt(std::nullopt);
}

void ModeToggle::pointerAt(std::optional<AppMode> segment)
{
    // Moves within one segment stop here; otherwise each would restart the fade and hold it near
    // its beginning.
    if (segment == m_pointer)
        return;
    if (m_pointer)
        m_model.pointerLeft(*m_pointer);
    m_pointer = segment;
    if (segment)
        m_model.pointerEntered(*segment);
    startFade();
}

void ModeToggle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The place of the release decides, not that of the press: pressing on Live and letting go
    // over Playback chooses Playback, and letting go outside the segments chooses nothing.
    if (const auto segment = segmentAt(event->position().toPoint()))
        choose(*segment);
    update();
}

void ModeToggle::choose(AppMode segment)
{
    m_mode.set(segment);
}

}  // namespace corvallet
