#include "ui/mainwindow/ToolbarRowFit.h"

#include "ui/mainwindow/ToolbarSilentAudioChip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QWidget>

namespace corvallet {

ToolbarRowFit::ToolbarRowFit(QWidget* row, QHBoxLayout* layout, ToolbarSilentAudioChip* chip)
    : QObject(row), m_row(row), m_layout(layout), m_chip(chip)
{
    row->installEventFilter(this);
    fit();
}

bool ToolbarRowFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_row && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fit();
    return false;
}

void ToolbarRowFit::fit()
{
    if (!m_chip)
        return;
    // What the row needs with the chip's words shown, from what it needs now:
    // deciding never changes the chip back and forth.
    const bool shown = m_chip->isVisibleTo(m_row);
    const int now = shown ? m_chip->sizeHint().width() : 0;
    const int full = shown ? m_chip->fullSizeHint().width() : 0;
    const int needs = m_layout->minimumSize().width() - now + full;
    m_chip->setCompact(needs > m_row->width());
}

}  // namespace corvallet
