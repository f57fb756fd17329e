// The preferences content on its own: pages land in their tabs, a tab with
// several pages shows them under its segmented control, a page whose title
// names no tab gets a row of its own, and leaving a tab or hiding the view
// marks its new settings seen.

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/NewTabDot.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/preferences/NewFeatures.h"
#include "ui/preferences/PreferencesView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>

#include <algorithm>

namespace PreferencesViewTest_cpp {

using namespace corvallet;

TEST(PreferencesView, PagesLandInTheirTabsAndLeavingATabMarksItsSettingsSeen)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("prefsview")) + QStringLiteral("/defaults.json"));
    defaults.set(QStringLiteral("corvallet.recentProjects"), QStringList{QStringLiteral("/show")});
    NewFeatures features(defaults, QStringLiteral("1.1"));
    PreferencesView view(nullptr, nullptr, &features);
    auto* general = new QWidget;
    auto* remote = new QWidget;
    auto* showControl = new QWidget;
    auto* extra = new QWidget;
    view.addPage(QStringLiteral("General"), QStringLiteral("gearshape"), general);
    view.addPage(QStringLiteral("Remote Control"), QStringLiteral("antenna.radiowaves.left.and.right"), remote);
    view.addPage(QStringLiteral("Show Control"), QStringLiteral("app.connected.to.app.below"), showControl);
    view.addPage(QStringLiteral("Rehearsal Aids"), QStringLiteral("star"), extra);
    view.show();

    EXPECT_EQ(view.shownPage(), general);
    EXPECT_EQ(view.navItems().size(), 23);
    EXPECT_EQ(view.navItems().last().label, QStringLiteral("Rehearsal Aids"));
    // Every tab with a new setting shows its dot.
    for (const char* tab : {"General", "Timecode", "Lighting"}) {
        auto* dot = view.rowButton(QString::fromLatin1(tab))->findChild<NewTabDot*>();
        ASSERT_NE(dot, nullptr) << tab;
        EXPECT_TRUE(dot->isVisible()) << tab;
    }

    // Two pages in one tab: the segmented control picks between them.
    qobject_cast<QAbstractButton*>(view.rowButton(QStringLiteral("Control")))->click();
    EXPECT_EQ(view.currentTab(), QStringLiteral("Control"));
    EXPECT_EQ(view.shownPage(), remote);
    ASSERT_TRUE(view.subTabs()->isVisible());
    view.subTabs()->setCurrentIndex(1);
    EXPECT_EQ(view.shownPage(), showControl);
    EXPECT_EQ(view.shownPageTitle(), QStringLiteral("Show Control"));
    // Leaving General marked its settings seen; its dot has gone.
    EXPECT_FALSE(features.isNew(QStringLiteral("liveCuePanelDocked")));
    EXPECT_FALSE(view.rowButton(QStringLiteral("General"))->findChild<NewTabDot*>()->isVisible());
    EXPECT_TRUE(features.isNew(QStringLiteral("artnetStreamID")));

    // A tab without a page shows its placeholder; hiding the view marks the
    // tab on show.
    view.chooseTab(QStringLiteral("Timecode"));
    EXPECT_EQ(view.shownPage()->objectName(), QStringLiteral("preferencesPlaceholder.Timecode"));
    EXPECT_FALSE(view.subTabs()->isVisible());
    EXPECT_TRUE(features.isNew(QStringLiteral("artnetStreamID")));
    view.hide();
    EXPECT_FALSE(features.isNew(QStringLiteral("artnetStreamID")));

    // An unknown tab: the general page, no row highlighted.
    view.show();
    view.chooseTab(QStringLiteral("Tracking"));
    EXPECT_EQ(view.shownPage(), general);
    EXPECT_EQ(view.highlightedTab(), QString());
    view.selectPage(QStringLiteral("Rehearsal Aids"));
    EXPECT_EQ(view.shownPage(), extra);
    EXPECT_EQ(view.highlightedTab(), QStringLiteral("Rehearsal Aids"));
}

