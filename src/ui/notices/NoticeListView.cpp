/*
 * Shows the centre's open notices and its closed history as two sections in a scrolling column.
 * Signals for the banners, the card and the history all lead to rebuild, which throws away every
 * row and builds both sections afresh from what the centre holds, then fits the height. The titles
 * and lines it collects on the way are what openTitles and earlierLines return, so they match the
 * rows. Button presses change only the centre; the list follows through its signals.
 */
#include "ui/notices/NoticeListView.h"

#include "log/AlertCenter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Typography.h"
#include "ui/notices/NoticeButtons.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QFontMetrics>
#include <QSet>
#include <QVBoxLayout>

namespace corvallet {

namespace {

using W = Typography::Weight;

// The colour is set through the label's own palette, so it does not spread to the widgets around
// it.
PlainLabel* text(const QString& value, qreal size, W weight, const QColor& colour, QWidget* parent)
{
    auto* label = new PlainLabel(value, parent);
    label->setFont(Typography::systemFont(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The row comes back without a parent, so the caller has to add it to a layout; the label inside
// already belongs to the given widget. The stretch at the end pushes a widget added later to the
// trailing edge, which is how "Clear" gets there.
QHBoxLayout* header(const QString& title, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    PlainLabel* label = text(title, 10, W::Semibold, Palette::secondary(), parent);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    label->setFont(font);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return row;
}

}  // namespace

NoticeListView::NoticeListView(AlertCenter& center, QWidget* parent) : QWidget(parent), m_center(&center)
{
    setObjectName(QStringLiteral("noticesList"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    m_body = new QWidget(scroll);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(14, 14, 14, 14);
    m_column->setSpacing(14);
    scroll->setWidget(m_body);
    outer->addWidget(scroll);
    // The 28 is the column's two side margins of 14. The scroll bar's width is set aside even
    // while it is hidden, so the rows keep 380 when it appears: with a bar of 15 the view is 423
    // wide, and 423 - 15 - 28 = 380.
    const int width = listWidth + 28 + scroll->verticalScrollBar()->sizeHint().width();
    setFixedWidth(width);
    // The loop works because the three signals have the same type. A change that emits two of them
    // rebuilds the list twice, which gives the same rows.
    for (auto signal : {&AlertCenter::bannersChanged, &AlertCenter::cardChanged, &AlertCenter::historyChanged})
        connect(&center, signal, this, &NoticeListView::rebuild);
    rebuild();
}

// Collects the open ids first and then filters the history by them, keeping its order: with A, B
// and C in the history and B open, A and C are left.
QList<NoticeRecord> NoticeListView::earlier(const AlertCenter& center)
{
    QSet<QUuid> open;
    for (const AppNotice& notice : center.openNotices())
        open.insert(notice.id);
    QList<NoticeRecord> records;
    for (const NoticeRecord& record : center.history())
        if (!open.contains(record.id))
            records.append(record);
    return records;
}

QString NoticeListView::timeText(const QDateTime& date)
{
    return date.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QStringList NoticeListView::openTitles() const
{
    return m_openTitles;
}

QStringList NoticeListView::earlierLines() const
{
    return m_earlierLines;
}

void NoticeListView::rebuild()
{
    // Taking an item out of the layout does not delete its widget, so both are dealt with here.
    // takeAt returns null once the column is empty, which ends the loop.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once so that old rows do not show among the new ones, but deleted only
            // from the event loop: the button whose click caused this rebuild may sit in one of
            // them.
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout* layout = item->layout()) {
            while (QLayoutItem* inner = layout->takeAt(0)) {
                if (QWidget* widget = inner->widget()) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
    // The old button goes with its section, so the pointer is cleared here and set again only when
    // there are earlier records; clearButton is null otherwise.
    m_clear = nullptr;
    m_openTitles.clear();
    m_earlierLines.clear();
    // Tested after the clearing, so without a centre the column and both text lists are left
    // empty.
    if (!m_center)
        return;

    // Open points, with their buttons.
    auto* openSection = new QWidget(m_body);
    auto* open = new QVBoxLayout(openSection);
    open->setContentsMargins(0, 0, 0, 0);
    open->setSpacing(8);
    open->addLayout(header(QStringLiteral("OPEN POINTS"), openSection));
    const QList<AppNotice> notices = m_center->openNotices();
    if (notices.isEmpty())
        open->addWidget(text(tr("Nothing is waiting for you."), 11, W::Regular, Palette::secondary(), openSection));
    for (const AppNotice& notice : notices) {
        m_openTitles.append(notice.title);
        auto* row = new QWidget(openSection);
        row->setObjectName(QStringLiteral("openNotice"));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(text(notice.title, 12, W::Semibold, Palette::white(), row));
        if (!notice.message.isEmpty()) {
            PlainLabel* message = text(notice.message, 11, W::Regular, Palette::secondary(), row);
            message->setWordWrap(true);
            column->addWidget(message);
        }
        // A press here dismisses the notice in the centre, whose signal then rebuilds this list;
        // the row is not removed by hand.
        column->addWidget(new NoticeButtons(notice, *m_center, true, row), 0, Qt::AlignLeft);
        open->addWidget(row);
    }
    m_column->addWidget(openSection);

    // Earlier messages of this launch.
    auto* earlierSection = new QWidget(m_body);
    auto* past = new QVBoxLayout(earlierSection);
    past->setContentsMargins(0, 0, 0, 0);
    past->setSpacing(8);
    QHBoxLayout* pastHeader = header(QStringLiteral("EARLIER"), earlierSection);
    past->addLayout(pastHeader);
    // Taken once, so the choice between the empty text and "Clear" goes by the same records as the
    // rows below.
    const QList<NoticeRecord> records = earlier(*m_center);
    if (records.isEmpty()) {
        past->addWidget(
            text(tr("No earlier messages this launch."), 11, W::Regular, Palette::secondary(), earlierSection));
    } else {
        m_clear = new QPushButton(tr("Clear"), earlierSection);
        m_clear->setObjectName(QStringLiteral("clear"));
        m_clear->setFlat(true);
        m_clear->setFont(Typography::systemFont(10));
        m_clear->setCursor(Qt::PointingHandCursor);
        // The handler holds its own weak pointer, so a click after the centre is gone does
        // nothing.
        const QPointer<AlertCenter> center = m_center;
        connect(m_clear, &QPushButton::clicked, this, [center] {
            if (center)
                center->clearClosedHistory();
        });
        pastHeader->addWidget(m_clear, 0, Qt::AlignVCenter);
    }
    for (const NoticeRecord& record : records) {
        // Gives a line such as "14:03:07 Title", with the same time text as the row's label.
        m_earlierLines.append(timeText(record.date) + QLatin1Char(' ') + record.title);
        auto* row = new QWidget(earlierSection);
        row->setObjectName(QStringLiteral("earlierNotice"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->setAlignment(Qt::AlignTop);
        auto* time = new PlainLabel(timeText(record.date), row);
        time->setFont(Typography::monospacedFont(10));
        QPalette palette = time->palette();
        palette.setColor(QPalette::WindowText, Palette::secondary());
        time->setPalette(palette);
        line->addWidget(time, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(
            text(record.title, 11, W::Semibold, record.isWarning ? Palette::orange() : Palette::white(), row));
        if (!record.message.isEmpty()) {
            // At most three lines.
            PlainLabel* message = text(record.message, 10, W::Regular, Palette::secondary(), row);
            message->setWordWrap(true);
            // The limit is in pixels and follows the font: a line spacing of 13 allows 39, and
            // text beyond that is cut off.
            message->setMaximumHeight(QFontMetrics(message->font()).lineSpacing() * 3);
            texts->addWidget(message);
        }
        // The stretch gives the texts all the width that the time leaves.
        line->addLayout(texts, 1);
        past->addWidget(row);
    }
    m_column->addWidget(earlierSection);
    // Takes up spare height, so the sections stay together at the top.
    m_column->addStretch(1);
    m_body->adjustSize();
    const int wanted = m_body->sizeHint().height();
    // Comes last because it needs the finished rows. Content 250 high makes the list 250 high;
    // content 600 high stops at 420 and scrolls.
    setFixedHeight(std::min(wanted, maxHeight));
}

}  // namespace corvallet
