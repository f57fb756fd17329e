#include "ui/preferences/DevicePreferencesPages.h"

#include "links/QLabManager.h"
#include "model/CueSource.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/AudioConsolePreferencesSection.h"
#include "ui/preferences/LinkSettingsCard.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/QLabCard.h"
#include "ui/preferences/ShowControlLinks.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kQLab = QStringLiteral("QLab");
const QString kQLabPrefix = QStringLiteral("QLab:");

// A card (or any settings view) in a scrolling column.
QWidget* deviceScrollPage(QWidget* view, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    const PreferenceWidgets::Page page = PreferenceWidgets::page(holder, QMargins(20, 20, 20, 20), 14, true);
    view->setParent(page.content);
    page.column->addWidget(view);
    page.scroll->setWidget(page.content);
    return holder;
}

LinkSettingsCard* deviceLinkCard(const QString& title, const QString& toggle, LinkSettingsCard::Link link)
{
    auto* card = new LinkSettingsCard(title, toggle, std::move(link));
    card->setObjectName(title);
    return card;
}

}  // namespace

MediaServersTab::MediaServersTab(const Environment& env, QWidget* parent) : QWidget(parent), m_env(env), m_qlab(env.qlab)
{
    setObjectName(pageID());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_add = new QPushButton(QStringLiteral("+ Add QLab"));
    m_add->setObjectName(QStringLiteral("addQLab"));
    m_add->setFlat(true);
    m_add->setFont(Typography::systemFont(11));
    m_add->setToolTip(QStringLiteral("Link another QLab computer"));
    m_add->setVisible(m_qlab != nullptr);
    connect(m_add, &QPushButton::clicked, this, &MediaServersTab::addQLab);
    DeviceCategoryTab::Selection selection;
    selection.get = [this] { return m_selection; };
    selection.set = [this](const QString& key) { m_selection = key; };
    m_tabs = new DeviceCategoryTab(
        tabKeys(), [this](const QString& key) { return tabTitle(key); },
        [this](const QString& key, QWidget* parent) { return makeContent(key, parent); }, m_add, selection, this);
    layout->addWidget(m_tabs);
    if (m_qlab)
        connect(m_qlab.data(), &QLabManager::changed, this, &MediaServersTab::follow);
    follow();
}

QStringList MediaServersTab::tabKeys() const
{
    QStringList keys;
    if (m_qlab) {
        keys.append(kQLab);
        for (const QLabManager* extra : m_qlab->extraInstances())
            keys.append(kQLabPrefix + extra->instanceID());
    }
    if (m_env.millumin)
        keys.append(QStringLiteral("Millumin"));
    if (m_env.pixera)
        keys.append(QStringLiteral("Pixera"));
    if (m_env.disguise)
        keys.append(QStringLiteral("disguise"));
    return keys;
}

QString MediaServersTab::tabTitle(const QString& key) const
{
    if (key == kQLab)
        return m_qlab ? QLabCard::titleFor(m_qlab->label()) : kQLab;
    if (key.startsWith(kQLabPrefix) && m_qlab) {
        for (const QLabManager* extra : m_qlab->extraInstances())
            if (kQLabPrefix + extra->instanceID() == key)
                return QLabCard::titleFor(extra->label());
    }
    return key;
}

void MediaServersTab::select(const QString& key)
{
    m_tabs->select(key);
}

void MediaServersTab::addQLab()
{
    if (!m_qlab)
        return;
    QLabManager* added = m_qlab->addInstance();
    follow();
    if (added)
        m_tabs->select(kQLabPrefix + added->instanceID());
}

// The strip follows the links: tabs come and go, titles follow the labels.
void MediaServersTab::follow()
{
    m_add->setEnabled(m_qlab && m_qlab->extraInstances().size() < 3);
    const QStringList keys = tabKeys();
    QStringList titles;
    for (const QString& key : keys)
        titles.append(tabTitle(key));
    // The link publishes often (status, running cues): the strip is made
    // again only when its keys or titles change.
    if (keys != m_tabs->tabs())
        m_tabs->setTabs(keys);
    else if (titles != m_tabs->tabTitles())
        m_tabs->refresh();
}

QWidget* MediaServersTab::makeContent(const QString& key, QWidget* parent)
{
    QWidget* view = nullptr;
    if (key == kQLab && m_qlab) {
        view = new QLabCard(m_qlab, m_env.defaults);
    } else if (key.startsWith(kQLabPrefix) && m_qlab) {
        for (QLabManager* extra : m_qlab->extraInstances()) {
            if (kQLabPrefix + extra->instanceID() != key)
                continue;
            QPointer<QLabManager> main(m_qlab);
            QPointer<QLabManager> link(extra);
            view = new QLabCard(extra, m_env.defaults, [main, link] {
                if (main && link)
                    main->removeInstance(link);
            });
        }
    } else if (key == QStringLiteral("Millumin") && m_env.millumin) {
        view = deviceLinkCard(displayName(CueSource::millumin), QStringLiteral("Receive Millumin over OSC"),
                              showControlMillumin(m_env.millumin));
    } else if (key == QStringLiteral("Pixera") && m_env.pixera) {
        view = deviceLinkCard(displayName(CueSource::pixera), QStringLiteral("Receive Pixera cues over OSC"),
                              showControlPixera(m_env.pixera));
    } else if (key == QStringLiteral("disguise") && m_env.disguise) {
        view = deviceLinkCard(displayName(CueSource::disguise), QStringLiteral("Receive disguise show control"),
                              showControlDisguise(m_env.disguise));
    }
    return view ? deviceScrollPage(view, parent) : nullptr;
}

AudioConsolesCategoryTab::AudioConsolesCategoryTab(const Environment& env, QWidget* parent) : QWidget(parent)
{
    setObjectName(pageID());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    AudioConsoleManager* console = env.audioConsole;
    TheatreMixManager* theatreMix = env.theatreMix;
    m_tabs = new DeviceCategoryTab(
        {QStringLiteral("Yamaha"), QStringLiteral("TheatreMix")}, {},
        [console, theatreMix](const QString& key, QWidget* parent) -> QWidget* {
            if (key == QStringLiteral("TheatreMix")) {
                if (!theatreMix)
                    return nullptr;
                return deviceScrollPage(deviceLinkCard(displayName(CueSource::theatreMix),
                                                       QStringLiteral("Subscribe to TheatreMix"),
                                                       showControlTheatreMix(theatreMix)),
                                        parent);
            }
            return console ? new AudioConsolesPreferencesTab(console, parent) : nullptr;
        },
        nullptr, {}, this);
    layout->addWidget(m_tabs);
}

}  // namespace corvallet
