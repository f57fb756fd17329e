#include "ui/preferences/NetworkPreferencesTab.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"

#include <QHBoxLayout>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace corvallet {

namespace {

PlainLabel* text(const QString& content, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new PlainLabel(content, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The status dot in its 20-point frame: 10 points, 12 with a glow and an
// outer ring while the row's service has just been active.
class PulseDot : public QWidget {
public:
    explicit PulseDot(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

    void set(NetStatus status, std::optional<QDateTime> activity)
    {
        m_status = status;
        m_activity = std::move(activity);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        NetRow probe;
        probe.lastActivity = m_activity;
        const bool pulsing = netRowPulses(probe, QDateTime::currentDateTimeUtc());
        const QColor colour = NetworkPreferencesTab::statusColor(m_status);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(10, 10);
        if (pulsing) {
            painter.setPen(QPen(Palette::withOpacity(colour, 0.5), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, 9, 9);
        }
        const qreal radius = pulsing ? 6 : 5;
        painter.setPen(QPen(Palette::withOpacity(Palette::black(), 0.15), 0.5));
        painter.setBrush(colour);
        painter.drawEllipse(centre, radius, radius);
    }

private:
    NetStatus m_status = NetStatus::idle;
    std::optional<QDateTime> m_activity;
};

}  // namespace

class NetworkPreferencesTab::RowWidget : public QWidget {
public:
    explicit RowWidget(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("networkRow"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(4);
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        dot = new PulseDot(this);
        line->addWidget(dot, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        name = text(QString(), Typography::font(Typography::TextStyle::Body, Typography::Weight::Bold), Palette::primary(), this);
        direction = text(QString(), Typography::systemFont(10, Typography::Weight::Bold), Palette::secondary(), this);
        nameRow->addWidget(name);
        nameRow->addWidget(direction);
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        detail = text(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this);
        detail->setObjectName(QStringLiteral("networkRowDetail"));
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        auto* trailing = new QVBoxLayout;
        trailing->setSpacing(1);
        endpoint = text(QString(), Typography::monospacedFont(12), Palette::primary(), this);
        endpoint->setTextInteractionFlags(Qt::TextSelectableByMouse);
        proto = text(QString(), Typography::systemFont(10), Palette::secondary(), this);
        trailing->addWidget(endpoint, 0, Qt::AlignRight);
        trailing->addWidget(proto, 0, Qt::AlignRight);
        line->addLayout(trailing);
        column->addLayout(line);
        divider = new CardDivider(0.4, this);
        column->addWidget(divider);
    }

    void show(const NetRow& row, bool last)
    {
        name->setText(row.name);
        direction->setText(row.direction);
        detail->setText(row.detail);
        detail->setVisible(!row.detail.isEmpty());
        endpoint->setText(row.endpoint);
        proto->setText(row.proto);
        dot->set(row.status, row.lastActivity);
        divider->setVisible(!last);
    }

    PulseDot* dot = nullptr;
    QLabel* name = nullptr;
    QLabel* direction = nullptr;
    QLabel* detail = nullptr;
    QLabel* endpoint = nullptr;
    QLabel* proto = nullptr;
    QWidget* divider = nullptr;
};

QColor NetworkPreferencesTab::statusColor(NetStatus status)
{
    switch (status) {
    case NetStatus::live:
        return Palette::green();
    case NetStatus::pending:
        return Palette::orange();
    case NetStatus::idle:
        return Palette::gray();
    case NetStatus::error:
        return Palette::red();
    }
    return Palette::gray();
}

NetworkPreferencesTab::NetworkPreferencesTab(Snapshot snapshot, const QList<QObject*>& watched, QWidget* parent)
    : QWidget(parent), m_snapshot(std::move(snapshot))
{
    setObjectName(QStringLiteral("NetworkPreferencesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(text(tabTitle(), Typography::font(Typography::TextStyle::Title2, Typography::Weight::Bold),
                           Palette::primary(), this));
    header->addStretch(1);
    auto* wifi = new PlainLabel(this);
    wifi->setPixmap(SymbolIcon::pixmap(QStringLiteral("wifi"), 13, Palette::secondary(), devicePixelRatioF()));
    header->addWidget(wifi);
    m_lan = text(QString(), Typography::font(Typography::TextStyle::Callout), Palette::secondary(), this);
    m_lan->setObjectName(QStringLiteral("networkLanAddress"));
    m_lan->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lan->setToolTip(QStringLiteral("This computer's LAN address"));
    header->addWidget(m_lan);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 4, 0, 4);
    sections->setSpacing(18);
    const auto addSectionBlock = [&](Section& section, const QString& name, const QString& title) {
        section.name = name;
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(text(title.toUpper(), Typography::font(Typography::TextStyle::Caption, Typography::Weight::Bold),
                              Palette::secondary(), content));
        section.rows = new QVBoxLayout;
        section.rows->setSpacing(0);
        block->addLayout(section.rows);
        section.empty = text(QStringLiteral("Nothing enabled."), Typography::font(Typography::TextStyle::Caption),
                             Palette::secondary(), content);
        block->addWidget(section.empty);
        sections->addLayout(block);
    };
    addSectionBlock(m_inSection, QStringLiteral("inbound"), QStringLiteral("Inbound, services listening on this computer"));
    addSectionBlock(m_outSection, QStringLiteral("outbound"), QStringLiteral("Outbound, targets this computer talks to"));
    auto* legend = new QHBoxLayout;
    legend->setSpacing(16);
    legend->addStretch(1);
    for (NetStatus status : {NetStatus::live, NetStatus::pending, NetStatus::idle, NetStatus::error}) {
        auto* item = new QHBoxLayout;
        item->setSpacing(5);
        auto* swatch = new PlainLabel(content);
        QPixmap circle(8, 8);
        circle.fill(Qt::transparent);
        {
            QPainter painter(&circle);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(statusColor(status));
            painter.drawEllipse(QRectF(0, 0, 8, 8));
        }
        swatch->setPixmap(circle);
        item->addWidget(swatch);
        item->addWidget(text(netStatusLegend(status), Typography::systemFont(10), Palette::secondary(), content));
        legend->addLayout(item);
    }
    legend->addStretch(1);
    sections->addLayout(legend);
    sections->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    m_coalescer = new RefreshCoalescer([this] { refresh(); }, this);
    for (QObject* object : watched) {
        if (!object)
            continue;
        const QMetaObject* meta = object->metaObject();
        const QMetaMethod schedule =
            m_coalescer->metaObject()->method(m_coalescer->metaObject()->indexOfSlot("schedule()"));
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal())
                connect(object, property.notifySignal(), m_coalescer, schedule);
        }
    }
    // The pulse repaints the dots only.
    m_pulse = new QTimer(this);
    m_pulse->setInterval(100);
    connect(m_pulse, &QTimer::timeout, this, [this] {
        for (Section* section : {&m_inSection, &m_outSection}) {
            for (RowWidget* row : section->widgets)
                row->dot->update();
        }
    });
    m_pulse->start();
    refresh();
}

void NetworkPreferencesTab::refresh()
{
    const NetworkSnapshot snapshot = m_snapshot ? m_snapshot() : NetworkSnapshot{};
    m_inbound = inboundRows(snapshot, QDateTime::currentDateTimeUtc());
    m_outbound = outboundRows(snapshot);
    m_lan->setText(lanAddressText(snapshot));
    fill(m_inSection, m_inbound);
    fill(m_outSection, m_outbound);
}

void NetworkPreferencesTab::fill(Section& section, const QList<NetRow>& rows)
{
    // Rows are updated in place; widgets are made or removed only when the
    // number of rows changes.
    while (section.widgets.size() > rows.size())
        delete section.widgets.takeLast();
    while (section.widgets.size() < rows.size()) {
        auto* widget = new RowWidget(section.empty->parentWidget());
        section.rows->addWidget(widget);
        section.widgets.append(widget);
        ++m_rebuilds;
    }
    for (qsizetype i = 0; i < rows.size(); ++i)
        section.widgets[i]->show(rows[i], i + 1 == rows.size());
    section.empty->setVisible(rows.isEmpty());
}

QList<QWidget*> NetworkPreferencesTab::rowWidgets(const QString& section) const
{
    QList<QWidget*> widgets;
    for (RowWidget* row : (section == m_inSection.name ? m_inSection.widgets : m_outSection.widgets))
        widgets.append(row);
    return widgets;
}

}  // namespace corvallet
