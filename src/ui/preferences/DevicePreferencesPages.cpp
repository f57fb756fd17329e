/*
 * Provides three preference pages, each a strip of device tabs whose content is made by a callback
 * from a string key. For media servers and lighting consoles the keys depend on which managers the
 * environment holds; the audio page has two fixed ones. The media server page rebuilds its strip
 * as QLab links come and go, and the lighting page can be sent to a tab through a request left in
 * the application state. A key must be spelled the same in tabKeys() and in the callback, or its
 * tab gets the wrong content or none.
 */
#include "ui/preferences/DevicePreferencesPages.h"

#include "appstate/AppState.h"
#include "links/QLabManager.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/AudioConsolePreferencesSection.h"
#include "ui/preferences/DisguisePreferencesSection.h"
#include "ui/preferences/MIDIPreferencesTab.h"
#include "ui/preferences/MilluminPreferencesSection.h"
#include "ui/preferences/OSCInLightingTab.h"
#include "ui/preferences/PixeraPreferencesSection.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/QLabCard.h"
#include "ui/preferences/TheatreMixPreferencesTab.h"
#include "ui/preferences/TrackingPreferencesTab.h"

#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kQLab = QStringLiteral("QLab");
// Further links use this prefix plus their instance ID. The colon keeps the main link's plain
// "QLab" from matching the prefix test.
const QString kQLabPrefix = QStringLiteral("QLab:");

// A card (or any settings view) in a scrolling column.
QWidget* deviceScrollPage(QWidget* view, QWidget* parent)
{
    // The view may arrive without a parent; it is given to the scrolled content here, so it goes
    // when the page goes.
    auto* holder = new QWidget(parent);
    const PreferenceWidgets::Page page = PreferenceWidgets::page(holder, QMargins(20, 20, 20, 20), 14, true);
    view->setParent(page.content);
    page.column->addWidget(view);
    page.scroll->setWidget(page.content);
    return holder;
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
    // The strip reads and stores its current key through these two callbacks, so the selection
    // lives in this page and outlasts a rebuild of the tabs.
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

// Gives the order of the tabs. With a main link and one extra whose ID is "a", the list starts
// "QLab", "QLab:a"; without a main link there are no QLab tabs at all.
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

// A key that matches no link is returned as it is, which gives Millumin, Pixera and disguise their
// titles and also covers an extra link that has since been removed.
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
    // The strip must know the new key before it can be selected, so this does not wait for the
    // manager's changed signal. If no link was added, the selection stays where it was.
    follow();
    if (added)
        m_tabs->select(kQLabPrefix + added->instanceID());
}

// The strip follows the links: tabs come and go, titles follow the labels.
void MediaServersTab::follow()
{
    // At most three extra links beside the main one: with two the button still works, with three
    // it is disabled.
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

// Returns null when the key is unknown or its manager is absent. The QLab cards are created
// without a parent and get one from deviceScrollPage().
QWidget* MediaServersTab::makeContent(const QString& key, QWidget* parent)
{
    QWidget* view = nullptr;
    if (key == kQLab && m_qlab) {
        view = new QLabCard(m_qlab, m_env.defaults);
    } else if (key.startsWith(kQLabPrefix) && m_qlab) {
        for (QLabManager* extra : m_qlab->extraInstances()) {
            if (kQLabPrefix + extra->instanceID() != key)
                continue;
            // The card may call this much later, when either manager could be gone. The guarded
            // pointers turn to null in that case, and the removal is then skipped.
            QPointer<QLabManager> main(m_qlab);
            QPointer<QLabManager> link(extra);
            view = new QLabCard(extra, m_env.defaults, [main, link] {
                if (main && link)
                    main->removeInstance(link);
            });
        }
    } else if (key == QStringLiteral("Millumin") && m_env.millumin) {
        view = new MilluminPreferencesSection(m_env.millumin);
    } else if (key == QStringLiteral("Pixera") && m_env.pixera) {
        view = new PixeraPreferencesSection(m_env.pixera);
    } else if (key == QStringLiteral("disguise") && m_env.disguise) {
        view = new DisguisePreferencesSection(m_env.disguise, m_env.networkTimecode);
    }
    return view ? deviceScrollPage(view, parent) : nullptr;
}

// Both tabs are present whether or not their managers exist; a missing manager gives null content.
// The callback captures the two pointers by value because `env` is only a reference parameter and
// the callback outlives the constructor.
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
            if (key == QStringLiteral("TheatreMix"))
                return theatreMix ? new TheatreMixPreferencesTab(theatreMix, parent) : nullptr;
            return console ? new AudioConsolesPreferencesTab(console, parent) : nullptr;
        },
        nullptr, {}, this);
    layout->addWidget(m_tabs);
}

