/*
 * Builds one list row once, then pours each new Content into its widgets. The label area has no
 * widget class of its own: an event filter on m_label paints the tint of the current row and turns
 * presses, releases and double clicks into jumpRequested and editorRequested. The menu's actions
 * emit the same two signals plus exportRequested, so a listener need not know which way was used.
 * The filter reads m_content, so setContent() stores the content before it asks for a repaint.
 */
#include "ui/sections/TimecodeSectionRow.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/sections/SectionBadge.h"
#include "ui/sections/SectionPositionBar.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Transparent to the mouse so that a click on the picture lands on m_label, where the event filter
// judges it by m_label's own coordinates. It is created without a parent; the layout it is added
// to supplies one.
QLabel* glyph(const QString& name, qreal pointSize, const QColor& tint, qreal dpr)
{
    auto* label = new PlainLabel;
    label->setPixmap(SymbolIcon::pixmap(name, SymbolIcon::boxSizeForPointSize(pointSize), tint, dpr));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* text(const QFont& font, const QColor& color)
{
    auto* label = PreferenceWidgets::label(QString(), font, color);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

TimecodeSectionRow::TimecodeSectionRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TimecodeSectionRow"));
    // The pixmaps are drawn once, for the pixel ratio the row has at construction.
    const qreal dpr = devicePixelRatioF();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_label = new QWidget;
    m_label->setObjectName(QStringLiteral("sectionRowLabel"));
    m_label->setCursor(Qt::PointingHandCursor);
    m_label->installEventFilter(this);
    auto* label = new QHBoxLayout(m_label);
    label->setContentsMargins(10, 7, 10, 7);
    label->setSpacing(10);
    m_badge = new SectionBadge;
    label->addWidget(m_badge, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_nameLine = new QWidget;
    auto* nameLine = new QHBoxLayout(m_nameLine);
    nameLine->setContentsMargins(0, 0, 0, 0);
    nameLine->setSpacing(5);
    nameLine->addWidget(glyph(QStringLiteral("bookmark.fill"), 8, Palette::accent(), dpr));
    m_name = text(Typography::systemFont(12, Typography::Weight::Semibold), Palette::primary());
    nameLine->addWidget(m_name, 1);
    // The container needs the attribute as well as its children, or it would itself be the target
    // of clicks beside the text.
    m_nameLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(m_nameLine);

    auto* ltcLine = new QHBoxLayout;
    ltcLine->setSpacing(4);
    m_start = text(Typography::monospacedFont(11, Typography::Weight::Semibold), Palette::primary());
    m_end = text(Typography::monospacedFont(11), Palette::secondary());
    ltcLine->addWidget(m_start);
    ltcLine->addWidget(glyph(QStringLiteral("arrow.right"), 8, Palette::tertiary(), dpr));
    ltcLine->addWidget(m_end);
    ltcLine->addStretch(1);
    lines->addLayout(ltcLine);

    auto* infoLine = new QHBoxLayout;
    infoLine->setSpacing(8);
    m_length = text(Typography::monospacedFont(9), Palette::tertiary());
    m_time = text(Typography::monospacedFont(9), Palette::tertiary());
    infoLine->addWidget(m_length);
    infoLine->addWidget(m_time);
    infoLine->addStretch(1);
    lines->addLayout(infoLine);

    lines->addSpacing(3);
    m_bar = new SectionPositionBar;
    lines->addWidget(m_bar);
    label->addLayout(lines, 1);

    m_play = glyph(QStringLiteral("play.fill"), 8, Palette::accent(), dpr);
    label->addWidget(m_play, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1);

    m_menu = new QMenu(this);
    m_menu->setToolTip(tr("Jump, name, export"));
    m_jump = m_menu->addAction(tr("Jump to Start"));
    m_nameAction = m_menu->addAction(tr("Name as Section…"));
    m_export = m_menu->addAction(tr("Export Section…"));
    connect(m_jump, &QAction::triggered, this, &TimecodeSectionRow::jumpRequested);
    connect(m_nameAction, &QAction::triggered, this, &TimecodeSectionRow::editorRequested);
    connect(m_export, &QAction::triggered, this, &TimecodeSectionRow::exportRequested);

    m_menuButton = new QToolButton;
    m_menuButton->setObjectName(QStringLiteral("sectionRowMenu"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_menuButton->setMenu(m_menu);
    m_menuButton->setIcon(SymbolIcon::icon(QStringLiteral("ellipsis.circle"), Palette::secondary()));
    m_menuButton->setIconSize(QSize(SymbolIcon::boxSizeForPointSize(12), SymbolIcon::boxSizeForPointSize(12)));
    m_menuButton->setFixedWidth(24);
    m_menuButton->setToolTip(tr("Jump, name, export"));
    m_spinner = new Spinner(Spinner::Size::Mini);
    m_spinner->setColor(Palette::accent());
    // Same width as the menu button, because setContent() shows one in place of the other and the
    // label area must not change width when an export starts.
    m_spinner->setFixedWidth(24);
    m_spinner->hide();
    row->addWidget(m_menuButton, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addSpacing(8);
}

// Every field is written on each call, so a row can be given another stretch without leftovers
// from the last one.
void TimecodeSectionRow::setContent(const Content& content)
{
    const bool first = !m_hasContent;
    m_hasContent = true;
    m_content = content;
    // The index counts from 0 and the badge from 1: index 0 shows as 1.
    m_badge->setContent(content.index + 1, content.color, content.current);
    m_nameLine->setVisible(content.sectionName.has_value());
    m_name->setText(content.sectionName.value_or(QString()));
    m_start->setText(content.startLTC);
    PreferenceWidgets::setTextColor(m_start, content.current ? content.color : Palette::primary());
    m_end->setText(content.endLTC);
    m_length->setText(content.lengthText);
    m_time->setText(QStringLiteral("@ ") + content.recordingTimeText);
    m_play->setVisible(content.current);
    m_bar->setProgress(content.fraction, content.current ? 0.92 : 0.65);
    m_nameAction->setText(content.sectionName ? tr("Rename Section…") : tr("Name as Section…"));
    m_export->setEnabled(content.exportEnabled && !content.exporting);
    m_menuButton->setVisible(!content.exporting);
    m_spinner->setVisible(content.exporting);
    // The property remembers the state last painted, since m_content has already been overwritten
    // above. Comparing with it limits the label's repaint to real changes of the current row; the
    // first call goes through regardless.
    if (first || content.current != m_label->property("current").toBool()) {
        m_label->setProperty("current", content.current);
        m_label->update();
    }
}

// Stores the fraction too, so content() agrees with the bar. The second argument must match the
// pair used in setContent(), or the bar would change its look between full updates.
void TimecodeSectionRow::setFraction(double fraction)
{
    m_content.fraction = fraction;
    m_bar->setProgress(fraction, m_content.current ? 0.92 : 0.65);
}

bool TimecodeSectionRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_label)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        // Returning false lets the normal paint handling go on; the child labels are painted later
        // and so lie over the tint.
        if (m_content.current) {
            QPainter p(m_label);
            p.fillRect(m_label->rect(), Palette::withOpacity(Palette::accent(), 0.10));
        }
        return false;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            m_clickJumped = false;
        return true;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A double click arrives as press, release, double click, release. The first release
        // jumps; the last one is held back by m_afterDoubleClick, otherwise the pair would jump
        // twice. A press dragged off the label and let go outside does nothing.
        if (mouse->button() == Qt::LeftButton && !m_afterDoubleClick
            && m_label->rect().contains(mouse->position().toPoint())) {
            m_clickJumped = true;
            emit jumpRequested();
        }
        // Cleared on release so that the next single click jumps again.
        m_afterDoubleClick = false;
        return true;
    }
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The first click of the pair normally jumped already.
            if (!m_clickJumped)
                emit jumpRequested();
            // When the first release fell outside the label, m_clickJumped is still false and the
            // jump is made up for here, before the editor opens.
            m_clickJumped = true;
            m_afterDoubleClick = true;
            emit editorRequested();
        }
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

}  // namespace corvallet
