/*
 * Fills the control page by giving a DeviceCategoryTab the tab names and a factory that turns a
 * chosen name into a view. One string serves as title, key and lookup value, so the title function
 * returns its argument and currentTab() gives back a name from tabNames(). The links the views
 * work on come from the Environment, which is held by reference and must outlive this widget.
 */
#include "ui/preferences/ControlCategoryTab.h"

#include "ui/kit/Palette.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/preferences/CompanionPreferencesTab.h"
#include "ui/preferences/DMXControlTab.h"
#include "ui/preferences/OSCControlPreferencesTab.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/TimecodeControlTab.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Shared by tabNames() and makeContent(), since a name spelled differently in the two would land
// on the OSC view.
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
    // The factory needs only m_env and m_options, both set before this body runs, and never
    // m_tabs, which is assigned after the DeviceCategoryTab is constructed.
    m_tabs = new DeviceCategoryTab(
        tabNames(), [](const QString& key) { return key; },
        [this](const QString& key, QWidget* parent) { return makeContent(key, parent); }, nullptr, {}, this);
    m_tabs->setObjectName(QStringLiteral("controlTabs"));
    column->addWidget(m_tabs);
}

void ControlCategoryTab::selectTab(const QString& name)
{
    // An unknown name is ignored and the current tab stays.
    if (tabNames().contains(name))
        m_tabs->select(name);
}

QString ControlCategoryTab::currentTab() const
{
    return m_tabs->contentKey();
}

QWidget* ControlCategoryTab::currentContent() const
{
    return m_tabs->content();
}

QWidget* ControlCategoryTab::makeContent(const QString& name, QWidget* parent)
{
    if (name == kControlCompanion)
        return makeCompanionTab(parent);
    if (name == kControlDMX)
        return new DMXControlTab(m_env.dmxTrigger, m_env.dmxTally, m_options.interfaces, parent);
    if (name == kControlTimecode && m_env.timecodeRecordTrigger)
        return new TimecodeControlTab(*m_env.timecodeRecordTrigger, parent);
    // Serves "OSC" itself and is also the fallback, which the timecode tab reaches when the
    // Environment has no timecodeRecordTrigger, so the factory does not return null.
    return new OSCControlPreferencesTab(m_env, parent);
}

QWidget* ControlCategoryTab::makeCompanionTab(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("companionControlTab"));
    const PreferenceWidgets::Page scroll = PreferenceWidgets::page(page, QMargins(20, 20, 20, 20), 14, true);
    QWidget* companion = nullptr;
    // A factory from the options wins and needs neither link; the default view is made only when
    // both the Companion link and the OSC manager exist. If no view results, the card with the
    // note takes its place.
    if (m_options.companion)
        companion = m_options.companion(scroll.content);
    else if (m_env.companion && m_env.oscManager)
        companion = new CompanionPreferencesTab(m_env, {}, scroll.content);
    if (companion) {
        scroll.column->addWidget(companion);
    } else {
        auto* card = new PreferenceCard(12, 10, scroll.content);
        card->column()->addWidget(PreferenceWidgets::note(
            QStringLiteral("Bitfocus Companion is not available in this application."), 12, Palette::secondary(), card));
        scroll.column->addWidget(card);
    }
    // The stretch takes the spare height, so a short card stays at the top.
    scroll.column->addStretch(1);
    scroll.scroll->setWidget(scroll.content);
    return page;
}

}  // namespace corvallet
