#include "ui/preferences/GeneralPreferencesTab.h"

#include "account/Analytics.h"
#include "foundation/UserDefaults.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

GeneralPreferencesTab::GeneralPreferencesTab(UserDefaults& defaults, Analytics& analytics, QWidget* parent)
    : QWidget(parent), m_defaults(defaults), m_analytics(analytics)
{
    setObjectName(QStringLiteral("GeneralPreferencesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 8);
    column->setSpacing(12);

    auto* diagnostics = new QGroupBox(tr("Diagnostics"), this);
    diagnostics->setObjectName(QStringLiteral("generalDiagnostics"));
    auto* row = new QHBoxLayout(diagnostics);
    QLabel* title = PreferenceWidgets::label(tr("Usage Stats"), Typography::font(Typography::TextStyle::Body),
                                             Palette::primary());
    title->setFixedWidth(140);
    row->addWidget(title, 0, Qt::AlignTop);
    auto* detail = new QVBoxLayout;
    detail->setSpacing(4);
    m_usageStatistics = new ToggleSwitch(tr("Share anonymous usage statistics"), diagnostics);
    m_usageStatistics->setObjectName(QStringLiteral("usageStatisticsShared"));
    m_usageStatistics->setChecked(usageStatisticsShared());
    detail->addWidget(m_usageStatistics, 0, Qt::AlignLeft);
    QLabel* caption = PreferenceWidgets::label(usageStatisticsCaption(), Typography::font(Typography::TextStyle::Caption),
                                               Palette::secondary());
    caption->setWordWrap(true);
    detail->addWidget(caption);
    row->addLayout(detail, 1);
    column->addWidget(diagnostics);
    column->addStretch(1);

    connect(m_usageStatistics, &ToggleSwitch::toggled, this, &GeneralPreferencesTab::setUsageStatisticsShared);
}

QString GeneralPreferencesTab::usageStatisticsCaption()
{
    return QStringLiteral(
        "Sends an anonymous device id with feature usage (which integrations you use, how many recordings and their "
        "length ranges, app and OS version) to help us prioritise. Never your show names, notes, IP, video or cue "
        "data. Toggle off any time.");
}

bool GeneralPreferencesTab::usageStatisticsShared() const
{
    return !m_defaults.boolFor(Analytics::optedOutKey());
}

void GeneralPreferencesTab::setUsageStatisticsShared(bool shared)
{
    m_defaults.set(Analytics::optedOutKey(), !shared);
    m_analytics.setOptedOut(!shared);
    if (m_usageStatistics->isChecked() != shared) {
        const QSignalBlocker quiet(m_usageStatistics);
        m_usageStatistics->setChecked(shared);
    }
}

}  // namespace corvallet
