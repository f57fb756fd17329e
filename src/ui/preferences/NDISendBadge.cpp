/*
 * Ties the badge's visibility to one sender at a time: follow() swaps the connection, and apply()
 * rereads the sender.
 */
#include "ui/preferences/NDISendBadge.h"

#include "ui/kit/Palette.h"
#include "video/NDISendManager.h"

namespace corvallet {

NDISendBadge::NDISendBadge(QWidget* parent) : DotBadge(Palette::cyan(), QStringLiteral("NDI"), parent) {}

void NDISendBadge::follow(NDISendManager* sender)
{
    // Otherwise a previously followed sender would still trigger apply().
    QObject::disconnect(m_connection);
    m_sender = sender;
    if (sender)
        m_connection = connect(sender, &NDISendManager::isSendingChanged, this, &NDISendBadge::apply);
    apply();
}

void NDISendBadge::apply()
{
    setVisible(showsBadge(m_sender && m_sender->isSending()));
}

}  // namespace corvallet
