#include "NoticeCardHost.h"
#include "ui/kit/PlainLabel.h"

#include "log/AlertCenter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/notices/NoticeButtons.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvallet {

namespace {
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
    hide();
    host->installEventFilter(this);
    connect(&center, &AlertCenter::cardChanged, this, &NoticeCardHost::rebuild);
    rebuild();
}

void NoticeCardHost::rebuild()
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    const std::optional<AppNotice> card = m_center ? m_center->card() : std::nullopt;
    if (!card) {
        hide();
        return;
    }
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
    m_panel = panel;
    setGeometry(parentWidget()->rect());
    show();
    raise();
    placePanel();
    panel->show();
}

void NoticeCardHost::placePanel()
{
    if (!m_panel)
        return;
    const QSize size(kCardWidth, m_panel->heightForWidth(kCardWidth) > 0 ? m_panel->heightForWidth(kCardWidth)
                                                                         : m_panel->sizeHint().height());
    m_panel->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool NoticeCardHost::eventFilter(QObject* watched, QEvent* event)
{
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
