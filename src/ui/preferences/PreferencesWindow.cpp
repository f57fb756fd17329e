#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/ReportsPreferencesTab.h"

#include "appstate/AppState.h"
#include "overlays/OverlayLayoutLibrary.h"

#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/Palette.h"
#include "ui/preferences/PreferencesView.h"
#include "preferences/PreferencesNavigation.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/NDISendPreferencesTab.h"
#include "ui/preferences/CompanionPreferencesTab.h"
#include "ui/preferences/ControlCategoryTab.h"
#include "ui/preferences/TimecodePreferencesTab.h"
#include "ui/preferences/ShortcutsPreferencesTab.h"
#include "ui/preferences/VideoPreferencesTab.h"

#include <QPointer>
#include <QTimer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kTimecode = QStringLiteral("Timecode");
const QString kVideo = QStringLiteral("Video");

// The Control category's parts: Companion's tab, whose re-scan also reads the
// variables the overlay layouts' texts name. `env` is the window's own copy,
// which outlives the tabs.
ControlCategoryTab::Options controlOptions(const Environment& env)
{
    ControlCategoryTab::Options control;
    if (!env.companion || !env.oscManager)
        return control;
    CompanionVariableLibrary::OverlayTexts overlayTexts;
    if (env.appState) {
        const QPointer<AppState> state(env.appState);
        overlayTexts = [state] {
            QStringList texts;
            if (!state)
                return texts;
            for (const OverlayLayoutPreset& preset : state->overlayLayoutLibrary().presets)
                for (const OverlayWidgetConfig& widget : preset.widgets)
                    texts.append(widget.customText);
            return texts;
        };
    }
    control.companion = [&env, overlayTexts](QWidget* parent) -> QWidget* {
        return new CompanionPreferencesTab(env, overlayTexts, parent);
    };
    return control;
}

}  // namespace

