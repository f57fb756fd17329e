#include "DisclosureGroup.h"
#include "ui/kit/PlainLabel.h"

#include "Palette.h"
#include "SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace corvallet {

DisclosureGroup::DisclosureGroup(const QString& title, QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    m_header = new QWidget(this);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    m_chevron = new PlainLabel(m_header);
    m_chevron->setFixedSize(12, 12);
    m_title = new PlainLabel(title, m_header);
    row->addWidget(m_chevron);
    row->addWidget(m_title, 1);
    m_layout->addWidget(m_header);
    m_header->installEventFilter(this);
    updateChevron();
}

void DisclosureGroup::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString DisclosureGroup::title() const
{
    return m_title->text();
}

void DisclosureGroup::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        m_layout->addWidget(content);
        content->setVisible(m_expanded);
    }
}

void DisclosureGroup::bindExpanded(Binding<bool> expanded)
{
    m_binding = std::move(expanded);
    if (!m_binding.isValid())
        return;
    setExpanded(m_binding.value());
    m_binding.observe(this, [this] { setExpanded(m_binding.value()); });
}

void DisclosureGroup::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    if (m_content)
        m_content->setVisible(expanded);
    updateChevron();
    if (m_binding.isValid() && m_binding.value() != expanded)
        m_binding.set(expanded);
    emit expandedChanged(expanded);
}

void DisclosureGroup::updateChevron()
{
    m_chevron->setPixmap(SymbolIcon::pixmap(m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 12,
                                            Palette::secondary(), devicePixelRatioF()));
}

bool DisclosureGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header) {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            toggle();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return) {
                toggle();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvallet
