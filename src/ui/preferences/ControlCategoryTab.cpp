#include "ui/preferences/ControlCategoryTab.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/DMXControlTab.h"
#include "ui/preferences/OSCControlPreferencesTab.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/TimecodeControlTab.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kControlCompanion = QStringLiteral("Companion");
const QString kControlDMX = QStringLiteral("DMX");
const QString kControlTimecode = QStringLiteral("Record on Timecode");

}  // namespace

QStringList ControlCategoryTab::tabNames()
{
    return {QStringLiteral("OSC"), kControlCompanion, kControlDMX, kControlTimecode};
}

ControlCategoryTab::ControlCategoryTab(Environment& env, Options options, QWidget* parent)
    : QWidget(parent), m_env(env), m_options(std::move(options))
{
    setObjectName(QStringLiteral("controlCategoryTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new SegmentedControl(this);
    m_bar->setObjectName(QStringLiteral("controlTabs"));
    QList<SegmentedControl::Segment> segments;
    for (const QString& name : tabNames())
        segments.append(SegmentedControl::Segment{name, {}, name, {}, true});
    m_bar->setSegments(segments);
    m_bar->setEqualWidths(false);
    auto* bar = new QVBoxLayout;
    bar->setContentsMargins(14, 8, 14, 8);
    bar->addWidget(m_bar, 0, Qt::AlignLeading);
    column->addLayout(bar);
    column->addWidget(new CardDivider(0.08, this));
    connect(m_bar, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        QWidget* next = makeContent(tabNames().value(index));
        if (m_content) {
            layout()->replaceWidget(m_content, next);
            m_content->deleteLater();
        } else {
            static_cast<QVBoxLayout*>(layout())->addWidget(next, 1);
        }
        m_content = next;
    });
    m_bar->setCurrentIndex(0);
}

void ControlCategoryTab::selectTab(const QString& name)
{
    const int index = m_bar->indexOfTag(name);
    if (index >= 0)
        m_bar->setCurrentIndex(index);
}

QString ControlCategoryTab::currentTab() const
{
    return m_bar->currentTag().toString();
}

QWidget* ControlCategoryTab::makeContent(const QString& name)
{
    if (name == kControlCompanion)
        return makeCompanionTab();
    if (name == kControlDMX)
        return new DMXControlTab(m_env.dmxTrigger, m_env.dmxTally, m_options.interfaces, this);
    if (name == kControlTimecode && m_env.timecodeRecordTrigger)
        return new TimecodeControlTab(*m_env.timecodeRecordTrigger, this);
    return new OSCControlPreferencesTab(m_env, this);
}

QWidget* ControlCategoryTab::makeCompanionTab()
{
    if (m_options.companion)
        return m_options.companion(this);
    // Until the Companion tab of its own is here, its settings stay on the
    // show-control page.
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("companionPlace"));
    const PreferenceWidgets::Page scroll = PreferenceWidgets::page(page, QMargins(20, 20, 20, 20), 14, true);
    auto* card = new PreferenceCard(12, 10, scroll.content);
    card->column()->addWidget(PreferenceWidgets::note(
        QStringLiteral("Companion's host, port and variables are set on the **Show Control** tab."), 12,
        Palette::secondary(), card));
    scroll.column->addWidget(card);
    scroll.column->addStretch(1);
    scroll.scroll->setWidget(scroll.content);
    return page;
}

}  // namespace corvallet
