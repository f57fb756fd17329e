/*
 * Lays out the searchable tab list beside a stack of pages and keeps both in step with the current
 * tab. A choice of tab goes to the application state, whose signal leads through followState() to
 * showTab(); without a state, chooseTab() takes that path directly. showTab() swaps the
 * factory-built pages, fills the segmented control, raises one page and ends in refreshRows(),
 * which also applies the search. Registered pages wait in m_tabPages under their tab, and a tab
 * without any gets a placeholder. A search that matches nothing covers the page on show and
 * remembers it, so that it can be put back.
 */
#include "ui/preferences/PreferencesView.h"

#include <algorithm>

#include "appstate/AppState.h"
#include "ui/kit/NewTabDot.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/NewFeatures.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

namespace nav = PreferencesNavigation;

namespace {
// The navigation column's width without a scroll bar.
constexpr int kNavigationWidth = 196;
}  // namespace

// One row of the navigation list: the tab's symbol, its label and its
// new-settings dot; highlighted while its tab is the current one.
class PreferencesView::NavRow : public QAbstractButton {
public:
    // The layout holds only a stretch and the dot; symbol and label are drawn by paintEvent(). The
    // left margin of 37 (10 + 18 + 9) is the x at which the label is drawn, so a change to one has
    // to be made in the other.
    NavRow(NavItem item, std::function<bool()> hasNew, QWidget* parent)
        : QAbstractButton(parent), m_item(std::move(item))
    {
        setObjectName(QStringLiteral("preferencesNav.") + m_item.id);
        setAccessibleName(m_item.label);
        setText(m_item.label);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10 + 18 + 9, 7, 10, 7);
        row->addStretch(1);
        m_dot = new NewTabDot(std::move(hasNew), this);
        row->addWidget(m_dot, 0, Qt::AlignVCenter);
    }

    const NavItem& item() const { return m_item; }
    NewTabDot* dot() const { return m_dot; }

    // refreshRows() calls this for each row on every keystroke in the search, so an unchanged
    // state returns before it causes a repaint.
    void setHighlighted(bool highlighted)
    {
        if (m_highlighted == highlighted)
            return;
        m_highlighted = highlighted;
        update();
    }
    bool highlighted() const { return m_highlighted; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(Typography::systemFont(13));
        // The 14 is the layout's top and bottom margin of 7 each, and 18 is the least content
        // height: a font 16 high gives 18 + 14 = 32, one 20 high gives 34.
        return QSize(176, std::max(metrics.height(), 18) + 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        if (m_highlighted) {
            QPainterPath shape;
            shape.addRoundedRect(box, 6, 6);
            painter.fillPath(shape, Palette::withOpacity(Palette::accent(), 0.18));
        }
        const QColor foreground = m_highlighted ? Palette::accent() : Palette::secondary();
        const int iconSize = 15;
        const QPixmap icon = SymbolIcon::pixmap(m_item.icon, iconSize, foreground, devicePixelRatioF());
        const QRectF iconFrame(10, 0, 18, box.height());
        // Centres the symbol in its 18 wide frame: the centre lies at x = 10 + 9 = 19, so a symbol
        // of 15 starts at 11.5.
        painter.drawPixmap(QPointF(iconFrame.center().x() - iconSize / 2.0, iconFrame.center().y() - iconSize / 2.0), icon);
        // The label may shrink to 84 % before it is cut.
        QFont font = Typography::systemFont(13);
        // A row 176 wide leaves the label 176 - 37 - 10 = 129, and 116 while the dot shows.
        const qreal available = box.width() - (10 + 18 + 9) - 10 - (m_dot->isVisible() ? 7 + 6 : 0);
        const qreal natural = QFontMetricsF(font).horizontalAdvance(m_item.label);
        // With 116 available, a label 130 wide is set at 116 / 130, about 89 % of its size, and
        // fits. One 200 wide would need 58 %, stops at 84 % and is cut with an ellipsis below. The
        // test for natural > 0 keeps an empty label in a very narrow row from dividing by zero.
        if (natural > available && natural > 0)
            font.setPointSizeF(font.pointSizeF() * std::max(0.84, available / natural));
        painter.setFont(font);
        painter.setPen(foreground);
        const QRectF textBox(10 + 18 + 9, 0, available, box.height());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(font).elidedText(m_item.label, Qt::ElideRight, available));
    }

