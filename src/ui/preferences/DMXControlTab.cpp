/*
 * Stacks the cards in one scrolling column and makes a card only for a link that is given. The
 * cards refer to their links, so both links must outlive the tab.
 */
#include "ui/preferences/DMXControlTab.h"

#include "ui/preferences/DMXRecordTallyCard.h"
#include "ui/preferences/DMXRecordTriggerCard.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

DMXControlTab::DMXControlTab(DMXRecordTrigger* trigger, DMXRecordTally* tally, DMXInterfacePicker::Lister interfaces,
                             QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dmxControlTab"));
    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 14, true);
    if (trigger) {
        m_trigger = new DMXRecordTriggerCard(*trigger, interfaces, page.content);
        page.column->addWidget(m_trigger);
    }
    // Each card gets its own copy of the lister. Without a link the matching accessor stays null,
    // which callers have to check.
    if (tally) {
        m_tally = new DMXRecordTallyCard(*tally, interfaces, page.content);
        page.column->addWidget(m_tally);
    }
    page.column->addStretch(1);
    page.scroll->setWidget(page.content);
}

}  // namespace corvallet
