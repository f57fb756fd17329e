/*
 * Draws one cue row and runs its short animations. Data enters through setRow, which stores the
 * inputs, rebuilds the fire-back buttons if needed and schedules a repaint; paintEvent then reads
 * only stored state and the clock. The flash, the landing and the balls are each kept as a start
 * time, and their look is computed from the time elapsed at paint. One shared ticker, started by
 * whichever effect begins and stopped by updateAnimating once none is left, supplies the repaints.
 * Button positions also limit the text width, so layoutButtons must run before a repaint whenever
 * hover, activity, size or divider changes.
 */
#include "ui/cuepanels/CueListRow.h"

#include "ui/cuepanels/CannonButton.h"

#include "cues/CueListDisplay.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "ui/cuepanels/CueListDecorations.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace corvallet {

using namespace std::chrono_literals;

namespace {

QFont cueRowFont(qreal size, QFont::Weight weight, bool mono)
{
    QFont font;
    if (mono) {
        font.setStyleHint(QFont::Monospace);
        font.setFamily(QStringLiteral("monospace"));
    }
    // Adding 0.5 before the cast rounds to the nearest pixel: 10.4 gives 10 and 10.5 gives 11. The
    // floor of 1 is there because Qt rejects pixel sizes of zero or less.
    font.setPixelSize(std::max(1, int(size + 0.5)));
    font.setWeight(weight);
    return font;
}

// Paints a faint full-length track, then the filled part over it from the left. A 200 wide bar at
// 0.25 gets a 50 wide fill.
void cueRowProgressBar(QPainter& painter, const QRectF& rect, const QColor& color, double progress)
{
    const double p = CueListRowModel::clampedProgress(progress);
    QPainterPath track;
    track.addRoundedRect(rect, 2, 2);
    painter.fillPath(track, Palette::withOpacity(color, 0.18));
    double width = rect.width() * p;
    // A width that is not finite or is negative counts as no progress, so only the track shows and
    // no broken path reaches the painter.
    if (!std::isfinite(width) || width < 0)
        width = 0;
    if (width > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect.left(), rect.top(), width, rect.height()), 2, 2);
        painter.fillPath(fill, color);
    }
}

}  // namespace

CueListRow::CueListRow(Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFixedHeight(kRowHeight);
    // setLanding, activeChanged and launch start this ticker, and updateAnimating stops it. About
    // 60 ticks a second run only while something moves.
    m_animation = new Ticker(16ms, [this](std::chrono::nanoseconds) { updateAnimating(); }, m_scheduler, this);
}

CueListRow::~CueListRow() = default;

bool CueListRow::setRow(const CueListRowModel::Inputs& inputs, Callbacks callbacks)
{
    // These comparisons need the previous inputs, so they come before m_inputs is overwritten.
    // Requiring m_hasInputs means a row that is already active on its first inputs does not flash.
    const bool activeChange = m_hasInputs && inputs.isActive != m_inputs.isActive;
    const bool same = m_hasInputs && CueListRowModel::sameRow(inputs, m_inputs);
    const bool buttonsChange = !m_hasInputs || inputs.targets != m_inputs.targets || inputs.cue.source != m_inputs.cue.source;
    m_callbacks = std::move(callbacks);
    // The row equality leaves the targets out; the buttons still follow them.
    m_inputs = inputs;
    m_hasInputs = true;
    // This comes before the early return, so a change in targets alone still replaces the buttons
    // even though the method then reports false.
    if (buttonsChange)
        rebuildButtons();
    if (same)
        return false;
    // The timecode text is quoted raw; Qt would show HTML-looking text as rich text.
    const QString tip = CueListRowModel::tooltip(m_inputs.cue);
    setToolTip(plainToolTip(tip));
    // A screen reader reads the row as it is drawn.
    setAccessibleName(textLines().join(QStringLiteral(", ")));
    // activeChanged reads the new activity, source and targets from m_inputs, so it can only run
    // after they are stored.
    if (activeChange)
        activeChanged();
    // Activity decides both whether the buttons show and the tint of the jump icon, so they are
    // laid out again even if the set of buttons stayed the same.
    layoutButtons();
    update();
    return true;
}