private:
    NavItem m_item;
    NewTabDot* m_dot = nullptr;
    bool m_highlighted = false;
};

PreferencesView::PreferencesView(AppState* state, QWidget* parent, NewFeatures* features)
    : QWidget(parent), m_state(state), m_features(features)
{
    setObjectName(QStringLiteral("preferencesView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("preferencesNavigation"));
    column->setFixedWidth(kNavigationWidth);
    column->setAutoFillBackground(true);
    QPalette columnPalette = column->palette();
    columnPalette.setColor(QPalette::Window, Palette::withOpacity(Palette::white(), 0.04));
    column->setPalette(columnPalette);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(10, 10, 10, 10);
    columnLayout->setSpacing(2);
    m_search = new SearchField(column);
    m_search->setObjectName(QStringLiteral("preferencesSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search settings"));
    m_search->setFont(Typography::systemFont(12));
    columnLayout->addWidget(m_search);
    columnLayout->addSpacing(4);
    // The rows scroll where the window is shorter than they are (a laptop's
    // screen).
    auto* rowsArea = new QScrollArea(column);
    rowsArea->setObjectName(QStringLiteral("preferencesNavigationRows"));
    rowsArea->setFrameShape(QFrame::NoFrame);
    rowsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsArea->setWidgetResizable(true);
    rowsArea->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    m_rowColumn = new QVBoxLayout;
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_rowColumn->setSpacing(2);
    rowsLayout->addLayout(m_rowColumn);
    m_noMatch = new PlainLabel(rows);
    m_noMatch->setObjectName(QStringLiteral("preferencesNoMatch"));
    m_noMatch->setWordWrap(true);
    m_noMatch->setFont(Typography::systemFont(12));
    m_noMatch->setContentsMargins(8, 8, 8, 0);
    QPalette noMatchPalette = m_noMatch->palette();
    noMatchPalette.setColor(QPalette::WindowText, Palette::secondary());
    m_noMatch->setPalette(noMatchPalette);
    m_noMatch->hide();
    rowsLayout->addWidget(m_noMatch);
    rowsLayout->addStretch(1);
    rowsArea->setWidget(rows);
    columnLayout->addWidget(rowsArea, 1);
    // The column widens by the scroll bar while it shows, so no row's label
    // is cut for it: on a turn of its own, outside the layout that changed
    // the range.
    QScrollBar* rowsBar = rowsArea->verticalScrollBar();
    // A maximum of 0 means that all rows fit, which returns the column to 196; with a bar 12 wide
    // it becomes 208.
    connect(
        rowsBar, &QScrollBar::rangeChanged, column,
        [column, rowsBar] {
            column->setFixedWidth(kNavigationWidth + (rowsBar->maximum() > 0 ? rowsBar->sizeHint().width() : 0));
        },
        Qt::QueuedConnection);
    row->addWidget(column);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, Palette::separator());
    divider->setPalette(dividerPalette);
    row->addWidget(divider);

    // The page scrolls, both ways, where the window is smaller than the
    // least size the page needs (the layouts editor on a laptop's screen);
    // with room, the page fills it and scrolls itself as it does.
    auto* detailArea = new QScrollArea(this);
    detailArea->setObjectName(QStringLiteral("preferencesDetail"));
    detailArea->setFrameShape(QFrame::NoFrame);
    detailArea->setWidgetResizable(true);
    detailArea->viewport()->setAutoFillBackground(false);
    auto* detail = new QWidget;
    detail->setAutoFillBackground(false);
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    m_subTabs = new SegmentedControl(detail);
    m_subTabs->setObjectName(QStringLiteral("preferencesSubTabs"));
    m_subTabs->hide();
    detailColumn->addWidget(m_subTabs, 0, Qt::AlignHCenter);
    m_pages = new QStackedWidget(detail);
    detailColumn->addWidget(m_pages, 1);
    detailArea->setWidget(detail);
    row->addWidget(detailArea, 1);

    // Has to come after the search field, the no-match label, the sub-tabs and the stack are
    // created: rebuildRows() ends in refreshRows(), which uses them.
    rebuildRows();
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshRows(); });
    // The page list is looked up at the moment of the click, because pages may have been
    // registered since the segments were set. A page without a built view is passed over.
    connect(m_subTabs, &SegmentedControl::currentIndexChanged, this, [this](int index) {
        const QString detailTab = highlightedTab().isEmpty() ? QStringLiteral("General") : highlightedTab();
        const QList<Page>& pages = m_tabPages.value(detailTab);
        if (index >= 0 && index < pages.size() && pages[index].widget)
            m_pages->setCurrentWidget(pages[index].widget);
    });
    connect(&this->features(), &NewFeatures::seenChanged, this, [this] {
        for (NavRow* navRow : m_rows)
            navRow->dot()->refresh();
    });
    if (m_state) {
        connect(m_state, &AppState::preferencesTabChanged, this, &PreferencesView::followState);
        connect(m_state, &AppState::pendingLightingTabChanged, this, &PreferencesView::followState);
    }
    // No page can be registered yet, so a tab shown here starts with a placeholder; registerPage()
    // replaces it when the first page of that tab arrives.
    followState();
}

