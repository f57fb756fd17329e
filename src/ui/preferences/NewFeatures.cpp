/*
 * Decides which settings get a "New" mark from a fixed table, a stored baseline version and a
 * stored set of seen identifiers. The constructor loads these values or creates the baseline,
 * isNew() does the actual test, and tabHasNew() and markSeen() apply it to a whole tab. After
 * construction only markSeen() changes the state, and it sets the stored list before it emits
 * seenChanged().
 */
#include "ui/preferences/NewFeatures.h"

#include "foundation/AppInfo.h"
#include "foundation/UserDefaults.h"
#include "project/ProjectSettingsKeys.h"
#include "ui/preferences/PreferencesSettingsKeys.h"

#include <algorithm>

namespace corvallet {

NewFeatures::NewFeatures(UserDefaults& defaults, const QString& current, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_current(current.isEmpty() ? QStringLiteral("0") : current)
{
    const QString seenKey = QString::fromLatin1(PreferencesSettingsKeys::seenNewSettings);
    const QString baselineKey = QString::fromLatin1(PreferencesSettingsKeys::newFeaturesBaseline);
    const QStringList seen = m_defaults.stringArrayValue(seenKey).value_or(QStringList());
    m_seen = QSet<QString>(seen.begin(), seen.end());
    if (const auto stored = m_defaults.stringValue(baselineKey)) {
        m_baseline = *stored;
    } else {
        const bool earlier = m_defaults.contains(QString::fromLatin1(ProjectSettingsKeys::recentProjects))
                          || m_defaults.contains(QString::fromLatin1(ProjectSettingsKeys::lastProjectURL));
        m_baseline = earlier ? QStringLiteral("1.0") : m_current;
        // Stored at once, because the test above gives the right answer at the first start only: a
        // new user who has since opened a project would look like an earlier installation.
        m_defaults.set(baselineKey, m_baseline);
    }
}

NewFeatures& NewFeatures::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static NewFeatures* features = new NewFeatures(UserDefaults::standard(), AppInfo::version());
    return *features;
}

const QList<NewFeatures::NewSetting>& NewFeatures::table()
{
    static const QList<NewSetting> settings{
        {QStringLiteral("liveCuePanelDocked"), QStringLiteral("General"), QStringLiteral("1.1")},
        {QStringLiteral("liveCuePanelOpenByDefault"), QStringLiteral("General"), QStringLiteral("1.1")},
        {QStringLiteral("artnetStreamID"), QStringLiteral("Timecode"), QStringLiteral("1.1")},
        {QStringLiteral("grandMA3Pack"), QStringLiteral("Lighting"), QStringLiteral("1.1")},
        {QStringLiteral("askMainListAfterTake"), QStringLiteral("Lighting"), QStringLiteral("1.1")},
    };
    return settings;
}

// A part that is not a number also counts as 0. "1.1" against "1.1.0" gives 0, since the missing
// third part equals the 0.
int NewFeatures::compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const qsizetype parts = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < parts; ++i) {
        const qlonglong l = i < left.size() ? left[i].toLongLong() : 0;
        const qlonglong r = i < right.size() ? right[i].toLongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool NewFeatures::isNew(const QString& id) const
{
    if (m_seen.contains(id))
        return false;
    for (const NewSetting& setting : table()) {
        if (setting.id == id)
            return compareVersions(setting.introduced, m_baseline) > 0
                && compareVersions(setting.introduced, m_current) <= 0;
    }
    return false;
}

bool NewFeatures::tabHasNew(const QString& tab) const
{
    for (const NewSetting& setting : table()) {
        if (setting.tab == tab && isNew(setting.id))
            return true;
    }
    return false;
}

void NewFeatures::markSeen(const QString& tab)
{
    bool added = false;
    for (const NewSetting& setting : table()) {
        if (setting.tab == tab && isNew(setting.id)) {
            m_seen.insert(setting.id);
            added = true;
        }
    }
    if (!added)
        return;
    QStringList list(m_seen.begin(), m_seen.end());
    // A QSet has no fixed order; sorting makes the same set give the same stored list.
    list.sort();
    m_defaults.set(QString::fromLatin1(PreferencesSettingsKeys::seenNewSettings), list);
    emit seenChanged();
}

}  // namespace corvallet
