#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

namespace corvallet::PreferencesNavigation {

// One entry of the preferences window's navigation list. `id` is the tab
// identifier that `AppState.preferencesTab` holds and that keys the "NEW"
// marks and the window size; `keywords` are lower-case words the settings
// search also matches.
struct NavItem {
    QString id;
    QString label;
    QString icon;
    QString keywords;

    bool operator==(const NavItem&) const = default;
};

// The 22 tabs, in display order.
const QList<NavItem>& navItems();
// The entry with this identifier (exact, case-sensitive), or none.
const NavItem* navItem(const QString& id);

// The tab a stored `preferencesTab` shows: the lighting consoles' and the
// control category's older identifiers map to their tab, every other value
// is taken as it stands (and may name no tab).
QString selectedTab(const QString& stored);

// The tabs whose label or keywords hold every blank-separated word of
// `search` (ignoring case, anywhere in a word), in list order.
QList<NavItem> filter(const QList<NavItem>& items, const QString& search);

// The tab identifier a page registered under `title` belongs to: a tab's
// identifier or label, or a title the window used before the navigation list
// (its settings moved into a tab of the list). Empty when the title names no
// tab of the list.
QString tabForPageTitle(const QString& title);

// The window's content size limits and the size it is brought to, for the
// current (mapped) tab.
QSizeF minimumContentSize(const QString& tab);
QSizeF targetContentSize(const QString& tab);

// Whether a window whose content is `current` needs resizing to `target`:
// differences of one point or less are left alone.
bool needsResize(const QSizeF& current, const QSizeF& target);

}  // namespace corvallet::PreferencesNavigation
