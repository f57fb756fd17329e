/*
 * Lays out a card's head as a fixed-width symbol beside two stacked lines, title and switch above,
 * dot and status below. The owner fills in the title and status afterwards through the setters and
 * wires the switch itself, since nothing here connects to it.
 */
#include "ui/preferences/DeviceCardHeader.h"

#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

// Title and status start out empty, and the dot gets its colour from the first setStatus() call.
DeviceCardHeader::DeviceCardHeader(const QString& symbol, const QString& caption, QColor tint, QWidget* parent)
    : QWidget(parent), m_tint(tint)
{
    auto* header = new QHBoxLayout(this);
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(12);
    QLabel* mark = PreferenceWidgets::label(symbol, Typography::systemFont(20), tint, this);
    mark->setFixedWidth(28);
    mark->setAlignment(Qt::AlignCenter);
    header->addWidget(mark);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    m_titleRow = titleRow;
    titleRow->setSpacing(8);
    m_title = PreferenceWidgets::label(QString(), Typography::systemFont(13, Typography::Weight::Semibold), tint, this);
    titleRow->addWidget(m_title);
    titleRow->addWidget(PreferenceWidgets::label(caption, Typography::systemFont(10), Palette::tertiary(), this));
    titleRow->addStretch(1);
    m_switch = new ToggleSwitch(this);
    titleRow->addWidget(m_switch);
    text->addLayout(titleRow);
    m_statusRow = new QHBoxLayout;
    m_statusRow->setSpacing(6);
    m_dot = new StatusDot(6, this);
    m_statusRow->addWidget(m_dot);
    m_status = PreferenceWidgets::label(QString(), Typography::monospacedFont(10), Palette::secondary(), this);
    m_statusRow->addWidget(m_status);
    text->addLayout(m_statusRow);
    header->addLayout(text, 1);
}

// Looks up the switch's position on each call, so several views keep the order in which they were
// added, all after the stretch that pushes them to the trailing edge. The header becomes the
// view's parent.
void DeviceCardHeader::addBeforeSwitch(QWidget* view)
{
    view->setParent(this);
    m_titleRow->insertWidget(m_titleRow->indexOf(m_switch), view);
}

void DeviceCardHeader::setTitle(const QString& title)
{
    m_title->setText(title);
}

void DeviceCardHeader::setStatus(bool working, const QString& text, const QColor& textColour)
{
    QColor grey = Palette::secondary();
    // Faded to 40 percent so that an idle dot stands back from the status text.
    grey.setAlphaF(0.4f);
    m_dot->setColor(working ? m_tint : grey);
    m_status->setText(text);
    PreferenceWidgets::setTextColor(m_status, textColour);
}

}  // namespace corvallet
