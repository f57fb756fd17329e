/*
 * Shows the application's network endpoints as two lists of rows and names the programs that hold
 * their ports. refresh() takes a snapshot and turns it into row values, and fill() writes those
 * into row widgets. Port owners come by a second path: checkPortOwners() looks them up on a queue,
 * stores them in m_owners and calls fill() again with the rows already held. Both paths meet in
 * fill(), so a row combines the latest snapshot with the latest finished check. A timer repaints
 * the dots separately.
 */
#include "ui/preferences/NetworkPreferencesTab.h"
#include "ui/kit/HandBackOf.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace corvallet {

namespace {


// The status dot in its 20-point frame: 10 points, 12 with a glow and an
// outer ring while the row's service has just been active.
class PulseDot : public QWidget {
public:
    explicit PulseDot(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("networkRowDot"));
        setFixedSize(20, 20);
    }

    void set(NetStatus status, std::optional<QDateTime> activity)
    {
        m_status = status;
        m_activity = std::move(activity);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The pulse is judged at paint time against the current clock, so a plain repaint is
        // enough to end it and set() need not be called again. The probe row carries nothing but
        // the activity time.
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
            // Radius 9 plus half of the 1.5 pen reaches 9.75 from the centre, which still fits the
            // 20-point frame.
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

// One entry of a list, with the texts on the left, the endpoint on the right and a divider below.
// It keeps no NetRow: show() copies the values into the labels, so the same widget can stand for a
// different endpoint after a refresh. The members are public because the tab uses the dot and the
// owner label directly.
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
        name = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Body, Typography::Weight::Bold), Palette::primary(), this);
        direction = PreferenceWidgets::label(QString(), Typography::systemFont(10, Typography::Weight::Bold), Palette::secondary(), this);
        nameRow->addWidget(name);
        nameRow->addWidget(direction);
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        detail = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this);
        detail->setObjectName(QStringLiteral("networkRowDetail"));
        texts->addWidget(detail);
        owner = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption, Typography::Weight::Bold),
                     Palette::orange(), this);
        owner->setObjectName(QStringLiteral("networkRowOwner"));
        owner->setWordWrap(true);
        // Caps the wrapped text at two lines: a line spacing of 14 gives a limit of 30. Longer
        // text is cut off and does not make the row taller.
        owner->setMaximumHeight(owner->fontMetrics().lineSpacing() * 2 + 2);
        owner->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // clang-format off
        owner->setToolTip(QStringLiteral("Found by asking this computer which programs have the port open. Quit that program, or change its port or Corvallet's."));
        // clang-format on
        owner->hide();
        texts->addWidget(owner);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        auto* trailing = new QVBoxLayout;
        trailing->setSpacing(1);
        endpoint = PreferenceWidgets::label(QString(), Typography::monospacedFont(12), Palette::primary(), this);
        endpoint->setTextInteractionFlags(Qt::TextSelectableByMouse);
        proto = PreferenceWidgets::label(QString(), Typography::systemFont(10), Palette::secondary(), this);
        trailing->addWidget(endpoint, 0, Qt::AlignRight);
        trailing->addWidget(proto, 0, Qt::AlignRight);
        line->addLayout(trailing);
        column->addLayout(line);
        divider = new CardDivider(0.4, this);
        column->addWidget(divider);
    }

    // This name hides QWidget::show(); the method fills the row in and does not make it visible.
    // Every label is set again on each call, since the widget may have stood for another endpoint
    // before.
    void show(const NetRow& row, bool last, const std::optional<QString>& ownerLine)
    {
        owner->setText(ownerLine.value_or(QString()));
        PreferenceWidgets::setTextColor(owner, row.status == NetStatus::error ? Palette::red() : Palette::orange());
        // Visibility follows the optional, not the text. ownerLines() reads this flag later to
        // tell whether the row has an owner line.
        owner->setVisible(ownerLine.has_value());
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
    QLabel* owner = nullptr;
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
    // Reached only by a value outside the four enumerators. Leaving out a default case lets the
    // compiler warn when an enumerator is added and not handled.
    return Palette::gray();
}

// Builds the fixed parts once. The rows come from the refresh() at the end, so the sections, the
// banner and the address label must exist by then. An empty lookup is replaced by
// PortRegistry::lookUpOwners.
NetworkPreferencesTab::NetworkPreferencesTab(Snapshot snapshot, const QList<QObject*>& watched, QWidget* parent,
                                             OwnerLookup lookup)
    : QWidget(parent), m_snapshot(std::move(snapshot)),
      m_lookup(lookup ? std::move(lookup) : OwnerLookup([](std::uint16_t port, bool tcp) { return PortRegistry::lookUpOwners(port, tcp); })),
      m_checks(std::make_shared<SerialQueue>(QStringLiteral("corvallet.preferences.portowners")))
{
    setObjectName(QStringLiteral("NetworkPreferencesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(PreferenceWidgets::label(tabTitle(), Typography::font(Typography::TextStyle::Title2, Typography::Weight::Bold),
                           Palette::primary(), this));
    m_check = new QPushButton(SymbolIcon::icon(QStringLiteral("magnifyingglass"), Palette::primary()),
                              QStringLiteral("Check ports"), this);
    m_check->setObjectName(QStringLiteral("checkPorts"));
    m_check->setToolTip(QStringLiteral("Check which program has each of these ports open"));
    connect(m_check, &QPushButton::clicked, this, &NetworkPreferencesTab::checkPortOwners);
    header->addWidget(m_check);
    header->addStretch(1);
    auto* wifi = new PlainLabel(this);
    wifi->setPixmap(SymbolIcon::pixmap(QStringLiteral("wifi"), 13, Palette::secondary(), devicePixelRatioF()));
    header->addWidget(wifi);
    m_lan = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Callout), Palette::secondary(), this);
    m_lan->setObjectName(QStringLiteral("networkLanAddress"));
    m_lan->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lan->setToolTip(QStringLiteral("This computer's LAN address"));
    header->addWidget(m_lan);
    column->addLayout(header);
    m_banner = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Callout), Palette::red(), this);
    m_banner->setObjectName(QStringLiteral("portConflictBanner"));
    m_banner->setWordWrap(true);
    m_banner->setContentsMargins(8, 8, 8, 8);
    // A child widget does not fill its background by default; without this the tint set below
    // would not appear.
    m_banner->setAutoFillBackground(true);
    {
        QPalette palette = m_banner->palette();
        palette.setColor(QPalette::Window, Palette::withOpacity(Palette::red(), 0.12));
        m_banner->setPalette(palette);
    }
    m_banner->hide();
    column->addWidget(m_banner);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 4, 0, 4);
    sections->setSpacing(18);
    // The name is the key that ownerLines() and rowWidgets() compare with; the title is what the
    // user reads.
    const auto addSectionBlock = [&](Section& section, const QString& name, const QString& title) {
        section.name = name;
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(PreferenceWidgets::label(title.toUpper(), Typography::font(Typography::TextStyle::Caption, Typography::Weight::Bold),
                              Palette::secondary(), content));
        // Starts empty and is added to by fill() alone. Being a layout of its own, it keeps new
        // rows between the title and the empty label.
        section.rows = new QVBoxLayout;
        section.rows->setSpacing(0);
        block->addLayout(section.rows);
        section.empty = PreferenceWidgets::label(QStringLiteral("Nothing enabled."), Typography::font(Typography::TextStyle::Caption),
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
        // A new QPixmap has undefined content, so the corners around the circle must be cleared
        // first.
        circle.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the label.
            QPainter painter(&circle);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(statusColor(status));
            painter.drawEllipse(QRectF(0, 0, 8, 8));
        }
        swatch->setPixmap(circle);
        item->addWidget(swatch);
        item->addWidget(PreferenceWidgets::label(netStatusLegend(status), Typography::systemFont(10), Palette::secondary(), content));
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
        // The notify signals are known only at run time, so the connection needs the slot as a
        // QMetaMethod too. The slot is found by its text: renaming schedule() would still compile,
        // but the index would be -1 and the method invalid.
        const QMetaMethod schedule =
            m_coalescer->metaObject()->method(m_coalescer->metaObject()->indexOfSlot("schedule()"));
        // Starts at 0, so inherited properties count as well. Two properties that share a notify
        // signal connect twice, and one emission then calls schedule() twice.
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal())
                connect(object, property.notifySignal(), m_coalescer, schedule);
        }
    }
    // The pulse repaints the dots only.
    m_pulse = new QTimer(this);
    m_pulse->setInterval(100);
    // update() does nothing on a widget that is not visible, so the timer can keep running while
    // the tab is hidden.
    connect(m_pulse, &QTimer::timeout, this, [this] {
        for (Section* section : {&m_inSection, &m_outSection}) {
            for (RowWidget* row : section->widgets)
                row->dot->update();
        }
    });
    m_pulse->start();
    refresh();
}