// The store given to the constructor is kept as a plain pointer and not owned, so it has to
// outlive the view.
NewFeatures& PreferencesView::features() const
{
    return m_features ? *m_features : NewFeatures::shared();
}

QList<PreferencesView::NavItem> PreferencesView::navItems() const
{
    return nav::navItems() + m_extraItems;
}

QList<PreferencesView::NavItem> PreferencesView::visibleNavItems() const
{
    return nav::filter(navItems(), m_search->text());
}

QString PreferencesView::navSearch() const
{
    return m_search->text();
}

void PreferencesView::setNavSearch(const QString& text)
{
    m_search->setText(text);
}

// m_state is a QPointer: once the application state is deleted it reads as null, and the local tab
// is used from then on.
QString PreferencesView::currentTab() const
{
    return nav::selectedTab(m_state ? m_state->preferencesTab() : m_localTab);
}

// Callers that need a tab to take pages from replace the empty result with "General", which is how
// an unlisted identifier shows the general tab without a highlight.
QString PreferencesView::highlightedTab() const
{
    const QString tab = currentTab();
    for (const NavItem& item : navItems()) {
        if (item.id == tab)
            return tab;
    }
    return {};
}

// With a state this only writes; the view follows when the state emits preferencesTabChanged.
// Without one nothing would emit, so followState() is called here.
void PreferencesView::chooseTab(const QString& id)
{
    if (m_state) {
        m_state->setPreferencesTab(id);
        return;
    }
    m_localTab = id;
    followState();
}

QString PreferencesView::tabOfPage(const QString& title) const
{
    for (auto it = m_tabPages.begin(); it != m_tabPages.end(); ++it) {
        for (const Page& page : it.value()) {
            if (page.title == title)
                return it.key();
        }
    }
    return {};
}

// The page joins the stack before it is registered, since registerPage() may show it at once and
// setCurrentWidget() needs a widget the stack already holds. The empty factory marks it as a page
// that dropFactoryPages() must leave alone.
void PreferencesView::addPage(const QString& title, const QString& symbol, QWidget* page)
{
    page->setParent(m_pages);
    m_pages->addWidget(page);
    registerPage(title, symbol, Page{title, symbol, page, {}});
}

void PreferencesView::addPageFactory(const QString& title, const QString& symbol, PageFactory make)
{
    registerPage(title, symbol, Page{title, symbol, nullptr, std::move(make)});
}

void PreferencesView::registerPage(const QString& title, const QString& symbol, Page page)
{
    QString tab = nav::tabForPageTitle(title);
    if (tab.isEmpty()) {
        // A settings area the fixed list does not name: a row of its own.
        tab = title;
        bool listed = false;
        for (const NavItem& item : m_extraItems)
            listed = listed || item.id == tab;
        if (!listed) {
            // Done before the check of the tab on show: if the current tab already has this
            // identifier, it showed the general tab until now and counts as highlighted only once
            // navItems() lists it. A second page of the same title joins the existing row.
            m_extraItems.append(NavItem{title, title, symbol, title.toLower()});
            rebuildRows();
        }
    }
    m_tabPages[tab].append(std::move(page));
    // The tab on show gains a page: show it (in place of its placeholder).
    const QString shown = highlightedTab().isEmpty() ? QStringLiteral("General") : highlightedTab();
    if (tab == shown) {
        // Read before the tab is shown again, so the user stays on the same page: with the second
        // of two pages on show, adding a third keeps the second. Clearing m_shownTab makes
        // showTab() treat this as a refresh and mark no tab seen.
        const QString pageTitle = shownPageTitle();
        m_shownTab.clear();
        showTab(currentTab(), pageTitle);
    }
}

