// PINPadField: the digit filter, typing and pasting into the hidden input,
// the outlines by sampled pixels, the clear button and focus by clicks.
#include "ui/kit/PINPadField.h"

#include "ui/kit/Palette.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace PINPadFieldTest_cpp {

using namespace corvallet;

namespace {

struct PINCase {
    const char16_t* typed;
    const char16_t* kept;
};

class PINPadFilter : public ::testing::TestWithParam<PINCase> {};

TEST_P(PINPadFilter, KeepsOnlyTheFirstFourAsciiDigits)
{
    EXPECT_EQ(PINPadField::filteredPIN(QString::fromUtf16(GetParam().typed)), QString::fromUtf16(GetParam().kept));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PINPadFilter,
    ::testing::Values(PINCase{u"", u""}, PINCase{u"1234", u"1234"}, PINCase{u"12345", u"1234"},
                      PINCase{u"12-34-56", u"1234"}, PINCase{u"a1b2c", u"12"}, PINCase{u" 9 8 ", u"98"},
                      // full-width, superscript, vulgar fraction, Arabic-Indic and Devanagari digits
                      PINCase{u"\uFF11\uFF12\uFF13\uFF14", u""}, PINCase{u"1\u00B22\u00B33", u"123"},
                      PINCase{u"\u00BD7\u2155", u"7"}, PINCase{u"\u0661\u0662\u0663\u0664", u""},
                      PINCase{u"\u0967\u09672", u"2"}, PINCase{u"0000", u"0000"}));

struct PadWindow {
    QWidget window;
    QLineEdit* other = nullptr;
    PINPadField* pad = nullptr;
    QString pin;
    int changes = 0;

    PadWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit;
        pad = new PINPadField;
        layout->addWidget(other);
        layout->addWidget(pad);
        pad->bindPIN(Binding<QString>([this] { return pin; }, [this](const QString& v) {
            pin = v;
            ++changes;
        }));
        window.resize(300, 120);
        window.show();
        QApplication::setActiveWindow(&window);
        other->setFocus();
        test::processEvents();
    }

    QImage grab() const { return pad->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    // The colour on the outline's left edge, halfway down box `index`.
    QColor outlineAt(int index) const
    {
        const QImage image = grab();
        const qreal ratio = pad->devicePixelRatioF();
        const QRectF box = PINPadField::boxRect(index);
        return image.pixelColor(int((box.left() + 0.6) * ratio), int(box.center().y() * ratio));
    }
};

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

}  // namespace

TEST(PINPadField, TypingWritesDigitsAndDropsTheFifth)
{
    PadWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QTest::mouseClick(w.pad->input(), Qt::LeftButton, {}, w.pad->input()->mapFrom(w.pad, PINPadField::boxRect(2).center().toPoint()));
    ASSERT_TRUE(w.pad->input()->hasFocus());
    QTest::keyClicks(w.pad->input(), QStringLiteral("1x2"));
    EXPECT_EQ(w.pin, QStringLiteral("12"));
    EXPECT_EQ(w.pad->input()->text(), QStringLiteral("12"));  // the letter never stays in the input
    QTest::keyClicks(w.pad->input(), QStringLiteral("345"));
    EXPECT_EQ(w.pin, QStringLiteral("1234"));
    QTest::keyClick(w.pad->input(), Qt::Key_Backspace);
    EXPECT_EQ(w.pin, QStringLiteral("123"));
}

// The bound PIN shows in the hidden field without being written back; a tap
// while the field has the keyboard changes nothing; deleting every digit
// writes the empty text, once per keystroke.
TEST(PINPadField, FillingWritesNothingAndDeletingEveryDigitWritesTheEmptyText)
{
    PadWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.pin = QStringLiteral("4321");
    const int before = w.changes;
    w.pad->bindPIN(Binding<QString>([&w] { return w.pin; }, [&w](const QString& v) {
        w.pin = v;
        ++w.changes;
    }));
    EXPECT_EQ(w.pad->input()->text(), QStringLiteral("4321"));
    EXPECT_EQ(w.changes, before);
    const QPoint box = w.pad->input()->mapFrom(w.pad, PINPadField::boxRect(1).center().toPoint());
    QTest::mouseClick(w.pad->input(), Qt::LeftButton, {}, box);
    ASSERT_TRUE(w.pad->input()->hasFocus());
    QTest::mouseClick(w.pad->input(), Qt::LeftButton, {}, box);
    EXPECT_EQ(w.pin, QStringLiteral("4321"));
    EXPECT_EQ(w.changes, before);
    w.pad->input()->end(false);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(w.pad->input(), Qt::Key_Backspace);
    EXPECT_EQ(w.pin, QString());
    EXPECT_EQ(w.changes, before + 4);
}

