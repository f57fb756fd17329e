/*
 * Two buttons step the size in m_size between the limits. A click passes the result of smaller()
 * or larger() to setSize(), which stores it, has follow() disable a button at its limit, and then
 * emits sizeChanged.
 */
#include "ui/chat/ChatFontSizeControl.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>

namespace corvallet {

ChatFontSizeControl::ChatFontSizeControl(double size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setObjectName(QStringLiteral("chatFontSizeControl"));
    setToolTip(QStringLiteral("Chat text size"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const auto make = [this, row](const char* name, int points) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QStringLiteral("A"));
        button->setAutoRaise(true);
        QFont font = button->font();
        font.setPointSize(points);
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
        button->setForegroundRole(QPalette::PlaceholderText);
        button->setToolTip(QStringLiteral("Chat text size"));
        row->addWidget(button);
        return button;
    };
    m_smaller = make("chatTextSmaller", 10);
    m_larger = make("chatTextLarger", 15);
    connect(m_smaller, &QToolButton::clicked, this, [this] { setSize(smaller(m_size)); });
    connect(m_larger, &QToolButton::clicked, this, [this] { setSize(larger(m_size)); });
    follow();
}

double ChatFontSizeControl::smaller(double size)
{
    // Exactly 20 steps down by 1, to 19, while 22 steps down by 2, to 20. The clamp matters below
    // 12, where 11.5 gives 11.
    return size > 20 ? std::max(size - 2, kMinimum) : std::max(size - 1, kMinimum);
}

double ChatFontSizeControl::larger(double size)
{
    // 20 already takes the larger step, so 20 goes to 22 and smaller(22) leads back to 20.
    return size >= 20 ? std::min(size + 2, kMaximum) : std::min(size + 1, kMaximum);
}

void ChatFontSizeControl::setSize(double size)
{
    // An unchanged size emits nothing. The value is stored as given, since the clamping is done in
    // smaller() and larger().
    if (size == m_size)
        return;
    m_size = size;
    follow();
    emit sizeChanged(m_size);
}

void ChatFontSizeControl::follow()
{
    m_smaller->setEnabled(m_size > kMinimum);
    m_larger->setEnabled(m_size < kMaximum);
}

}  // namespace corvallet