void CueListRow::setDivider(const std::optional<QString>& sectionName)
{
    if (m_divider == sectionName)
        return;
    m_divider = sectionName;
    // The divider adds to the row's height rather than taking from it: 74 + 22 = 96. The content
    // then starts 22 lower, which is why the buttons are moved next.
    setFixedHeight(kRowHeight + (m_divider ? kDividerHeight : 0));
    layoutButtons();
    update();
}

void CueListRow::setLanding(const CueLanding& landing)
{
    m_landing = landing;
    // A landing that has not landed gets its start time here and plays from now. One already
    // landed clears the start time, which also ends a landing still in progress.
    if (!landing.landed) {
        m_landingFrom = m_scheduler->clock().now();
        m_animation->start();
    } else {
        m_landingFrom.reset();
    }
    update();
}

// Stores the single entry of the row's context menu. An empty action turns the menu off, whatever
// the title.
void CueListRow::setContextAction(const QString& title, std::function<void()> action)
{
    m_contextTitle = title;
    m_contextAction = std::move(action);
}

// Elapsed time on the scheduler's own clock. Every stored start time must come from that clock
// too, or the difference means nothing.
double CueListRow::secondsSince(std::chrono::nanoseconds t) const
{
    return Clock::toSeconds(m_scheduler->clock().now() - t);
}

void CueListRow::activeChanged()
{
    // The counter tells an old timer from the current one. If the row turns active (1), inactive
    // after 50 ms (2) and active again after 80 ms (3), the first timer fires at 90 ms, sees 1
    // against 3 and leaves the new flash alone.
    ++m_flashGeneration;  // a pending flash end no longer applies
    m_flashFadeFrom.reset();
    if (!m_inputs.isActive) {
        m_flashHighlight = false;
        return;
    }
    m_flashHighlight = true;
    const quint64 generation = m_flashGeneration;
    // The scheduler may run the callback after the row is gone, so the lambdas hold a guarded
    // pointer that turns null when the widget is destroyed.
    QPointer<CueListRow> self(this);
    m_scheduler->schedule(90ms, [self, generation] {
        if (!self || self->m_flashGeneration != generation)
            return;
        self->m_flashHighlight = false;
        // The full flash colour holds for 90 ms with no need of the ticker; the fade starts from
        // this moment and does need it.
        self->m_flashFadeFrom = self->m_scheduler->clock().now();
        self->m_animation->start();
        self->update();
    });
    if (m_inputs.isFollowingShow && CueListRowModel::hasFireTarget(m_inputs.cue.source, m_inputs.targets)) {
        m_scheduler->schedule(60ms, [self] {
            if (!self)
                return;
            const QPointF mouth = self->cannonMouth();
            // With no button to shoot from, the ball starts near the left edge at the middle of
            // the content: y is 37, half of 74, or 59 below a divider.
            self->launch(mouth.isNull() ? QPointF(24, 37 + (self->m_divider ? kDividerHeight : 0)) : mouth, true);
        });
    }
}

void CueListRow::fireCannon()
{
    const QPointF mouth = cannonMouth();
    launch(mouth.isNull() ? QPointF(0, 37 + (m_divider ? kDividerHeight : 0)) : mouth, false);
}

// Adds a ball and schedules its removal. Several can be in flight at once, so the timer finds its
// own by id; an index could have shifted by then.
void CueListRow::launch(const QPointF& origin, bool followShot)
{
    const Ball ball{QUuid::createUuid(), origin, followShot, m_scheduler->clock().now()};
    m_balls.append(ball);
    m_animation->start();
    QPointer<CueListRow> self(this);
    const QUuid id = ball.id;
    // paintEvent finishes the flight in 0.55 s, when the ball is fully transparent. Removal at 0.7
    // s therefore drops something no longer visible, and it lets the ticker stop.
    m_scheduler->schedule(700ms, [self, id] {
        if (!self)
            return;
        self->m_balls.removeIf([&](const Ball& b) { return b.id == id; });
        self->update();
    });
    update();
}