// Only the views go; the entries keep their factories, so the next buildFactoryPages() can make
// fresh ones. An empty or unknown `tab`, as on the very first showTab(), does nothing.
void PreferencesView::dropFactoryPages(const QString& tab)
{
    auto found = m_tabPages.find(tab);
    if (found == m_tabPages.end())
        return;
    for (Page& page : found.value()) {
        if (!page.make || !page.widget)
            continue;
        QWidget* view = page.widget;
        // Cleared by hand because deleteLater() leaves the view alive for a while: the QPointer
        // would still be set, and buildFactoryPages() would take the page as built.
        page.widget = nullptr;
        m_pages->removeWidget(view);
        // removeWidget() leaves the view a child of the stack, so it is hidden until the deletion
        // takes place.
        view->hide();
        // Later: the change of tab may come from inside the page.
        view->deleteLater();
    }
}

void PreferencesView::buildFactoryPages(const QString& tab)
{
    auto found = m_tabPages.find(tab);
    if (found == m_tabPages.end())
        return;
    for (Page& page : found.value()) {
        // Views that exist are kept, so a refresh of the same tab builds only what was added. A
        // factory that returns null leaves its page unbuilt, without a signal, and is asked again
        // the next time.
        if (!page.make || page.widget)
            continue;
        QWidget* view = page.make(m_pages);
        if (!view)
            continue;
        view->setParent(m_pages);
        m_pages->addWidget(view);
        page.widget = view;
        // Emitted before showTab() has chosen which page of the tab to raise, so a receiver cannot
        // take the new view to be the one on show.
        emit pageBuilt(page.title, view);
    }
}

void PreferencesView::selectPage(const QString& title)
{
    const QString tab = tabOfPage(title);
    if (tab.isEmpty())
        return;
    if (currentTab() != tab)
        chooseTab(tab);
    // Needed even after chooseTab(), which leads to showTab() without a title and so to the tab's
    // first page; this call moves on to the requested one. It finds the tab already shown and
    // marks nothing seen.
    showTab(tab, title);
}

QString PreferencesView::shownPageTitle() const
{
    const QString detailTab = highlightedTab().isEmpty() ? QStringLiteral("General") : highlightedTab();
    for (const Page& page : m_tabPages.value(detailTab)) {
        // The test for a view comes first because an unbuilt page is null and must not match an
        // empty stack. While a placeholder or the no-match page is on show no page matches, and
        // the tab identifier is returned.
        if (page.widget && page.widget == m_pages->currentWidget())
            return page.title;
    }
    return detailTab;
}

QStringList PreferencesView::pageTitles() const
{
    QStringList titles;
    // Goes through navItems() because m_tabPages is a hash and has no order of its own; the titles
    // come out in list order.
    for (const NavItem& item : navItems()) {
        for (const Page& page : m_tabPages.value(item.id))
            titles.append(page.title);
    }
    return titles;
}

QWidget* PreferencesView::shownPage() const
{
    return m_pages->currentWidget();
}

QWidget* PreferencesView::rowButton(const QString& id) const
{
    for (NavRow* row : m_rows) {
        // isHidden() asks only for the row's own state as refreshRows() left it, so the answer is
        // also right before the window is shown.
        if (row->item().id == id)
            return row->isHidden() ? nullptr : row;
    }
    return nullptr;
}