TEST(PINPadField, PastingACodeWithDashesKeepsItsFirstFourDigits)
{
    PadWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.pad->input()->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("12-34-56"));
    QTest::keyClick(w.pad->input(), Qt::Key_V, Qt::ControlModifier);
    if (QApplication::clipboard()->text() != QStringLiteral("12-34-56"))
        CORVALLET_MISSING() << "no clipboard on this platform";
    EXPECT_EQ(w.pin, QStringLiteral("1234"));
}

TEST(PINPadField, OutlinesFollowFocusAndTheNumberOfDigits)
{
    PadWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    const QColor accent = Palette::accentBlue();
    // No focus: every box has the faint outline, none the strong one.
    EXPECT_EQ(w.pad->activeBox(), -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(distance(w.outlineAt(i), accent), 150) << i;

    w.pad->input()->setFocus();
    test::processEvents();
    EXPECT_EQ(w.pad->activeBox(), 0);
    EXPECT_LT(distance(w.outlineAt(0), accent), 60);
    EXPECT_GT(distance(w.outlineAt(1), accent), 150);

    QTest::keyClicks(w.pad->input(), QStringLiteral("47"));
    EXPECT_EQ(w.pad->activeBox(), 2);
    EXPECT_LT(distance(w.outlineAt(2), accent), 60);  // strong: where the next digit goes
    const QColor filled = w.outlineAt(0);             // light accent over the dark fill
    EXPECT_GT(filled.blue(), filled.red() + 40);
    EXPECT_GT(distance(filled, accent), 20);

    QTest::keyClicks(w.pad->input(), QStringLiteral("90"));
    EXPECT_EQ(w.pad->activeBox(), -1);  // all four typed: no strong outline even with focus
    EXPECT_TRUE(w.pad->input()->hasFocus());
}

TEST(PINPadField, ClearButtonShowsFromTheFirstDigitAndKeepsFocus)
{
    PadWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    EXPECT_FALSE(w.pad->clearButton()->isVisible());
    w.pin = QStringLiteral("5");  // changed from elsewhere: shown at the next refresh
    w.pad->bindPIN(Binding<QString>([&w] { return w.pin; }, [&w](const QString& v) { w.pin = v; }));
    EXPECT_TRUE(w.pad->clearButton()->isVisible());
    EXPECT_EQ(w.pad->clearButton()->toolTip(), QStringLiteral("Clear PIN"));
    // It sits beyond the last box.
    EXPECT_GE(w.pad->clearButton()->geometry().left(), int(PINPadField::boxRect(3).right()));
    QTest::mouseClick(w.pad->clearButton(), Qt::LeftButton);
    EXPECT_EQ(w.pin, QString());
    EXPECT_TRUE(w.pad->input()->hasFocus());
    EXPECT_FALSE(w.pad->clearButton()->isVisible());
}

TEST(PINPadField, ClickingABoxOrTheGapBetweenBoxesFocusesTheField)
{
    for (const QPoint where : {PINPadField::boxRect(0).center().toPoint(), QPoint(47, 22), QPoint(0, 5)}) {
        PadWindow w;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        ASSERT_TRUE(w.other->hasFocus());
        // Delivered where a real click lands: the input, or the field itself where the boxes overhang it.
        QWidget* target = w.pad->childAt(where);
        if (!target)
            target = w.pad;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(w.pad, where));
        EXPECT_TRUE(w.pad->input()->hasFocus()) << where.x();
    }
}

}  // namespace PINPadFieldTest_cpp
