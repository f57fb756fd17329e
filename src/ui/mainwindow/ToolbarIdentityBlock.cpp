/*
 * Shows the wordmark with a status lamp on its left and the project badge beneath it. The lamp and
 * wordmark are painted here, while the badge is a child widget placed by hand, so placeBadge() has
 * to run whenever the block's size or the badge's content changes. The lamp's colour is not
 * stored: state signals just repaint its area, and paintEvent() works the colour out from the
 * application state and the player.
 */
#include "ToolbarIdentityBlock.h"

#include "appstate/AppState.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRadialGradient>

namespace corvallet {

namespace {
constexpr int kIdentityLamp = 9;
constexpr int kIdentityGap = 12;  // lamp to wordmark; the badge is inset by lamp plus gap
constexpr int kIdentityLineGap = 1;
constexpr int kIdentityGlow = 7;

// Both wordmarkRect() and paintEvent() use this font, letter spacing included, so the measured
// width matches the drawn text.
QFont identityWordmarkFont()
{
    QFont font = Typography::interFont(22, Typography::Weight::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return font;
}
}  // namespace

ToolbarIdentityBlock::ToolbarIdentityBlock(AppState& appState, ProjectManager& project, PlayerManager* player,
                                           ProjectBadge::Commands commands, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_player(player)
{
    setObjectName(QStringLiteral("toolbarIdentityBlock"));
    // Created before the connections and the first placeBadge(), which use it. As a child of this
    // widget it is deleted with it.
    m_badge = new ProjectBadge(appState, project, std::move(commands), this);
    setToolTip(QStringLiteral("Corvallet"));
    // A new name or the unsaved-changes dot changes the block's ideal width.
    const auto relayout = [this] {
        updateGeometry();
        // Placed directly as well, since updateGeometry() brings no resize event when the layout
        // keeps the block's size.
        placeBadge();
    };
    connect(&appState, &AppState::showNameChanged, this, relayout);
    connect(&project, &ProjectManager::isDirtyChanged, this, relayout);
    placeBadge();
    // The area covers the lamp and its glow, the same margin that paintEvent() draws with; a
    // smaller one would leave traces of the old colour.
    const auto repaintLamp = [this] { update(lampRect().adjusted(-kIdentityGlow, -kIdentityGlow, kIdentityGlow, kIdentityGlow)); };
    connect(&appState, &AppState::isRecordingChanged, this, repaintLamp);
    connect(&appState, &AppState::modeStateChanged, this, repaintLamp);
    if (player)
        connect(player, &PlayerManager::isPlayingChanged, this, repaintLamp);
}

QColor ToolbarIdentityBlock::lampColour(bool isRecording, AppMode mode, bool isPlaying)
{
    // Recording comes first, so the lamp is red in any mode while a take runs. Playing counts only
    // in playback mode.
    if (isRecording)
        return Palette::red();
    if (mode == AppMode::playback && isPlaying)
        return Palette::green();
    return Palette::withOpacity(Palette::gray(), 0.7);
}

QColor ToolbarIdentityBlock::lampColour() const
{
    // Without a player the lamp can still be red or grey, but not green.
    return lampColour(m_appState.isRecording(), m_appState.modeState(), m_player && m_player->isPlaying());
}

QRect ToolbarIdentityBlock::wordmarkRect() const
{
    const QFontMetrics metrics(identityWordmarkFont());
    return {kIdentityLamp + kIdentityGap, 0, metrics.horizontalAdvance(QStringLiteral("Corvallet")) + 2,
            metrics.height()};
}

QRect ToolbarIdentityBlock::lampRect() const
{
    const QRect word = wordmarkRect();
    // Centred on the wordmark's line, not on the whole block. With a word 27 high the centre is
    // 13, so the lamp covers rows 9 to 17.
    return {0, word.center().y() - kIdentityLamp / 2, kIdentityLamp, kIdentityLamp};
}

QSize ToolbarIdentityBlock::sizeHint() const
{
    const QRect word = wordmarkRect();
    const QSize badge = m_badge->sizeHint();
    // QRect::right() is the last pixel inside, so one is added to get a width. The badge begins
    // after lamp and gap, at 21, and the wider of the two lines decides.
    return {std::max(word.right() + 1, kIdentityLamp + kIdentityGap + badge.width()),
            word.height() + kIdentityLineGap + badge.height()};
}

QSize ToolbarIdentityBlock::minimumSizeHint() const
{
    // Leaves the badge's width out: in a tight toolbar a long project name gives way while the
    // wordmark stays whole.
    return {wordmarkRect().right() + 1, sizeHint().height()};
}

void ToolbarIdentityBlock::placeBadge()
{
    // Under the wordmark, across the rest of the block.
    const int left = kIdentityLamp + kIdentityGap;
    // The top is one past the wordmark's last row plus the gap of 1, matching the height in
    // sizeHint(). The width is kept from going negative when the block is narrower than 21.
    m_badge->setGeometry(left, wordmarkRect().bottom() + 1 + kIdentityLineGap, std::max(0, width() - left),
                         m_badge->sizeHint().height());
}

void ToolbarIdentityBlock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

void ToolbarIdentityBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect word = wordmarkRect();
    const QColor lamp = lampColour();
    const QRectF lampArea(lampRect());
    // The radius of 4.5 + 7 = 11.5 equals that of the ellipse drawn below, so the glow fades out
    // exactly at its edge.
    QRadialGradient glow(lampArea.center(), kIdentityLamp / 2.0 + kIdentityGlow);
    // The lamp's own alpha is a factor, which gives the dimmed idle lamp a weaker glow.
    glow.setColorAt(0, Palette::withOpacity(lamp, 0.7 * lamp.alphaF()));
    glow.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(lampArea.adjusted(-kIdentityGlow, -kIdentityGlow, kIdentityGlow, kIdentityGlow));
    painter.setBrush(lamp);
    painter.drawEllipse(lampArea);

    painter.setFont(identityWordmarkFont());
    painter.setPen(Palette::withOpacity(Palette::white(), 0.92));
    painter.drawText(word, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("Corvallet"));
}

}  // namespace corvallet
