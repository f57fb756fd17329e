#include "ui/mainwindow/NoticesButton.h"
#include "ui/kit/PlainLabel.h"

#include "log/AlertCenter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Popover.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace corvallet {

namespace {
constexpr int kNoticesButtonSymbol = 11;
}  // namespace

NoticesButton::NoticesButton(AlertCenter& center, QWidget* parent) : QWidget(parent), m_center(&center)
{
    setObjectName(QStringLiteral("noticesButton"));
    setFont(Typography::systemFont(10, Typography::Weight::Medium));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Notices"));
    setAccessibleName(QStringLiteral("Notices"));
    connect(&center, &AlertCenter::bannersChanged, this, &NoticesButton::refresh);
    connect(&center, &AlertCenter::cardChanged, this, &NoticesButton::refresh);
    connect(&center, &AlertCenter::historyChanged, this, &NoticesButton::refresh);
    refresh();
}

NoticesButton::~NoticesButton() = default;

void NoticesButton::refresh()
{
    int count = 0;
    bool warning = false;
    if (m_center) {
        const QList<AppNotice> open = m_center->openNotices();
        count = int(open.size());
        for (const AppNotice& notice : open)
            warning = warning || notice.isWarning;
    }
    if (count != m_openCount || warning != m_hasWarning) {
        m_openCount = count;
        m_hasWarning = warning;
        updateGeometry();
        update();
    }
    // An open list follows the centre.
    if (showsList()) {
        setShowList(false);
        setShowList(true);
    }
}

bool NoticesButton::showsList() const
{
    return m_popover && m_popover->isOpen();
}

void NoticesButton::setShowList(bool shown)
{
    if (shown == showsList())
        return;
    if (!shown) {
        m_popover->close();
        m_popover.reset();
        return;
    }
    m_popover = std::make_unique<Popover>(this, makeList(), Popover::Trigger::Manual);
    m_popover->setPreferredEdge(Popover::Edge::Top);
    m_popover->open();
}

QStringList NoticesButton::listedTitles() const
{
    QStringList titles;
    if (!m_center)
        return titles;
    // The centre keeps its history newest first.
    for (const NoticeRecord& record : m_center->history()) {
        if (titles.size() == listLimit)
            break;
        titles << record.title;
    }
    return titles;
}

QWidget* NoticesButton::makeList() const
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("noticesList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    const QStringList titles = listedTitles();
    if (titles.isEmpty())
        column->addWidget(new PlainLabel(QStringLiteral("No notices"), list));
    for (const QString& title : titles) {
        auto* label = new PlainLabel(title, list);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    list->setFixedWidth(320);
    return list;
}

QSize NoticesButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int countWidth = m_openCount > 0 ? metrics.horizontalAdvance(QString::number(m_openCount)) + 4 : 0;
    return {kNoticesButtonSymbol + countWidth + 4, std::max(metrics.height(), kNoticesButtonSymbol) + 4};
}

void NoticesButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_hasWarning ? Palette::orange() : Palette::white62();
    SymbolIcon::paint(painter,
                      QRectF(0, (height() - kNoticesButtonSymbol) / 2.0, kNoticesButtonSymbol, kNoticesButtonSymbol),
                      m_openCount > 0 ? QStringLiteral("bell.badge") : QStringLiteral("bell"), tint);
    if (m_openCount > 0) {
        painter.setPen(tint);
        painter.setFont(font());
        painter.drawText(rect().adjusted(kNoticesButtonSymbol + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::number(m_openCount));
    }
}

void NoticesButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        setShowList(!showsList());
    QWidget::mouseReleaseEvent(event);
}

}  // namespace corvallet
