/*
 * Lays a dimmed layer over a host widget and shows the centre's current card on it. A change of
 * card leads to rebuild, which either builds a new panel or hands the answered one to m_leaving,
 * and then starts the fade through fadeTo. A null m_panel means that no card is up; the key
 * handler and the end of a fade both go by it. The layer sits in no layout, so an event filter on
 * the host keeps it covering the host and the card centred.
 */
#include "NoticeCardHost.h"
#include "ui/kit/PlainLabel.h"

#include "log/AlertCenter.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/notices/NoticeButtons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPushButton>
#include <QVariantAnimation>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvallet {

namespace {
// Used both to fix the panel's width and to work out its height and place, which have to agree.
constexpr int kCardWidth = 400;

// The card's panel: black in a rounded rectangle of 12 with a faint edge.
class NoticeCardPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset keeps the whole edge inside the widget: at 400 wide the line runs
        // from 0.5 to 399.5, and a pen 1 wide then covers 0 to 400.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, Palette::black());
        painter.setPen(QPen(Palette::withOpacity(Palette::white(), 0.12), 1));
        painter.drawPath(shape);
    }
};
}  // namespace

NoticeCardHost::NoticeCardHost(AlertCenter& center, QWidget* host) : QWidget(host), m_center(&center)
{
    setObjectName(QStringLiteral("noticeCardHost"));
    setFocusPolicy(Qt::StrongFocus);
    m_fade = new QGraphicsOpacityEffect(this);
    m_fade->setOpacity(1.0);
    // The effect is on only during a fade; at rest the layer is drawn directly and layerOpacity
    // reports 1 whatever value the effect still holds.
    m_fade->setEnabled(false);
    setGraphicsEffect(m_fade);
    m_fading = new QVariantAnimation(this);
    connect(m_fading, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_fade->setOpacity(value.toDouble()); });
    connect(m_fading, &QVariantAnimation::finished, this, [this] {
        m_fade->setEnabled(false);
        // Both directions end here. With a panel up the fade was an appearance and the layer
        // stays; without one it was a departure, so the layer hides and the answered card can go.
        if (!m_panel) {
            hide();
            dropLeavingPanel();
        }
    });
    hide();
    host->installEventFilter(this);
    connect(&center, &AlertCenter::cardChanged, this, &NoticeCardHost::rebuild);
    rebuild();
}