// Returns a point in row coordinates, or a null point when no fire-back button is showing; both
// callers test for that and use a fallback.
QPointF CueListRow::cannonMouth() const
{
    // The right-hand middle of the last fire-back button shown.
    for (qsizetype i = m_buttons.size() - 1; i >= 0; --i) {
        // isHidden reads the button's own flag, which layoutButtons sets, so the answer does not
        // depend on whether the row's window is on screen.
        if (m_buttonKinds[i] == CueListRowModel::Button::jump || m_buttons[i]->isHidden())
            continue;
        const QRect g = m_buttons[i]->geometry();
        // QRect::right() is left + width - 1, so one is added to reach the true edge: a 22 wide
        // button at x 100 gives 122.
        return QPointF(g.right() + 1, g.center().y() + 0.5);
    }
    return {};
}

// Runs on each tick: retires effects whose time is up, stops the ticker when none is left, and
// repaints. The last update comes after the resets, so the final frame shows the settled state.
void CueListRow::updateAnimating()
{
    const bool flashFading = m_flashFadeFrom && secondsSince(*m_flashFadeFrom) < 0.12;
    const bool landing = m_landingFrom && secondsSince(*m_landingFrom) < CueLanding::kDuration;
    if (!flashFading)
        m_flashFadeFrom.reset();
    if (m_landingFrom && !landing) {
        // Clearing the start time makes glow() fall back to the stored value, so that value is
        // zeroed here; otherwise an earlier glow could stay on the row.
        m_landingFrom.reset();
        m_landing.landed = true;
        m_landing.glow = 0;
    }
    if (m_balls.isEmpty() && !flashFading && !landing)
        m_animation->stop();
    update();
}

// True from the moment a landing starts, not just when it ends, so a row in mid-landing already
// counts as landed.
bool CueListRow::isLanded() const
{
    return m_landing.landed || m_landingFrom.has_value();
}

double CueListRow::glow() const
{
    if (!m_landingFrom)
        return m_landing.glow;
    return m_landing.glowAt(secondsSince(*m_landingFrom));
}

QColor CueListRow::backgroundColor() const
{
    const bool qlab = m_inputs.cue.source == CueSource::qlab;
    const QColor active = qlab ? Palette::withOpacity(CueListDecorations::qlabViolet(), 0.10)
                               : Palette::withOpacity(Palette::accentBlue(), 0.12);
    const QColor flash = qlab ? Palette::withOpacity(CueListDecorations::qlabViolet(), 0.25)
                              : Palette::withOpacity(Palette::accentBlue(), 0.34);
    // The held flash wins over hover, activity and fade. The fade below goes from the flash colour
    // to whatever the row's resting colour is at that moment.
    if (m_flashHighlight)
        return flash;
    QColor base = m_inputs.isActive ? active : (m_hovering ? Palette::withOpacity(Palette::white(), 0.05) : QColor(Qt::transparent));
    if (m_flashFadeFrom) {
        const double t = std::clamp(secondsSince(*m_flashFadeFrom) / 0.12, 0.0, 1.0);
        // Eases out, fast at first. Halfway through the 0.12 s, t is 0.5 and k is 0.75, so a
        // non-QLab active row's opacity has gone from 0.34 to 0.175 on its way to 0.12.
        // updateAnimating uses the same 0.12 and has to stay in step.
        const double k = 1 - (1 - t) * (1 - t);
        auto mix = [k](double a, double b) { return a + (b - a) * k; };
        base = QColor::fromRgbF(float(mix(flash.redF(), base.redF())), float(mix(flash.greenF(), base.greenF())),
                                float(mix(flash.blueF(), base.blueF())), float(mix(flash.alphaF(), base.alphaF())));
    }
    return base;
}

