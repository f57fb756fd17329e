/*
 * Stacks the two output badges and hands each its manager, after which the badges follow their
 * managers without the column's help. isWanted answers from the managers alone, so it can be asked
 * before a column exists.
 */
#include "ui/streaming/OutputBadgeColumn.h"

#include "streaming/RTMPStreamingManager.h"
#include "ui/preferences/NDISendBadge.h"
#include "ui/streaming/RTMPStreamingBadge.h"
#include "video/NDISendManager.h"

#include <QVBoxLayout>

namespace corvallet {

OutputBadgeColumn::OutputBadgeColumn(RTMPStreamingManager* rtmp, NDISendManager* ndiSend, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_rtmp = new RTMPStreamingBadge(this);
    column->addWidget(m_rtmp, 0, Qt::AlignRight);
    m_ndi = new NDISendBadge(this);
    m_ndi->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_ndi, 0, Qt::AlignRight);
    m_rtmp->follow(rtmp);
    m_ndi->follow(ndiSend);
    // The size is taken last because following can hide a badge, and a layout gives hidden widgets
    // no room.
    adjustSize();
}

bool OutputBadgeColumn::isWanted(const RTMPStreamingManager* rtmp, const NDISendManager* ndiSend)
{
    // A null manager counts as an idle one.
    return NDISendBadge::showsColumn(rtmp && rtmp->isStreaming(), ndiSend && ndiSend->isSending());
}

}  // namespace corvallet
