#pragma once

#include "preferences/PreferencesNavigation.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QVBoxLayout;

class QLabel;

namespace corvallet {

class AppState;
class NewFeatures;
class NewTabDot;
class SearchField;
class SegmentedControl;

// The content of the preferences window: a navigation column (the settings
// search above the list of tabs) and the view of the current tab beside it.
// The current tab is `AppState.preferencesTab` read through
// PreferencesNavigation::selectedTab(); choosing a row writes its identifier.
// A tab whose identifier the list does not hold shows the general tab with no
// row highlighted.
//
// The subsystems register their views as pages under a title; a page lands
// in the tab that title names (PreferencesNavigation::tabForPageTitle). A
// tab holding several pages shows them one at a time under a segmented
// control (the lighting consoles' "Tracking", the control category's remote
// control and show-control links); a page whose title names no tab gets a
// row of its own after the fixed list. A tab no page has been registered for
// shows its name and a line saying its settings are not part of this build.
//
// A page registered as a view is built once and shown again as it was left;
// a page registered with a factory is built each time its tab is shown and
// dropped when the tab is left, so it starts from its initial state again
// (the media servers on "QLab", the audio consoles on their first console).
// Leaving a tab, or hiding the view, marks its new settings seen.
class PreferencesView : public QWidget {
    Q_OBJECT

public:
    using NavItem = PreferencesNavigation::NavItem;

    // `features`: the store of new settings (the shared one when none).
    explicit PreferencesView(AppState* state, QWidget* parent = nullptr, NewFeatures* features = nullptr);

    // The fixed tabs, then a row for each page whose title names none.
    QList<NavItem> navItems() const;
    // The rows the search leaves, in list order.
    QList<NavItem> visibleNavItems() const;
    QString navSearch() const;
    void setNavSearch(const QString& text);

    // The mapped tab, as stored (it may name no tab).
    QString currentTab() const;
    // The row highlighted: the current tab when a row has it, else empty.
    QString highlightedTab() const;
    // What a click on the row does: writes `id` to the application state.
    void chooseTab(const QString& id);

    // Registers a page (the view takes it). The first page of a tab is
    // shown first.
    void addPage(const QString& title, const QString& symbol, QWidget* page);
    // Registers a page that `make` builds (with the pages' stack as parent)
    // whenever its tab is shown; the view is dropped when the tab is left.
    using PageFactory = std::function<QWidget*(QWidget* parent)>;
    void addPageFactory(const QString& title, const QString& symbol, PageFactory make);
    // Shows the page registered under `title`: its tab, and the page
    // within the tab. An unknown title changes nothing.
    void selectPage(const QString& title);
    // The title of the page on show (the tab identifier when the tab has
    // no page yet).
    QString shownPageTitle() const;
    QStringList pageTitles() const;
    QWidget* shownPage() const;

    QStackedWidget* pages() const { return m_pages; }
    SearchField* searchField() const { return m_search; }
    SegmentedControl* subTabs() const { return m_subTabs; }
    // The button of a row, or none while the search hides it.
    QWidget* rowButton(const QString& id) const;
    // What the list says when a search matches no tab (hidden otherwise).
    QLabel* noMatchLabel() const { return m_noMatch; }
    // The page shown in place of the tab's while a search matches no tab:
    // it says so. The tab's page comes back once the search matches again.
    QWidget* noMatchPage() const { return m_noMatchPage; }

signals:
    // The mapped tab changed (after the detail view followed).
    void currentTabChanged(const QString& tab);
    // A factory page was built (its tab is being shown).
    void pageBuilt(const QString& title, QWidget* page);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct Page {
        QString title;
        QString symbol;
        QPointer<QWidget> widget;
        PageFactory make;  // set for a page built anew each time its tab is shown
    };
    class NavRow;

    void followState();
    void showTab(const QString& tab, const QString& pageTitle);
    void registerPage(const QString& title, const QString& symbol, Page page);
    // Drops the built views of `tab`'s factory pages; builds those of the tab shown.
    void dropFactoryPages(const QString& tab);
    void buildFactoryPages(const QString& tab);
    void rebuildRows();
    void refreshRows();
    void showNoMatch(bool nothing, const QString& search);
    QWidget* placeholderFor(const QString& id);
    QString tabOfPage(const QString& title) const;
    NewFeatures& features() const;

    QPointer<AppState> m_state;
    NewFeatures* m_features = nullptr;
    QString m_localTab = QStringLiteral("General");  // without an application state
    QString m_shownTab;   // the mapped tab the detail view shows
    QString m_builtTab;   // the tab whose factory pages are built
    bool m_shownOnce = false;
    QList<NavItem> m_extraItems;
    QHash<QString, QList<Page>> m_tabPages;
    QHash<QString, QWidget*> m_placeholders;
    QList<NavRow*> m_rows;
    SearchField* m_search = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    QLabel* m_noMatch = nullptr;
    QWidget* m_noMatchPage = nullptr;
    QLabel* m_noMatchTitle = nullptr;
    // The page and sub-tabs a search that matched nothing covered.
    QPointer<QWidget> m_coveredPage;
    bool m_coveredSubTabs = false;
    SegmentedControl* m_subTabs = nullptr;
    QStackedWidget* m_pages = nullptr;
};

}  // namespace corvallet