// A page registered with a factory is built when its tab is shown and
// dropped when the tab is left: shown again, it starts from its initial
// state (here a field's text); a page registered as a view keeps its state.
TEST(PreferencesView, AFactoryPageIsBuiltAnewEachTimeItsTabIsShown)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("prefsfactory")) + QStringLiteral("/defaults.json"));
    NewFeatures features(defaults, QStringLiteral("1.1"));
    PreferencesView view(nullptr, nullptr, &features);
    auto* general = new QLineEdit;
    view.addPage(QStringLiteral("General"), QStringLiteral("gearshape"), general);
    int built = 0;
    QPointer<QLineEdit> media;
    view.addPageFactory(QStringLiteral("MediaServers"), QStringLiteral("server.rack"), [&](QWidget* parent) {
        ++built;
        media = new QLineEdit(QStringLiteral("QLab"), parent);
        return media.data();
    });
    view.show();
    EXPECT_EQ(built, 0);

    view.chooseTab(QStringLiteral("MediaServers"));
    ASSERT_EQ(built, 1);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(view.shownPage(), media.data());
    media->setText(QStringLiteral("Pixera"));
    const int stacked = view.pages()->count();
    // Another page within the same tab, or the same tab asked for again, keeps it.
    view.chooseTab(QStringLiteral("MediaServers"));
    EXPECT_EQ(built, 1);

    general->setText(QStringLiteral("typed"));
    view.chooseTab(QStringLiteral("General"));
    EXPECT_EQ(view.shownPage(), general);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(media.isNull());
    EXPECT_EQ(view.pages()->count(), stacked - 1);

    view.chooseTab(QStringLiteral("MediaServers"));
    EXPECT_EQ(built, 2);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->text(), QStringLiteral("QLab"));
    EXPECT_EQ(view.shownPage(), media.data());
    EXPECT_EQ(view.pageTitles(), (QStringList{QStringLiteral("General"), QStringLiteral("MediaServers")}));
    view.chooseTab(QStringLiteral("General"));
    EXPECT_EQ(general->text(), QStringLiteral("typed"));
}

// The search says plainly when it matches no tab, in the list and in place
// of the page last shown, and says nothing while rows show or nothing is
// typed (the tab's page back); the text typed shows as written.
TEST(PreferencesView, ASearchThatMatchesNoTabSaysSo)
{
    PreferencesView view(nullptr, nullptr);
    auto* general = new QLabel(QStringLiteral("General settings"));
    view.addPage(QStringLiteral("General"), QStringLiteral("gearshape"), general);
    view.show();
    struct Case {
        const char* search;
        bool saysNone;
    };
    const Case cases[] = {{"zzz", true}, {"port", false}, {"", false}, {"   ", false}, {"<b>ltc</b>", true}, {"ltc", false}};
    for (const Case& c : cases) {
        view.setNavSearch(QString::fromUtf8(c.search));
        ASSERT_NE(view.noMatchLabel(), nullptr);
        EXPECT_EQ(view.noMatchLabel()->isVisible(), c.saysNone) << c.search;
        EXPECT_EQ(view.visibleNavItems().isEmpty(), c.saysNone && QString::fromUtf8(c.search).trimmed().size() > 0) << c.search;
        if (c.saysNone) {
            EXPECT_EQ(view.noMatchLabel()->text(),
                      QStringLiteral("No settings match \u201C") + QString::fromUtf8(c.search) + QStringLiteral("\u201D."));
            EXPECT_EQ(view.noMatchLabel()->textFormat(), Qt::PlainText);
        }
        EXPECT_EQ(view.shownPage(), c.saysNone ? view.noMatchPage() : general) << c.search;
        if (c.saysNone) {
            const QList<QLabel*> says = view.shownPage()->findChildren<QLabel*>();
            EXPECT_TRUE(std::any_of(says.begin(), says.end(), [&](const QLabel* label) {
                return label->text().contains(QString::fromUtf8(c.search)) && label->textFormat() == Qt::PlainText;
            })) << c.search;
        }
    }
}

}  // namespace PreferencesViewTest_cpp