// Replaces all the buttons. m_buttons and m_buttonKinds run in parallel, and layoutButtons and
// cannonMouth index both with the same i, so they must keep equal length and order.
void CueListRow::rebuildButtons()
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_buttonKinds = CueListRowModel::buttons(m_inputs.cue.source, m_inputs.targets);
    using B = CueListRowModel::Button;
    for (const B kind : m_buttonKinds) {
        QColor color;
        QString help;
        // A pointer to a member of Callbacks, not a copy of the function: the click looks it up in
        // m_callbacks, so setRow can swap callbacks without rebuilding buttons. Every kind except
        // jump must set it, because the click handler dereferences it.
        std::function<void()> CueListRow::Callbacks::*callback = nullptr;
        switch (kind) {
        case B::console: color = Palette::accentBlue(); help = QStringLiteral("Fire cue on lighting console"); callback = &Callbacks::onGoToCueConsole; break;
        case B::qlab: color = CueListDecorations::qlabViolet(); help = QStringLiteral("Fire QLab cue"); callback = &Callbacks::onFireQLabCue; break;
        case B::millumin: color = CueListDecorations::milluminBlue(); help = QStringLiteral("Launch column on Millumin"); callback = &Callbacks::onFireMilluminCue; break;
        case B::pixera: color = CueListDecorations::pixeraGold(); help = QStringLiteral("Fire cue back to Pixera"); callback = &Callbacks::onFirePixeraCue; break;
        case B::disguise: color = CueListDecorations::disguiseWhite(); help = QStringLiteral("Fire section back to disguise"); callback = &Callbacks::onFireDisguiseCue; break;
        case B::jump: break;
        }
        QToolButton* button = nullptr;
        if (kind == B::jump) {
            button = new QToolButton(this);
            button->setAutoRaise(true);
            button->setCursor(Qt::PointingHandCursor);
            button->setToolTip(QStringLiteral("Jump to this cue"));
            button->setAccessibleName(QStringLiteral("Jump"));
            button->setIconSize(QSize(15, 15));
            connect(button, &QToolButton::clicked, this, [this] {
                if (m_callbacks.onJump)
                    m_callbacks.onJump();
            });
        } else {
            button = new CannonButton(color, help, [this, callback] {
                if (const auto& fn = m_callbacks.*callback)
                    fn();
                // The ball flies whether or not a callback is set, and after the callback has
                // returned.
                fireCannon();
            }, this);
        }
        button->setFixedSize(22, 22);
        m_buttons.append(button);
    }
    layoutButtons();
}

bool CueListRow::actionsVisible() const
{
    return m_hovering || m_inputs.isActive;
}

// Places the buttons from the right edge inwards, keeping list order from left to right. In a 400
// wide row the last button sits at x 372 (400 - 6 - 22) and the one before it at 342 (372 - 8 -
// 22). Positions are set even for buttons that stay hidden.
void CueListRow::layoutButtons()
{
    const QRectF content = contentRect();
    qreal x = content.right() - 6;
    for (qsizetype i = m_buttons.size() - 1; i >= 0; --i) {
        QToolButton* button = m_buttons[i];
        // The jump icon's colour depends on activity, so it is set at each layout instead of once
        // at creation.
        if (m_buttonKinds[i] == CueListRowModel::Button::jump)
            button->setIcon(SymbolIcon::icon(QStringLiteral("arrow.forward.circle.fill"),
                                             m_inputs.isActive ? CueListDecorations::rowTint(m_inputs.cue.source)
                                                               : Palette::accent()));
        x -= button->width();
        button->move(int(x), int(content.center().y() - button->height() / 2.0));
        x -= 8;
        button->setVisible(actionsVisible());
    }
}

QRectF CueListRow::contentRect() const
{
    const qreal top = m_divider ? kDividerHeight : 0;
    return QRectF(0, top, width(), kRowHeight);
}

void CueListRow::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    // Showing or hiding the buttons changes the room left for text, so the row is repainted as
    // well.
    layoutButtons();
    update();
}

void CueListRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void CueListRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void CueListRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that took the press even if the pointer has left it, so
    // the bounds check lets a user cancel by dragging off the row. The bounds include the divider
    // strip.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_callbacks.onJump)
        m_callbacks.onJump();
    QWidget::mouseReleaseEvent(event);
}