void PreferencesView::followState()
{
    const QString tab = currentTab();
    std::optional<QString> pending;
    // A request is read only while "Lighting" is the current tab; until then it stays in the
    // state, to be found when that tab is chosen.
    if (m_state && tab == QLatin1String("Lighting"))
        pending = m_state->pendingLightingTab();
    // A request for a page the tab does not hold as a page of its own is the
    // page's to take (the lighting consoles' page picks its own section).
    if (pending) {
        const QList<Page>& pages = m_tabPages.value(tab);
        if (std::none_of(pages.begin(), pages.end(), [&](const Page& page) { return page.title == *pending; }))
            pending.reset();
    }
    // The request is cleared before the page is shown, so if the setter's signal leads back here
    // it is not applied twice. The local copy still holds the title for showTab().
    if (pending) {
        // Used once: the lighting tab opens on the requested page.
        m_state->setPendingLightingTab(std::nullopt);
        showTab(tab, *pending);
        return;
    }
    // A repeated notice for the tab already shown is ignored, which keeps the sub-tab the user
    // picked.
    if (tab != m_shownTab)
        showTab(tab, {});
}

void PreferencesView::showTab(const QString& tab, const QString& pageTitle)
{
    const QString previous = m_shownTab;
    if (!previous.isEmpty() && previous != tab)
        features().markSeen(previous);
    m_shownTab = tab;
    const QString detailTab = highlightedTab().isEmpty() ? QStringLiteral("General") : highlightedTab();
    // Compares the tab whose pages are shown, not the stored identifier: going from an unlisted
    // tab to "General" shows the same pages both times, so their views are kept rather than
    // rebuilt.
    if (detailTab != m_builtTab) {
        dropFactoryPages(m_builtTab);
        m_builtTab = detailTab;
    }
    buildFactoryPages(detailTab);
    // Taken after the factories have run, so the entries carry their new views. It is a copy,
    // which stays valid if a slot registers further pages.
    const QList<Page> pages = m_tabPages.value(detailTab);
    // The first page is the fallback for an empty or unknown title; of several pages with the same
    // title the last one wins.
    int index = 0;
    for (int i = 0; i < pages.size(); ++i) {
        if (pages[i].title == pageTitle)
            index = i;
    }
    {
        // Filling the control would otherwise emit currentIndexChanged and run the constructor's
        // handler, which raises pages itself.
        const QSignalBlocker blocker(m_subTabs);
        QList<SegmentedControl::Segment> segments;
        for (const Page& page : pages)
            segments.append(SegmentedControl::Segment{page.title, page.symbol, page.title, {}, true});
        m_subTabs->setSegments(pages.size() > 1 ? segments : QList<SegmentedControl::Segment>{});
        if (pages.size() > 1)
            m_subTabs->setCurrentIndex(index);
        m_subTabs->setVisible(pages.size() > 1);
    }
    QWidget* page = pages.isEmpty() ? placeholderFor(detailTab) : pages[index].widget.data();
    if (page)
        m_pages->setCurrentWidget(page);
    // Comes after the page is raised: with a search that matches nothing, showNoMatch() covers the
    // new page and remembers it as the one to bring back, instead of that of the previous tab.
    refreshRows();
    // Emitted on every call, so a receiver can get the same identifier again when a page is added
    // to the tab on show or picked within it.
    emit currentTabChanged(tab);
}

// Built once for each identifier and then kept in the stack, even after the tab has gained real
// pages.
QWidget* PreferencesView::placeholderFor(const QString& id)
{
    if (QWidget* existing = m_placeholders.value(id))
        return existing;
    QString label = id;
    for (const NavItem& item : navItems()) {
        if (item.id == id)
            label = item.label;
    }
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("preferencesPlaceholder.") + id);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    auto* title = new PlainLabel(label, page);
    title->setFont(Typography::systemFont(17, Typography::Weight::Semibold));
    column->addWidget(title);
    auto* line = new PlainLabel(QStringLiteral("These settings are not part of this build of Corvallet."), page);
    line->setObjectName(QStringLiteral("preferencesPlaceholderText"));
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    line->setPalette(palette);
    column->addWidget(line);
    column->addStretch(1);
    m_pages->addWidget(page);
    m_placeholders.insert(id, page);
    return page;
}

