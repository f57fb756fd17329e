// Buttons, check boxes and tabs of the kit show "&" in designed and outside
// texts as itself, never as the underline of a keyboard mnemonic.
#include "ui/kit/AlertDialog.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SettingsTabLook.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeySequence>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace ButtonTextTest_cpp {

using namespace corvallet;

namespace {

// What a button draws for its text: no mnemonic, and "&&" drawn as "&".
// A lone "&" would be the mark of a mnemonic (an underline, no "&").
QString drawnText(const QAbstractButton& button)
{
    QString shown;
    const QString text = button.text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                ++i;
            else
                continue;  // the mnemonic mark itself is not drawn
        }
        shown += text[i];
    }
    return shown;
}

TEST(PlainButtonText, DoublesEveryAmpersandAndLeavesTheRest)
{
    struct Case {
        const char* text;
        const char* buttonText;
    };
    const Case cases[] = {
        {"Apply & Reconnect", "Apply && Reconnect"},
        {"Sound&Light", "Sound&&Light"},
        {"R&&D", "R&&&&D"},
        {"&", "&&"},
        {"Record", "Record"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plainButtonText(QString::fromUtf8(c.text)), QString::fromUtf8(c.buttonText)) << c.text;
}

TEST(PlainButtonText, TheKitsButtonsShowTheirAmpersandsAsWritten)
{
    AlertDialog::Spec spec;
    spec.messageText = QStringLiteral("A take is recording");
    spec.buttons = {QStringLiteral("Stop Recording & Quit"), QStringLiteral("Cancel")};
    AlertDialog alert(spec);

    QWidget parent;
    std::unique_ptr<QAbstractButton> check(SettingsTabLook::calloutCheckBox(QStringLiteral("Sound & Light"), &parent));
    std::unique_ptr<QAbstractButton> small(SettingsTabLook::smallButton(QStringLiteral("Save & Close"), &parent));
    std::unique_ptr<QAbstractButton> symbol(
        SettingsTabLook::symbolButton(QStringLiteral("plus"), QStringLiteral("Add Cue & Note"), &parent));
    DeviceCategoryTab tabs({QStringLiteral("yamaha")}, [](const QString&) { return QStringLiteral("Yamaha & Co"); },
                           [](const QString&, QWidget* p) { return new QWidget(p); });

    struct Case {
        const QAbstractButton* button;
        QString shown;
    };
    const Case cases[] = {
        {alert.button(0), QStringLiteral("Stop Recording & Quit")},
        {check.get(), QStringLiteral("Sound & Light")},
        {small.get(), QStringLiteral("Save & Close")},
        {symbol.get(), QStringLiteral("Add Cue & Note")},
        {tabs.tabButton(QStringLiteral("yamaha")), QStringLiteral("Yamaha & Co")},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.button, nullptr) << c.shown.toStdString();
        EXPECT_TRUE(QKeySequence::mnemonic(c.button->text()).isEmpty()) << c.button->text().toStdString();
        EXPECT_EQ(drawnText(*c.button), c.shown);
    }
    // The tab strip still names its tabs as written.
    EXPECT_EQ(tabs.tabTitles(), QStringList{QStringLiteral("Yamaha & Co")});
}

}  // namespace

}  // namespace ButtonTextTest_cpp
