#include "Theme.h"

#include "Palette.h"
#include "Typography.h"

#include <QApplication>
#include <QStyleFactory>
#include <QToolTip>

namespace corvallet {

QPalette Theme::darkPalette()
{
    QPalette p;
    const QColor window = Palette::windowBackground();
    const QColor base(24, 24, 24);
    const QColor text(255, 255, 255, 217);  // primary label
    // What is unavailable and a field's placeholder read dimmer than a
    // label yet stand out from the window, a field and a button by 4.5 : 1
    // at least (half white): a quarter read 2.3 : 1, lost at a display's
    // scale where the rest reads well.
    const QColor dimText(255, 255, 255, 128);
    const QColor button(58, 58, 60);

    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(38, 38, 40));
    p.setColor(QPalette::ToolTipBase, QColor(44, 44, 46));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dimText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Palette::red());
    p.setColor(QPalette::Light, QColor(80, 80, 82));
    p.setColor(QPalette::Midlight, QColor(66, 66, 68));
    p.setColor(QPalette::Mid, QColor(44, 44, 46));
    p.setColor(QPalette::Dark, QColor(20, 20, 20));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, Palette::accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, Palette::blue());
    p.setColor(QPalette::LinkVisited, Palette::purple());

    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dimText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 72));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(46, 46, 48));
    return p;
}

void Theme::apply(QApplication& app)
{
    Typography::registerFonts();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    const QPalette palette = darkPalette();
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
    QFont font = Typography::systemFont(bodyPixelSize);
    QApplication::setFont(font);
    app.setProperty("corvallet.theme", QStringLiteral("dark"));
}

}  // namespace corvallet