void NoticeCardHost::rebuild()
{
    const std::optional<AppNotice> card = m_center ? m_center->card() : std::nullopt;
    // A signal for the card already shown changes nothing, so its panel, the focus and a fade
    // under way are left alone.
    if (card && m_panel && card->id == m_cardId)
        return;
    // Comes before m_leaving is set again below, or a panel still fading out would lose its last
    // pointer and stay on the layer.
    dropLeavingPanel();
    if (!card) {
        // The answered card fades out with the layer; its buttons answer
        // nothing any more (the centre ignores an id it no longer has).
        m_cardId = QUuid();
        m_leaving = m_panel;
        // Cleared before the fade starts, because the end of the fade hides the layer only when
        // there is no panel.
        m_panel = nullptr;
        fadeTo(0.0);
        return;
    }
    if (m_panel) {
        m_panel->hide();
        // Deletion waits for the event loop, as the change may come from a click on a button
        // inside this very panel.
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    m_cardId = card->id;
    auto* panel = new NoticeCardPanel(this);
    panel->setObjectName(QStringLiteral("noticeCard"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new PlainLabel(card->title, panel);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(Typography::systemFont(15, Typography::Weight::Semibold));
    title->setWordWrap(true);
    column->addWidget(title);
    if (!card->message.isEmpty()) {
        auto* message = new PlainLabel(card->message, panel);
        message->setObjectName(QStringLiteral("message"));
        message->setFont(Typography::systemFont(12));
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette palette = message->palette();
        palette.setColor(QPalette::WindowText, Palette::secondary());
        message->setPalette(palette);
        column->addWidget(message);
    }
    column->addWidget(new NoticeButtons(*card, *m_center, false, panel), 0, Qt::AlignRight);
    panel->setFixedWidth(kCardWidth);
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setColor(Palette::withOpacity(Palette::black(), 0.4));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    panel->setGraphicsEffect(shadow);
    m_panel = panel;
    setGeometry(parentWidget()->rect());
    // Read before show(), which would make the answer false every time.
    const bool appearing = isHidden();
    show();
    raise();
    // Needs the geometry set above, since the card is centred by the layer's own width and height.
    placePanel();
    panel->show();
    // The keys go to the card while it is up.
    setFocus(Qt::OtherFocusReason);
    // These values are where fadeTo starts from. A layer that was hidden, or was still fading,
    // starts at 0; one standing fully shown dips to 0.35 instead, so the backdrop does not vanish
    // between two cards.
    if (appearing || m_fading->state() == QAbstractAnimation::Running)
        m_fade->setOpacity(0.0);
    else
        m_fade->setOpacity(0.35);  // one card after another: the new one fades in
    fadeTo(1.0);
}

void NoticeCardHost::dropLeavingPanel()
{
    if (!m_leaving)
        return;
    m_leaving->hide();
    m_leaving->deleteLater();
    m_leaving = nullptr;
}

double NoticeCardHost::layerOpacity() const
{
    return m_fade->isEnabled() ? m_fade->opacity() : 1.0;
}

void NoticeCardHost::fadeTo(double opacity)
{
    const Motion::Animation fade = Motion::easeInOut(0.15);
    // Stopping midway does not emit finished, so a fade-out cut short by a new card cannot hide
    // the layer afterwards.
    m_fading->stop();
    const int ms = Motion::durationMs(fade);
    // Nothing to animate: the end state is set at once. The opacity goes back to 1 to undo the
    // start value from rebuild, and a fade to 0 does the hiding that finished would have done. The
    // constructor comes this way when there is no card yet.
    if (ms <= 0 || isHidden()) {
        m_fade->setEnabled(false);
        m_fade->setOpacity(1.0);
        if (opacity <= 0.0) {
            hide();
            dropLeavingPanel();
        }
        return;
    }
    m_fade->setEnabled(true);
    // Starts from the opacity held now, so a fade that reverses midway, say at 0.6, goes on from
    // 0.6 without a jump.
    m_fading->setStartValue(m_fade->opacity());
    m_fading->setEndValue(opacity);
    m_fading->setDuration(ms);
    m_fading->setEasingCurve(Motion::easingCurve(fade));
    m_fading->start();
}

void NoticeCardHost::keyPressEvent(QKeyEvent* event)
{
    // While an answered card fades out m_panel is null, so a second Return presses nothing.
    if (m_panel && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        for (QPushButton* button : m_panel->findChildren<QPushButton*>())
            if (button->isDefault()) {
                // The click may lead back into rebuild and replace m_panel, so the loop ends right
                // after it.
                button->click();
                break;
            }
    }
    // Nothing under the card takes a key while it is up.
    event->accept();
}

void NoticeCardHost::placePanel()
{
    if (!m_panel)
        return;
    // heightForWidth gives -1 for a panel whose layout does not depend on width; the size hint's
    // height is used then.
    const QSize size(kCardWidth, m_panel->heightForWidth(kCardWidth) > 0 ? m_panel->heightForWidth(kCardWidth)
                                                                         : m_panel->sizeHint().height());
    // In a layer of 1000 by 700 a card 200 high lands at (300, 250). A layer narrower than the
    // card gives a negative x, 360 wide gives -20, and the card is cut equally on both sides.
    m_panel->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool NoticeCardHost::eventFilter(QObject* watched, QEvent* event)
{
    // Only the host's own resize counts. The event is then passed on, so the host still handles it
    // itself.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

void NoticeCardHost::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Palette::withOpacity(Palette::black(), 0.45));
}

void NoticeCardHost::mousePressEvent(QMouseEvent* event)
{
    // The backdrop takes the click and leaves the card up.
    event->accept();
}

}  // namespace corvallet