void CueListRow::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_contextAction)
        return;
    QMenu menu(this);
    menu.addAction(m_contextTitle, this, [this] { m_contextAction(); });
    // exec blocks until the menu closes, which is what lets the menu live on the stack.
    menu.exec(event->globalPos());
}

void CueListRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

// Builds the row's text in the order paintEvent draws it; setRow joins it into the accessible
// name. Changes to what is painted need the same change here. Text is given in full, without the
// shortening that painting applies.
QStringList CueListRow::textLines() const
{
    const CueEvent& cue = m_inputs.cue;
    const bool active = m_inputs.isActive;
    QStringList lines;
    QString header;
    if (cue.source == CueSource::qlab) {
        header = CueListRowModel::qlabNumberText(cue);
        const QString name = CueListRowModel::qlabNameText(cue);
        if (!name.isEmpty())
            header += QLatin1Char(' ') + name;
    } else {
        header = cue.displayTitle();
    }
    // An active cue with a run shows elapsed time and then total; an inactive one shows the total
    // alone.
    if (CueListRowModel::hasRun(cue)) {
        if (active)
            header += QLatin1Char(' ')
                    + CueListRowModel::durationText(CueListRowModel::elapsedSeconds(cue, m_inputs.currentTime));
        header += QLatin1Char(' ') + CueListRowModel::durationText(CueListRowModel::totalSeconds(cue));
    }
    if (m_inputs.trackName && !m_inputs.trackName->isEmpty())
        header += QLatin1Char(' ') + *m_inputs.trackName;
    if (m_inputs.sectionName)
        header += QLatin1Char(' ') + *m_inputs.sectionName;
    if (const auto badge = CueSourceBadge::style(cue.source))
        header += QLatin1Char(' ') + badge->text;
    lines.append(header);
    // A QLab cue already has its name in the header line, so it gets no label line.
    if (cue.source != CueSource::qlab)
        lines.append(cue.cleanLabel());
    if (const auto page = CueListDisplay::labelBracketNumber(cue.cueLabel))
        lines.append(QStringLiteral("Page ") + QString::number(*page));
    if (cue.hasTimecode())
        lines.append(cue.ltcTimecode);
    return lines;
}

void CueListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (m_divider)
        SectionDivider::paint(painter, QRectF(0, 0, width(), kDividerHeight), *m_divider);

    const QRectF content = contentRect();
    const CueEvent& cue = m_inputs.cue;
    const bool active = m_inputs.isActive;
    const QColor tint = CueListDecorations::rowTint(cue.source);
    // The divider is painted before this save and the balls after the matching restore, so
    // whatever the landing does to the painter affects the row's content alone.
    painter.save();
    if (m_landingFrom)
        m_landing.apply(painter, content, secondsSince(*m_landingFrom));

    QPainterPath background;
    background.addRoundedRect(content, 6, 6);
    painter.fillPath(background, backgroundColor());
    if (CueListRowModel::showsShimmer(m_inputs)) {
        // A smooth pulse between 0 and 1 that repeats every 1.7 s: phase is 0 at time 0, 1 at 0.85
        // s and 0 again at 1.7 s.
        const double phase = 0.5 - 0.5 * std::cos(Clock::toSeconds(m_scheduler->clock().now()) * M_PI / 0.85);
        painter.fillPath(background, TransitionShimmer::color(Palette::accentBlue(), phase));
    }
    if (active) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(content.left(), content.top(), 3, content.height()), 1.5, 1.5);
        painter.fillPath(bar, tint);
    }

    // Text column.
    const qreal left = content.left() + 3 + 8;
    qreal maxRight = content.right() - 6;
    if (actionsVisible() && !m_buttons.isEmpty())
        maxRight = m_buttons.first()->geometry().left() - 8;
    qreal y = content.top() + 5;

    // Header line.
    {
        qreal x = left;
        QFont titleFont;
        QString title;
        QColor titleColor;
        if (cue.source == CueSource::qlab) {
            titleFont = cueRowFont(13, QFont::DemiBold, true);
            title = CueListRowModel::qlabNumberText(cue);
            titleColor = active ? CueListDecorations::qlabViolet() : Palette::secondary();
        } else {
            titleFont = cueRowFont(18, active ? QFont::DemiBold : QFont::Normal, true);
            title = cue.displayTitle();
            titleColor = active ? Palette::accentBlue() : Palette::primary();
        }
        const QFontMetricsF titleMetrics(titleFont);
        const qreal lineHeight = titleMetrics.height();
        const qreal baseline = y + titleMetrics.ascent();
        const qreal centerY = y + lineHeight / 2;
        painter.setFont(titleFont);
        painter.setPen(titleColor);
        // The floor of 20 keeps the width given to elidedText positive in a very narrow row, at
        // the price of text that may pass maxRight.
        const QString shownTitle = titleMetrics.elidedText(title, Qt::ElideRight, std::max<qreal>(20, maxRight - x));
        painter.drawText(QPointF(x, baseline), shownTitle);
        x += titleMetrics.horizontalAdvance(shownTitle) + 6;
        if (cue.source == CueSource::qlab) {
            const QString name = CueListRowModel::qlabNameText(cue);
            if (!name.isEmpty()) {
                const QFont nameFont = cueRowFont(15, active ? QFont::DemiBold : QFont::Normal, false);
                const QFontMetricsF nameMetrics(nameFont);
                painter.setFont(nameFont);
                painter.setPen(active ? CueListDecorations::qlabViolet() : Palette::primary());
                // Holds back 80 for the duration, chips and badge that follow the name on this
                // line.
                const QString shown = nameMetrics.elidedText(name, Qt::ElideRight, std::max<qreal>(20, maxRight - x - 80));
                painter.drawText(QPointF(x, baseline), shown);
                x += nameMetrics.horizontalAdvance(shown) + 6;
            }
        }
        if (CueListRowModel::hasRun(cue)) {
            if (active) {
                const QFont f = cueRowFont(15, QFont::DemiBold, true);
                const QString text = CueListRowModel::durationText(CueListRowModel::elapsedSeconds(cue, m_inputs.currentTime));
                painter.setFont(f);
                painter.setPen(tint);
                painter.drawText(QPointF(x, baseline), text);
                x += QFontMetricsF(f).horizontalAdvance(text) + 4;
            }
            const QFont f = cueRowFont(10, QFont::Medium, true);
            const QString text = CueListRowModel::durationText(CueListRowModel::totalSeconds(cue));
            painter.setFont(f);
            painter.setPen(active ? Palette::withOpacity(tint, 0.55) : Palette::secondary());
            painter.drawText(QPointF(x, baseline), text);
            x += QFontMetricsF(f).horizontalAdvance(text) + 6;
        }
        if (m_inputs.trackName && !m_inputs.trackName->isEmpty()) {
            const QFont f = cueRowFont(8, QFont::Bold, true);
            const QFontMetricsF m(f);
            // The chip is centred on the title's line rather than set on its baseline, with 5 of
            // padding at each side and 2 above and below.
            const QRectF chip(x, centerY - (m.height() + 4) / 2, m.horizontalAdvance(*m_inputs.trackName) + 10, m.height() + 4);
            QPainterPath capsule;
            capsule.addRoundedRect(chip, chip.height() / 2, chip.height() / 2);
            painter.fillPath(capsule, Palette::withOpacity(Palette::secondary(), 0.14));
            painter.setFont(f);
            painter.setPen(Palette::secondary());
            painter.drawText(chip, Qt::AlignCenter, *m_inputs.trackName);
            x += chip.width() + 6;
        }
        if (m_inputs.sectionName)
            x += SectionChip::paint(painter, x, centerY, *m_inputs.sectionName) + 6;
        CueSourceBadge::paint(painter, x, centerY, cue.source);
        y += lineHeight + 3;
    }

    if (cue.source != CueSource::qlab) {
        const QFont f = cueRowFont(11, QFont::Medium, false);
        const QFontMetricsF m(f);
        painter.setFont(f);
        painter.setPen(active ? Palette::withOpacity(Palette::accentBlue(), 0.88) : Palette::secondary());
        const QRectF box(left, y, std::max<qreal>(10, maxRight - left), m.height() * 2);
        // Plain text, at most two lines: labels come from consoles.
        QString label = cue.cleanLabel();
        const QRectF used = painter.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, label);
        // The measured height exceeds the box when wrapping needs more than two lines; the half
        // pixel absorbs rounding. The label is then cut to about two line widths less two average
        // characters, as word wrap leaves some room unused. A 300 wide box with 6 wide characters
        // allows 588.
        if (used.height() > box.height() + 0.5)
            label = m.elidedText(label, Qt::ElideRight, box.width() * 2 - m.averageCharWidth() * 2);
        painter.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, label);
        // The height was measured before any shortening, so it is capped at two lines to keep the
        // following lines from moving down too far.
        y += std::min(used.height(), box.height()) + 3;
    }
    const qreal barWidth = std::max<qreal>(10, maxRight - left);
    // A QLab progress value takes precedence over run progress, so at most one bar is drawn. A bar
    // takes 9 of height (6 plus a gap of 3); without one, the lines below move up.
    if (cue.source == CueSource::qlab && m_inputs.qlabProgress) {
        cueRowProgressBar(painter, QRectF(left, y + 2, barWidth, 4), CueListDecorations::qlabViolet(), *m_inputs.qlabProgress);
        y += 6 + 3;
    } else if (CueListRowModel::showsRunProgress(m_inputs)) {
        cueRowProgressBar(painter, QRectF(left, y + 2, barWidth, 4), CueListDecorations::runColor(cue.source),
                          CueListRowModel::runProgress(cue, m_inputs.currentTime));
        y += 6 + 3;
    }
    // Captures y by reference and moves it down after drawing, so successive calls stack and a
    // skipped line leaves no gap.
    const auto smallLine = [&](const QString& symbol, const QString& text, qreal size, double activeOpacity) {
        const QFont f = cueRowFont(size, QFont::Normal, true);
        const QFontMetricsF m(f);
        const QColor color = active ? Palette::withOpacity(tint, activeOpacity) : Palette::secondary();
        SymbolIcon::paint(painter, QRectF(left, y + (m.height() - 9) / 2, 9, 9), symbol, color);
        painter.setFont(f);
        painter.setPen(color);
        painter.drawText(QPointF(left + 14, y + m.ascent()), text);
        y += m.height() + 3;
    };
    if (const auto page = CueListDisplay::labelBracketNumber(cue.cueLabel))
        smallLine(QStringLiteral("square.grid.2x2"), QStringLiteral("Page ") + QString::number(*page), 10, 0.72);
    if (cue.hasTimecode())
        smallLine(QStringLiteral("clock"), cue.ltcTimecode, 11, 0.75);

    const double glowNow = glow();
    // Painted last within the saved state so the glow lies over the text as well as the
    // background.
    if (glowNow > 0)
        painter.fillPath(background, Palette::withOpacity(m_landing.tint, glowNow));
    painter.restore();

    // Balls in flight.
    painter.setPen(Qt::NoPen);
    for (const Ball& ball : m_balls) {
        const double t = std::clamp(secondsSince(ball.launchedAt) / 0.55, 0.0, 1.0);
        // The same ease-out as the flash, used for both position and opacity. At 0.275 s k is
        // 0.75, so a ball from a button press is 33 right and 13.5 up from its origin at opacity
        // 0.25. A Follow Show ball travels level and about twice as far.
        const double k = 1 - (1 - t) * (1 - t);
        const QPointF target = ball.followShot ? ball.origin + QPointF(90, 0) : ball.origin + QPointF(44, -18);
        painter.setOpacity(1 - k);
        painter.setBrush(Palette::accentBlue());
        painter.drawEllipse(ball.origin + (target - ball.origin) * k, 3.5, 3.5);
    }
}

}  // namespace corvallet
