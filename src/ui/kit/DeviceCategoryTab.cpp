#include "ui/kit/DeviceCategoryTab.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

DeviceCategoryTab::DeviceCategoryTab(QStringList tabs, Title title, Content content, QWidget* trailing, Selection selection,
                                     QWidget* parent)
    : QWidget(parent)
    , m_tabs(std::move(tabs))
    , m_title(std::move(title))
    , m_makeContent(std::move(content))
    , m_trailing(trailing)
    , m_selection(std::move(selection))
    , m_own(m_tabs.value(0))
{
    setObjectName(QStringLiteral("deviceCategoryTab"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_strip = new QWidget(this);
    m_stripRow = new QHBoxLayout(m_strip);
    m_stripRow->setContentsMargins(8, 8, 8, 0);
    m_stripRow->setSpacing(0);
    m_column->addWidget(m_strip);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background-color: rgba(255,255,255,20);"));
    m_column->addWidget(divider);
    if (m_trailing)
        m_trailing->setParent(m_strip);
    refresh();
}

QString DeviceCategoryTab::storedKey() const
{
    return m_selection.get ? m_selection.get() : m_own;
}

QString DeviceCategoryTab::resolvedKey() const
{
    const QString stored = storedKey();
    return m_tabs.contains(stored) ? stored : m_tabs.value(0);
}

void DeviceCategoryTab::setTabs(const QStringList& tabs)
{
    m_tabs = tabs;
    refresh();
}

void DeviceCategoryTab::select(const QString& key)
{
    if (m_selection.set)
        m_selection.set(key);
    else
        m_own = key;
    refresh();
}

void DeviceCategoryTab::refresh()
{
    rebuildStrip();
    showContent();
}

void DeviceCategoryTab::rebuildStrip()
{
    if (m_trailing)
        m_stripRow->removeWidget(m_trailing);
    while (QLayoutItem* item = m_stripRow->takeAt(0)) {
        if (QWidget* gone = item->widget()) {
            gone->hide();
            gone->deleteLater();
        }
        delete item;
    }
    m_buttons.clear();
    const QString resolved = resolvedKey();
    const QColor accent = Palette::accent();
    for (const QString& key : m_tabs) {
        const bool selected = key == resolved;
        const QString title = m_title ? m_title(key) : key;
        auto* button = new QPushButton(plainButtonText(title), m_strip);
        button->setObjectName(QStringLiteral("deviceTab"));
        button->setProperty("tabKey", key);
        button->setProperty("tabTitle", title);
        button->setFlat(true);
        button->setCheckable(false);
        button->setFont(Typography::systemFont(12, selected ? Typography::Weight::Semibold : Typography::Weight::Regular));
        const QColor text = selected ? accent : Palette::secondary();
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 8px 14px; color: rgba(%1,%2,%3,%4); "
                                             "background-color: %5; }")
                                  .arg(text.red())
                                  .arg(text.green())
                                  .arg(text.blue())
                                  .arg(text.alpha())
                                  .arg(selected ? QStringLiteral("rgba(%1,%2,%3,31)").arg(accent.red()).arg(accent.green()).arg(accent.blue())
                                                : QStringLiteral("transparent")));
        connect(button, &QPushButton::clicked, this, [this, key] { select(key); });
        m_stripRow->addWidget(button);
        m_buttons.append(button);
    }
    m_stripRow->addStretch(1);
    if (m_trailing) {
        m_stripRow->addWidget(m_trailing);
        m_trailing->show();
    }
}

void DeviceCategoryTab::showContent()
{
    const QString resolved = resolvedKey();
    if (m_hasContent && resolved == m_contentKey)
        return;
    if (m_content) {
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_hasContent = true;
    m_contentKey = resolved;
    m_content = m_makeContent ? m_makeContent(resolved, this) : nullptr;
    if (!m_content)
        m_content = new QWidget(this);
    m_column->addWidget(m_content, 1);
    m_content->show();
}

QPushButton* DeviceCategoryTab::tabButton(const QString& key) const
{
    for (QPushButton* button : m_buttons)
        if (button->property("tabKey").toString() == key)
            return button;
    return nullptr;
}

QStringList DeviceCategoryTab::tabTitles() const
{
    QStringList titles;
    for (const QPushButton* button : m_buttons)
        titles.append(button->property("tabTitle").toString());
    return titles;
}

}  // namespace corvallet
