/*
 * Shows the audit trail as a painted list under a header with the arming text and a Clear button.
 * Rows reach the screen by one path: the trail's signals update the model, and the delegate reads
 * the model's roles while painting. What surrounds the list takes another: a change of the entries
 * or of the arming leads to refresh(), which rewrites the arming text and swaps the list with the
 * empty message. Clear only empties the trail and leaves the rest to those two paths. The trail is
 * held by reference, so it must outlive the view.
 */
#include "ui/preferences/OutputAuditView.h"

#include "appstate/AppState.h"
#include "log/OutputAuditLog.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/OutputAuditModel.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// One row: the sent or blocked symbol, the time, the target and the detail,
// 8 apart; drawn, so 500 rows cost no widgets.
class OutputAuditDelegate : public QStyledItemDelegate {
public:
    OutputAuditDelegate(QString timeFormat, QObject* parent) : QStyledItemDelegate(parent), m_timeFormat(std::move(timeFormat)) {}

    // The height is the same for every index, which setUniformItemSizes(true) on the list relies
    // on. The width ignores the text as well: a long detail is elided by paint() instead of
    // widening the row.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(200, QFontMetrics(Typography::monospacedFont(11)).height() + 2);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view hands the same painter to row after row, so the font and pen set here must not
        // leak into the next one.
        painter->save();
        const bool sent = index.data(OutputAuditModel::SentRole).toBool();
        QRect r = option.rect;
        const int icon = 12;
        SymbolIcon::paint(*painter, QRect(r.left(), r.center().y() - icon / 2, icon, icon),
                          sent ? QStringLiteral("arrow.up.circle.fill") : QStringLiteral("nosign"),
                          sent ? Palette::green() : Palette::orange());
        int x = r.left() + icon + 8;
        // Draws one piece at x and moves x past it. In a row starting at 0 the icon ends at 12 and
        // the time starts at 20; a time 60 wide puts the target at 20 + 60 + 8 = 88. The last
        // piece gets what is left of the row and is elided to it; the max keeps that width from
        // going negative once the earlier pieces have used the row up.
        auto draw = [&](const QString& text, const QFont& font, const QColor& color, bool last) {
            painter->setFont(font);
            painter->setPen(color);
            const int width = last ? r.right() - x : QFontMetrics(font).horizontalAdvance(text);
            painter->drawText(QRect(x, r.top(), std::max(0, width), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                              last ? QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, width)) : text);
            x += width + 8;
        };
        draw(index.data(OutputAuditModel::TimeRole).toDateTime().toLocalTime().toString(m_timeFormat),
             Typography::monospacedFont(11), Palette::secondary(), false);
        draw(index.data(OutputAuditModel::TargetRole).toString(), Typography::systemFont(11, Typography::Weight::Semibold),
             Palette::primary(), false);
        draw(index.data(OutputAuditModel::DetailRole).toString(), Typography::monospacedFont(11), Palette::secondary(), true);
        painter->restore();
    }

private:
    QString m_timeFormat;
};

}  // namespace

OutputAuditView::OutputAuditView(OutputAuditLog& audit, AppState* appState, const QString& timeFormat, QWidget* parent)
    : QWidget(parent), m_audit(audit), m_appState(appState), m_timeFormat(timeFormat)
{
    setObjectName(QStringLiteral("outputAuditView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(PreferenceWidgets::title(QStringLiteral("Output Audit Trail"), QStringLiteral("list.bullet.rectangle"),
                                               Palette::primary(), this));
    header->addStretch(1);
    m_arming = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption, Typography::Weight::Bold),
                                        Palette::secondary(), this);
    header->addWidget(m_arming);
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    header->addWidget(m_clear);
    column->addLayout(header);
    QLabel* explanation = PreferenceWidgets::label(
        QStringLiteral("Every command Corvallet sends to a console or media server is logged here, along with any output "
                       "blocked by the safety gate (disarmed, show-recording lock, or TimeWarp scrub). Capture-only by "
                       "default, so this usually stays empty. An empty log means the desk was never touched."),
        Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    m_empty = PreferenceWidgets::label(QStringLiteral("No outputs sent this session."),
                                       Typography::font(Typography::TextStyle::Callout), Palette::secondary(), this);
    m_empty->setContentsMargins(0, 8, 0, 0);
    column->addWidget(m_empty);
    m_model = new OutputAuditModel(audit, this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    // A QListView owns neither its model nor its delegate, so both are given a parent that deletes
    // them.
    m_list->setItemDelegate(new OutputAuditDelegate(timeFormat, m_list));
    m_list->setSpacing(1);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    // With the bar there from the start, the rows keep their width, and the details their cut, as
    // the trail outgrows the view.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);
    // Takes the spare height while the list is hidden, so the header and texts stay at the top; a
    // visible list wins it through its stretch of 1.
    column->addStretch(0);

    connect(m_clear, &QPushButton::clicked, this, [this] { m_audit.setEntries({}); });
    auto* refresher = new RefreshCoalescer([this] { refresh(); }, this);
    refresher->watch(&audit, &OutputAuditLog::entriesChanged);
    if (appState)
        refresher->watch(appState, &AppState::outputsArmedChanged);
    // The watched signals only tell of later changes, so the first state is filled in here.
    refresh();
}

// Reads the roles paint() reads, but gives the detail whole where the drawn row may cut it. A row
// out of range yields an invalid index and empty values, so the result is just the two separating
// spaces.
QString OutputAuditView::rowText(int row) const
{
    const QModelIndex index = m_model->index(row);
    return index.data(OutputAuditModel::TimeRole).toDateTime().toLocalTime().toString(m_timeFormat) + QLatin1Char(' ')
         + index.data(OutputAuditModel::TargetRole).toString() + QLatin1Char(' ')
         + index.data(OutputAuditModel::DetailRole).toString();
}

void OutputAuditView::refresh()
{
    // Without an app state the outputs count as off.
    const bool armed = m_appState && m_appState->outputsArmed();
    m_arming->setText(armed ? QStringLiteral("OUTPUTS ARMED") : QStringLiteral("OUTPUTS OFF (safe)"));
    PreferenceWidgets::setTextColor(m_arming, armed ? Palette::red() : Palette::secondary());
    // One flag drives all three widgets, so the message and the list are never shown together.
    const bool empty = m_audit.entries().isEmpty();
    m_clear->setEnabled(!empty);
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
}

}  // namespace corvallet