void PreferencesView::rebuildRows()
{
    // All rows are made anew so that they follow the order of navItems(). A deleted widget leaves
    // its layout by itself, so m_rowColumn needs no clearing.
    for (NavRow* row : m_rows)
        delete row;
    m_rows.clear();
    for (const NavItem& item : navItems()) {
        // Both lambdas copy the identifier, since `item` refers to a temporary list that is gone
        // after the loop.
        auto* row = new NavRow(item, [this, id = item.id] { return features().tabHasNew(id); }, this);
        connect(row, &QAbstractButton::clicked, this, [this, id = item.id] { chooseTab(id); });
        m_rowColumn->addWidget(row);
        m_rows.append(row);
    }
    refreshRows();
}

void PreferencesView::refreshRows()
{
    const QList<NavItem> visible = visibleNavItems();
    const QString highlighted = highlightedTab();
    for (NavRow* row : m_rows) {
        row->setVisible(visible.contains(row->item()));
        // Hidden rows are updated too, so the highlight is already right when the search is
        // cleared.
        row->setHighlighted(row->item().id == highlighted);
    }
    // A search that matches nothing says so rather than leaving the list blank.
    const QString search = m_search->text().trimmed();
    // The search is trimmed, so an entry of blanks alone never counts as a search without a match.
    m_noMatch->setVisible(visible.isEmpty() && !search.isEmpty());
    // isVisibleTo() ignores whether the window itself is open, so the text is also set while the
    // preferences are closed.
    if (m_noMatch->isVisibleTo(this))
        m_noMatch->setText(QStringLiteral("No settings match \u201C") + search + QStringLiteral("\u201D."));
    showNoMatch(visible.isEmpty() && !search.isEmpty(), search);
}

void PreferencesView::showNoMatch(bool nothing, const QString& search)
{
    if (nothing) {
        if (!m_noMatchPage) {
            m_noMatchPage = new QWidget(m_pages);
            m_noMatchPage->setObjectName(QStringLiteral("preferencesNoMatchPage"));
            auto* column = new QVBoxLayout(m_noMatchPage);
            column->setContentsMargins(24, 24, 24, 24);
            column->addStretch(1);
            m_noMatchTitle = new PlainLabel(m_noMatchPage);
            m_noMatchTitle->setFont(Typography::systemFont(15, Typography::Weight::Semibold));
            m_noMatchTitle->setAlignment(Qt::AlignCenter);
            m_noMatchTitle->setWordWrap(true);
            column->addWidget(m_noMatchTitle);
            auto* hint = new PlainLabel(QStringLiteral("Try another word, or clear the search to see every setting."),
                                        m_noMatchPage);
            hint->setAlignment(Qt::AlignCenter);
            hint->setWordWrap(true);
            QPalette palette = hint->palette();
            palette.setColor(QPalette::WindowText, Palette::secondary());
            hint->setPalette(palette);
            column->addWidget(hint);
            column->addStretch(2);
            m_pages->addWidget(m_noMatchPage);
        }
        m_noMatchTitle->setText(QStringLiteral("No settings match \u201C") + search + QStringLiteral("\u201D"));
        // Only the first miss records what is covered. Typing "zz" and then "zzz" changes just the
        // title the second time; recording again would store the no-match page as the page to
        // return to.
        if (m_pages->currentWidget() != m_noMatchPage) {
            m_coveredPage = m_pages->currentWidget();
            m_coveredSubTabs = m_subTabs->isVisibleTo(this);
            m_pages->setCurrentWidget(m_noMatchPage);
            m_subTabs->hide();
        }
        return;
    }
    // Nothing is covered, so there is nothing to put back. This is the usual way out on each
    // refresh, and also ends the return trip through showTab() below once that has raised a page
    // of the tab.
    if (!m_noMatchPage || m_pages->currentWidget() != m_noMatchPage)
        return;
    // The covered page may be deleted, which empties the QPointer, or dropped from the stack and
    // still waiting for its deletion, which indexOf() tells. In either case the tab is shown
    // afresh from its first page.
    if (m_coveredPage && m_pages->indexOf(m_coveredPage) >= 0) {
        m_pages->setCurrentWidget(m_coveredPage);
        m_subTabs->setVisible(m_coveredSubTabs);
    } else {
        m_shownTab.clear();
        showTab(currentTab(), {});
    }
}

void PreferencesView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising the window, and does not
    // count as leaving the tab.
    if (!event->spontaneous() && !m_shownTab.isEmpty())
        features().markSeen(m_shownTab);
}

}  // namespace corvallet
