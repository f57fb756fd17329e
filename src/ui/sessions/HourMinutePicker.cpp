/*
 * Fills an hour menu and a minute menu whose entries carry their number as item data. That number
 * links both directions: a pick reads it from the entry and goes out as a signal, while setTime
 * looks up the entry that holds it.
 */
#include "ui/sessions/HourMinutePicker.h"

#include "ui/kit/PlainLabel.h"
#include "ui/kit/Typography.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace corvallet {

HourMinutePicker::HourMinutePicker(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_hour = new QComboBox(this);
    m_hour->setObjectName(QStringLiteral("hourMenu"));
    for (int hour = 0; hour < 24; ++hour)
        m_hour->addItem(QString::asprintf("%02d", hour), hour);
    m_minute = new QComboBox(this);
    m_minute->setObjectName(QStringLiteral("minuteMenu"));
    for (int minute = 0; minute < 60; minute += 5)
        m_minute->addItem(QString::asprintf("%02d", minute), minute);
    m_hour->setFixedWidth(60);
    m_minute->setFixedWidth(60);
    auto* colon = new PlainLabel(QStringLiteral(":"), this);
    colon->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Body)));
    row->addWidget(m_hour);
    row->addWidget(colon);
    row->addWidget(m_minute);
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so setTime does not
    // come back as a pick. Index 7 of the minute menu reports 35.
    connect(m_hour, &QComboBox::activated, this, [this](int index) { emit hourPicked(m_hour->itemData(index).toInt()); });
    connect(m_minute, &QComboBox::activated, this,
            [this](int index) { emit minutePicked(m_minute->itemData(index).toInt()); });
}

void HourMinutePicker::setTime(qint64 hour, qint64 minute)
{
    // findData gives -1 for a value without an entry, and setCurrentIndex(-1) leaves the menu
    // blank: minute 35 selects index 7, minute 37 selects nothing.
    m_hour->setCurrentIndex(m_hour->findData(static_cast<int>(hour)));
    m_minute->setCurrentIndex(m_minute->findData(static_cast<int>(minute)));
}

}  // namespace corvallet