// Takes one snapshot and derives the rows, address, banner and conflicts from it, so they all
// describe the same moment. The owner lines still come from the last finished check until a new
// one replaces them.
void NetworkPreferencesTab::refresh()
{
    const NetworkSnapshot snapshot = m_snapshot ? m_snapshot() : NetworkSnapshot{};
    m_inbound = inboundRows(snapshot, QDateTime::currentDateTimeUtc());
    m_outbound = outboundRows(snapshot);
    m_lan->setText(lanAddressText(snapshot));
    const std::optional<QString> banner = conflictBannerText(snapshot.collisions);
    m_banner->setText(banner.value_or(QString()));
    m_banner->setVisible(banner.has_value());
    fill(m_inSection, m_inbound);
    fill(m_outSection, m_outbound);
    // A change of the conflicts while the tab shows asks the owners again.
    const bool changed = m_collisionsKnown && snapshot.collisions != m_collisions;
    m_collisions = snapshot.collisions;
    m_collisionsKnown = true;
    // A hidden tab only records the change, as showEvent() starts a check when the tab is next
    // shown.
    if (changed && isVisible())
        checkPortOwners();
}

NetworkPreferencesTab::~NetworkPreferencesTab() = default;

// Also runs when the window system shows the window again, for instance after it was minimised, so
// the owners are looked up afresh then too.
void NetworkPreferencesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    checkPortOwners();
}

// The keys, the lookup function and a reference to the queue are copied into the task here. The
// look-up itself reads no member of the tab, because the tab can change or be destroyed while it
// runs.
void NetworkPreferencesTab::checkPortOwners()
{
    const QStringList keys = inboundPortKeys(m_inbound);
    // The disabled button does not stop calls from showEvent() or refresh(), so a second check can
    // start before the first has finished and take this to 2.
    ++m_checking;
    m_check->setEnabled(false);
    m_check->setText(QStringLiteral("Checking\u2026"));
    // Becomes null when the tab is destroyed; the posted part tests it before it touches a member.
    const QPointer<NetworkPreferencesTab> self(this);
    m_checks->async([self, back = handBackOf(*this), keys, lookup = m_lookup, queue = m_checks]() mutable {
        PortOwners found = lookUpPortOwners(keys, lookup);
        // Gives up the task's hold on the queue once the look-up is done, before the result is
        // posted.
        queue.reset();
        back.post([self, found = std::move(found)] {
            if (!self)
                return;
            self->m_owners = found;
            // The first check to finish ends the busy state.
            self->m_checking = 0;
            self->m_check->setEnabled(true);
            self->m_check->setText(QStringLiteral("Check ports"));
            // No new snapshot is taken here: the stored rows are filled in again to bring in the
            // new owners.
            self->fill(self->m_inSection, self->m_inbound);
            self->fill(self->m_outSection, self->m_outbound);
        });
    });
}

// isHidden() reports the flag that the row's show() has set. isVisible() would be false for every
// label while the tab itself is not on screen. A section name other than "inbound" selects the
// outbound list.
QStringList NetworkPreferencesTab::ownerLines(const QString& section) const
{
    QStringList lines;
    for (const RowWidget* row : (section == m_inSection.name ? m_inSection.widgets : m_outSection.widgets))
        lines.append(row->owner->isHidden() ? QString() : row->owner->text());
    return lines;
}

// Widget i always shows row i, so a widget is not tied to one endpoint. Going from 5 rows to 3
// deletes the last two widgets, and the first three take the new values even if the missing rows
// stood at the top.
void NetworkPreferencesTab::fill(Section& section, const QList<NetRow>& rows)
{
    // Rows are updated in place; widgets are made or removed only when the
    // number of rows changes.
    while (section.widgets.size() > rows.size())
        delete section.widgets.takeLast();
    while (section.widgets.size() < rows.size()) {
        auto* widget = new RowWidget(section.empty->parentWidget());
        // Adding the widget to the layout also makes it visible when the tab is already on screen,
        // which RowWidget::show() would not do.
        section.rows->addWidget(widget);
        section.widgets.append(widget);
        // Counts widgets made, not widgets removed, so a refresh with an unchanged number of rows
        // leaves it alone.
        ++m_rebuilds;
    }
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (qsizetype i = 0; i < rows.size(); ++i)
        section.widgets[i]->show(rows[i], i + 1 == rows.size(), ownerText(rows[i], m_owners, ownPid));
    section.empty->setVisible(rows.isEmpty());
}

// The widgets still belong to the tab. A later fill() may delete those at the end, so the pointers
// must not be kept across a refresh.
QList<QWidget*> NetworkPreferencesTab::rowWidgets(const QString& section) const
{
    QList<QWidget*> widgets;
    for (RowWidget* row : (section == m_inSection.name ? m_inSection.widgets : m_outSection.widgets))
        widgets.append(row);
    return widgets;
}

}  // namespace corvallet
