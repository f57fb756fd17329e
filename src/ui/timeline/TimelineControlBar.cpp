/*
 * Lays out the timeline's zoom, scroll and loop controls and turns clicks, shortcuts and strip
 * drags into the bar's own signals. The bar changes no zoom, scroll position or loop itself. What
 * it shows follows the State given to refresh, which updates the strip, the readout and the loop
 * tile. Tiles paint themselves as an icon or, once given a capsule text, as a text pill.
 */
#include "ui/timeline/TimelineControlBar.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/timeline/TimelinePaint.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

namespace corvallet {

namespace {
using TP = TimelinePaint;

QLabel* controlBarGroupLabel(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(Typography::monospacedFont(9, Typography::Weight::Semibold));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Palette::secondary());
    label->setPalette(pal);
    // The label lets presses through to the bar beneath it, which passes them on in turn.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The icon set has no drawing for a few of the bar's symbols; these stand in.
QString controlBarDrawnSymbol(const QString& name)
{
    if (SymbolIcon::isMapped(name))
        return name;
    static const QHash<QString, QString> stand{
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("minus")},
        {QStringLiteral("arrow.down.to.line"), QStringLiteral("arrow.down")},
        {QStringLiteral("arrow.up.to.line"), QStringLiteral("arrow.up")},
        {QStringLiteral("repeat"), QStringLiteral("arrow.clockwise")},
        {QStringLiteral("repeat.circle.fill"), QStringLiteral("arrow.clockwise.circle.fill")},
    };
    return stand.value(name, name);
}

QWidget* controlBarDivider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 12);
    // A plain child widget does not paint its palette's window colour unless told to; without this
    // the divider would not show.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, TP::withOpacity(Palette::separator(), 0.18));
    line->setPalette(pal);
    return line;
}
}  // namespace

TimelineTileButton::TimelineTileButton(QString symbol, QString help, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol))
{
    setToolTip(plainToolTip(help));
    setCursor(Qt::ArrowCursor);
    // Clicking a tile leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void TimelineTileButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void TimelineTileButton::setCapsuleText(const QString& text)
{
    m_capsule = text;
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
}

QSize TimelineTileButton::sizeHint() const
{
    if (!m_capsule.isEmpty()) {
        const QFont f = Typography::monospacedFont(9, Typography::Weight::Semibold);
        // The text width is rounded up and gets 7 on either side: 18.2 becomes 19 and the capsule
        // 33 wide. The font must stay the one paintEvent draws with.
        return QSize(int(std::ceil(TP::textWidth(f, m_capsule))) + 14, 16);
    }
    return QSize(20, 18);
}

void TimelineTileButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(TP::white(isDown() ? 0.14 : 0.06));
    const QRectF r = rect();
    if (!m_capsule.isEmpty()) {
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(Typography::monospacedFont(9, Typography::Weight::Semibold));
        p.setPen(TP::white(0.88));
        p.drawText(r, Qt::AlignCenter, m_capsule);
        return;
    }
    p.drawRoundedRect(r, 4, 4);
    // The icon is a 12 by 12 square about the centre; on a tile of 20 by 18 it starts at 4, 3.
    const QRectF icon(r.center().x() - 6, r.center().y() - 6, 12, 12);
    SymbolIcon::paint(p, icon, controlBarDrawnSymbol(m_symbol), Palette::secondary());
}