LightingConsolesTab::LightingConsolesTab(const Environment& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    setObjectName(pageID());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DeviceCategoryTab::Selection selection;
    selection.get = [this] { return m_selection; };
    selection.set = [this](const QString& key) { m_selection = key; };
    m_tabs = new DeviceCategoryTab(
        tabKeys(), {},
        [this](const QString& key, QWidget* parent) -> QWidget* {
            if (key == MIDIPreferencesTab::categoryTitle())
                return m_env.midiInput ? new MIDIPreferencesTab(*m_env.midiInput, parent) : nullptr;
            if (key == tracking())
                return new TrackingPreferencesTab(m_env, parent);
            // Any key that is neither MIDI nor tracking ends up here, so a new tab needs its own
            // test above this line.
            return m_env.oscManager ? new OSCInLightingTab(m_env, parent) : nullptr;
        },
        nullptr, selection, this);
    layout->addWidget(m_tabs);
    // A request made while the page is hidden is left in the state, and showEvent() picks it up
    // later.
    if (m_env.appState)
        connect(m_env.appState, &AppState::pendingLightingTabChanged, this, [this] {
            if (isVisible())
                takePendingTab();
        });
}

// The pages hold a reference to m_env, which goes before the base class
// deletes its children: the pages go first.
LightingConsolesTab::~LightingConsolesTab()
{
    delete m_tabs;
}

QStringList LightingConsolesTab::tabKeys() const
{
    QStringList keys;
    if (m_env.oscManager)
        keys.append(OSCInLightingTab::categoryTitle());
    if (m_env.midiInput)
        keys.append(MIDIPreferencesTab::categoryTitle());
    // One tab serves both tracking protocols, so either manager is enough to show it.
    if (m_env.psnManager || m_env.rttrpManager)
        keys.append(tracking());
    return keys;
}

void LightingConsolesTab::select(const QString& key)
{
    m_tabs->select(key);
}

// Like the two accessors below, this looks at the content currently shown and gives null while
// another tab is selected.
OSCInLightingTab* LightingConsolesTab::oscTab() const
{
    return qobject_cast<OSCInLightingTab*>(m_tabs->content());
}

MIDIPreferencesTab* LightingConsolesTab::midiTab() const
{
    return qobject_cast<MIDIPreferencesTab*>(m_tabs->content());
}

TrackingPreferencesTab* LightingConsolesTab::trackingTab() const
{
    return qobject_cast<TrackingPreferencesTab*>(m_tabs->content());
}

void LightingConsolesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; only a show from within the program takes the request.
    if (!event->spontaneous())
        takePendingTab();
}

void LightingConsolesTab::takePendingTab()
{
    AppState* state = m_env.appState;
    if (!state)
        return;
    const std::optional<QString> pending = state->pendingLightingTab();
    if (!pending)
        return;
    // Cleared before the tab is selected, so a request is used once. If clearing emits the change
    // signal, this method is entered again, finds nothing pending and returns; `pending` is a copy
    // and still holds the key.
    state->setPendingLightingTab(std::nullopt);
    select(*pending);
}

}  // namespace corvallet