PreferencesWindow::PreferencesWindow(const Environment& env, QWidget* parent, NewFeatures* features)
    : QWidget(parent, Qt::Window), m_env(env)
{
    setObjectName(QStringLiteral("preferencesWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::windowBackground());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_view = new PreferencesView(m_env.appState, this, features);
    column->addWidget(m_view, 1);
    connect(m_view, &PreferencesView::pageBuilt, this, [this](const QString&, QWidget* page) { emit tabBuilt(page); });

    // Every tab is built anew each time it is shown and dropped when it is
    // left, so it starts from its initial state and reads its managers again.
    m_view->addPageFactory(kTimecode, QStringLiteral("clock"), [this](QWidget* parent) {
        m_timecode = new TimecodePreferencesTab(m_env, parent);
        return m_timecode.data();
    });
    // The Control category: the OSC input, Companion's tab, the DMX cards and
    // the timecode trigger.
    m_view->addPageFactory(ControlCategoryTab::categoryTitle(), ControlCategoryTab::categorySymbol(),
                           [this](QWidget* parent) {
                               m_control = new ControlCategoryTab(m_env, controlOptions(m_env), parent);
                               return m_control.data();
                           });
    m_view->addPageFactory(kVideo, QStringLiteral("video"), [this](QWidget* parent) {
        m_video = new VideoPreferencesTab(m_env, parent);
        return m_video.data();
    });
    if (m_env.ndiSend) {
        m_view->addPageFactory(NDISendPreferencesTab::tabTitle(), NDISendPreferencesTab::tabSymbol(),
                               [this](QWidget* parent) {
                                   m_ndiOutput = new NDISendPreferencesTab(m_env, parent);
                                   return m_ndiOutput.data();
                               });
    }
    // Built anew each time their tab is shown, so they start from their
    // first section (QLab, the first console) and the cards' fields start
    // empty until they fill themselves from their managers.
    if (MediaServersTab::hasLinks(m_env)) {
        m_view->addPageFactory(MediaServersTab::pageID(), MediaServersTab::pageSymbol(), [this](QWidget* parent) {
            m_mediaServers = new MediaServersTab(m_env, parent);
            return m_mediaServers.data();
        });
    }
    if (AudioConsolesCategoryTab::hasLinks(m_env)) {
        m_view->addPageFactory(AudioConsolesCategoryTab::pageID(), AudioConsolesCategoryTab::pageSymbol(),
                               [this](QWidget* parent) {
                                   m_audioConsoles = new AudioConsolesCategoryTab(m_env, parent);
                                   return m_audioConsoles.data();
                               });
    }
    if (m_env.appState)
        m_view->addPageFactory(ReportsPreferencesTab::tabTitle(), ReportsPreferencesTab::tabSymbol(),
                               [this](QWidget* parent) { return new ReportsPreferencesTab(m_env, parent); });

    // The reference tabs need no manager.
    m_view->addPageFactory(ShortcutsPreferencesTab::tabTitle(), ShortcutsPreferencesTab::tabSymbol(), [](QWidget* parent) {
        return new ShortcutsPreferencesTab(ShortcutsPreferencesTab::defaultGroups(), parent);
    });
    connect(m_view, &PreferencesView::currentTabChanged, this, &PreferencesWindow::followTab);
    followTab(m_view->currentTab());
}

void PreferencesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    sizeToTab(m_view->currentTab());
}

void PreferencesWindow::followTab(const QString& tab)
{
    // The layouts editor asks for more width and less height than the rest.
    // A 768-pixel screen cannot hold a 780-point minimum, nor one of 1,366
    // points the layouts editor's width: the window's frame stays inside the
    // screen's free area and the page scrolls inside it.
    setMinimumSize(PreferencesNavigation::minimumContentSize(tab).toSize().boundedTo(FrameOnScreen::room(*this)));
    sizeToTab(tab);
}

void PreferencesWindow::sizeToTab(const QString& tab)
{
    // Never inside the change itself: the resize is a step of its own on the
    // event loop, with the target as it is now.
    const QSizeF target = PreferencesNavigation::targetContentSize(tab);
    QTimer::singleShot(0, this, [this, target] {
        if (!isVisible())
            return;
        const QSizeF bounded = target.boundedTo(QSizeF(FrameOnScreen::room(*this)));
        if (PreferencesNavigation::needsResize(QSizeF(size()), bounded))
            resize(bounded.toSize());
    });
}

// The tabs hold a reference to m_env, which goes before the base class
// deletes its children: the tabs go first.
PreferencesWindow::~PreferencesWindow()
{
    delete m_view;
}

QStringList PreferencesWindow::tabTitles() const
{
    QStringList titles;
    for (const PreferencesView::NavItem& item : m_view->navItems())
        titles.append(item.label);
    return titles;
}

QStringList PreferencesWindow::pageTitles() const
{
    return m_view->pageTitles();
}

void PreferencesWindow::selectTab(const QString& title)
{
    if (m_view->pageTitles().contains(title)) {
        m_view->selectPage(title);
        return;
    }
    for (const PreferencesView::NavItem& item : m_view->navItems()) {
        if (item.id == title || item.label == title) {
            m_view->chooseTab(item.id);
            return;
        }
    }
}

QString PreferencesWindow::selectedTab() const
{
    return m_view->shownPageTitle();
}

TimecodePreferencesTab* PreferencesWindow::timecodeTab() const
{
    return m_timecode.data();
}

ControlCategoryTab* PreferencesWindow::controlTab() const
{
    return m_control.data();
}

VideoPreferencesTab* PreferencesWindow::videoTab() const
{
    return m_video.data();
}

NDISendPreferencesTab* PreferencesWindow::ndiOutputTab() const
{
    return m_ndiOutput.data();
}

QStackedWidget* PreferencesWindow::pages() const
{
    return m_view->pages();
}

MediaServersTab* PreferencesWindow::mediaServersTab() const
{
    return m_mediaServers.data();
}

AudioConsolesCategoryTab* PreferencesWindow::audioConsolesTab() const
{
    return m_audioConsoles.data();
}

void PreferencesWindow::addTabFactory(const QString& title, const QString& symbol,
                                      std::function<QWidget*(QWidget* parent)> make)
{
    m_view->addPageFactory(title, symbol, std::move(make));
}

void PreferencesWindow::addTab(const QString& title, const QString& symbol, QWidget* page)
{
    m_view->addPage(title, symbol, page);
}

void PreferencesWindow::insertTab(int, const QString& title, const QString& symbol, QWidget* page)
{
    m_view->addPage(title, symbol, page);
}

}  // namespace corvallet