TimelineOverviewStrip::TimelineOverviewStrip(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(18);
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TimelineOverviewStrip::setViewport(const TimelineViewport& viewport)
{
    m_viewport = viewport;
    setEnabled(viewport.isScrollable());
    update();
}

void TimelineOverviewStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(TP::white(0.05));
    p.drawRoundedRect(QRectF(0, (height() - 6) / 2.0, width(), 6), 3, 3);
    // The thumb is worked out from the present width at each paint, so it follows a resize without
    // a new viewport.
    const auto th = m_viewport.thumb(width());
    // Track and thumb share a centre line: in the height of 18 the track starts at 6 and the thumb
    // at 2.
    const QRectF thumb(th.position, (height() - 14) / 2.0, th.width, 14);
    p.setBrush(TP::black(0.32));
    p.drawRoundedRect(thumb.translated(0, 1), 4, 4);
    p.setBrush(TP::withOpacity(Palette::accentBlue(), m_viewport.isScrollable() ? 0.82 : 0.3));
    p.setPen(QPen(TP::white(0.1), 1));
    p.drawRoundedRect(thumb.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void TimelineOverviewStrip::mousePressEvent(QMouseEvent* e)
{
    // The strip's drag wins over the timeline's seeking, scrollable or not.
    e->accept();
    // The width goes along with x so that the receiver can relate the pointer's place to the whole
    // strip.
    if (m_viewport.isScrollable())
        emit dragged(e->position().x(), width());
}

void TimelineOverviewStrip::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    // Qt keeps sending moves to the strip while the button is held, even outside it, so x can be
    // negative or larger than the width. It is passed on unclamped.
    if (m_viewport.isScrollable() && (e->buttons() & Qt::LeftButton))
        emit dragged(e->position().x(), width());
}

TimelineControlBar::TimelineControlBar(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    // The 4 at the sides and the 2 at the top repeat the panel's inset in paintEvent; the 8 and
    // the 5 are padding inside the panel. Change them together.
    outer->setContentsMargins(4 + 8, 2 + 5, 4 + 8, 5);
    outer->setSpacing(10);

    auto* zoom = new QHBoxLayout;
    zoom->setSpacing(6);
    zoom->addWidget(addTile(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out (Ctrl+-)"), &TimelineControlBar::zoomOutRequested));
    // The symbol is the same word as the capsule text, which lets button find this tile as "Fit";
    // the symbol itself is not painted while a capsule text is set.
    auto* fit = addTile(QStringLiteral("Fit"), QStringLiteral("Fit"), &TimelineControlBar::fitRequested);
    fit->setCapsuleText(QStringLiteral("Fit"));
    zoom->addWidget(fit);
    zoom->addWidget(addTile(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in (Ctrl+=)"), &TimelineControlBar::zoomInRequested));
    outer->addLayout(zoom);
    outer->addWidget(controlBarDivider(this));

    auto* scroll = new QHBoxLayout;
    scroll->setSpacing(8);
    scroll->addWidget(controlBarGroupLabel(QStringLiteral("Scroll"), this));
    m_strip = new TimelineOverviewStrip(this);
    connect(m_strip, &TimelineOverviewStrip::dragged, this, &TimelineControlBar::stripDragged);
    // The strip, and the scroll group around it, take the spare width; the zoom and loop groups
    // have no stretch.
    scroll->addWidget(m_strip, 1);
    m_readout = new PlainLabel(this);
    // A fixed width keeps the strip from changing size as the readout's text grows and shrinks.
    m_readout->setFixedWidth(62);
    m_readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_readout->setFont(Typography::monospacedFont(9));
    m_readout->setAttribute(Qt::WA_TransparentForMouseEvents);
    scroll->addWidget(m_readout);
    outer->addLayout(scroll, 1);
    outer->addWidget(controlBarDivider(this));

    auto* loop = new QHBoxLayout;
    loop->setSpacing(8);
    loop->addWidget(controlBarGroupLabel(QStringLiteral("Loop"), this));
    loop->addWidget(addTile(QStringLiteral("arrow.down.to.line"), QStringLiteral("Set In Point (I)"), &TimelineControlBar::setLoopInRequested));
    loop->addWidget(addTile(QStringLiteral("arrow.up.to.line"), QStringLiteral("Set Out Point (O)"), &TimelineControlBar::setLoopOutRequested));
    loop->addWidget(addTile(QStringLiteral("backward.end.fill"), QStringLiteral("Go To In Point"), &TimelineControlBar::goToLoopInRequested));
    loop->addWidget(addTile(QStringLiteral("forward.end.fill"), QStringLiteral("Go To Out Point"), &TimelineControlBar::goToLoopOutRequested));
    m_loopToggle = addTile(QStringLiteral("repeat"), QStringLiteral("Loop Playback Off"), &TimelineControlBar::toggleLoopRequested);
    loop->addWidget(m_loopToggle);
    loop->addWidget(addTile(QStringLiteral("pause.circle"), QStringLiteral("Stop Loop (X)"), &TimelineControlBar::stopLoopRequested));
    loop->addWidget(addTile(QStringLiteral("xmark.circle"), QStringLiteral("Clear Loop Range"), &TimelineControlBar::clearLoopRequested));
    outer->addLayout(loop);

    auto shortcut = [this](QKeySequence keys, Command command) {
        auto* s = new QShortcut(keys, this);
        // Window context makes the keys work wherever the focus is in the window. The bar's tiles
        // take no focus, so a context limited to the bar would seldom apply.
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, command);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), &TimelineControlBar::zoomOutRequested);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), &TimelineControlBar::zoomInRequested);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), &TimelineControlBar::fitRequested);
    shortcut(QKeySequence(Qt::Key_I), &TimelineControlBar::setLoopInRequested);
    shortcut(QKeySequence(Qt::Key_O), &TimelineControlBar::setLoopOutRequested);
    shortcut(QKeySequence(Qt::Key_X), &TimelineControlBar::stopLoopRequested);
}

TimelineTileButton* TimelineControlBar::addTile(const QString& symbol, const QString& help, Command command)
{
    auto* b = new TimelineTileButton(symbol, help, this);
    // The click is joined directly to the bar's signal, the same one a shortcut for that command
    // emits, so both ways reach the host alike.
    connect(b, &QAbstractButton::clicked, this, command);
    // The bar is the tile's parent and deletes it; this list only serves the lookup in button.
    m_buttons.append(b);
    return b;
}

TimelineTileButton* TimelineControlBar::button(const QString& symbolOrText) const
{
    for (auto* b : m_buttons)
        if (b->symbol() == symbolOrText)
            return b;
    return nullptr;
}

void TimelineControlBar::refresh(const State& state)
{
    m_strip->setViewport(state.viewport);
    m_readout->setText(state.readout);
    QPalette pal = m_readout->palette();
    pal.setColor(QPalette::WindowText, state.scrubbing ? Palette::primary() : Palette::secondary());
    m_readout->setPalette(pal);
    // Symbol and tooltip are set from the same flag so that they agree. The tile's click only asks
    // for a toggle, and its look waits for the next refresh.
    m_loopToggle->setSymbol(state.isLooping ? QStringLiteral("repeat.circle.fill") : QStringLiteral("repeat"));
    m_loopToggle->setToolTip(plainToolTip(state.isLooping ? QStringLiteral("Loop Playback On") : QStringLiteral("Loop Playback Off")));
}

void TimelineControlBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The panel reaches the bottom edge but stays clear of the sides and top: a bar of 800 by 36
    // gets a panel of 792 by 34.
    const QRectF panel = QRectF(rect()).adjusted(4, 2, -4, 0);
    p.setPen(QPen(TP::white(0.07), 1));
    p.setBrush(TP::withOpacity(Palette::controlBackground(), 0.88));
    p.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void TimelineControlBar::mousePressEvent(QMouseEvent* e)
{
    // Unlike the strip, the bar leaves a press on its bare parts to the parent widget.
    e->ignore();
}

}  // namespace corvallet
