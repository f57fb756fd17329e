// The kit gallery: every component of src/ui/kit in its states.
//   kit_gallery --gallery [--symbols FILE]     opens the window
//   kit_gallery --grab OUT.png [--symbols FILE] renders it to a picture and exits
//   kit_gallery --symbol-sheet OUT.png [--symbols FILE] [--symbol-size N] draws every symbol with its name
#include "KitGallery.h"

#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

// Picks one of three paths from the parsed options: a symbol sheet written to a picture, the whole
// gallery written to a picture, or a window that stays open. The first two end without entering
// the event loop and return 0 once the picture is saved, 1 if saving fails. With none of the three
// options the result is 2 and a line on stderr.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kit_gallery"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows every kit component in its states."));
    parser.addHelpOption();
    const QCommandLineOption gallery(QStringLiteral("gallery"), QStringLiteral("Open the gallery window."));
    const QCommandLineOption grab(QStringLiteral("grab"), QStringLiteral("Render the gallery to <png> and exit."), QStringLiteral("png"));
    const QCommandLineOption sheet(QStringLiteral("symbol-sheet"), QStringLiteral("Render a labelled symbol sheet to <png> and exit."),
                                   QStringLiteral("png"));
    const QCommandLineOption symbols(QStringLiteral("symbols"), QStringLiteral("Symbol name list to show."), QStringLiteral("file"));
    const QCommandLineOption symbolSize(QStringLiteral("symbol-size"), QStringLiteral("Pixel size of the symbol sheet."),
                                        QStringLiteral("pixels"), QStringLiteral("32"));
    parser.addOptions({gallery, grab, sheet, symbols, symbolSize});
    // Prints the help or an error and ends the process itself on --help or an unknown option, so
    // the code below sees valid options only.
    parser.process(app);

    // Tested first, so --symbol-sheet wins when --grab or --gallery is given too.
    if (parser.isSet(sheet)) {
        corvallet::Theme::apply(app);
        const QString list = parser.value(symbols);
        const QStringList names = list.isEmpty() ? corvallet::SymbolIcon::mappedBaseNames() : corvallet::gallery::readSymbolNames(list);
        // toInt() gives 0 for text that is no number, so "abc", "0" and "-5" all end up as 32 on
        // the next line.
        const int size = parser.value(symbolSize).toInt();
        return corvallet::gallery::renderSymbolSheet(names, size > 0 ? size : 32).save(parser.value(sheet)) ? 0 : 1;
    }
    if (!parser.isSet(gallery) && !parser.isSet(grab)) {
        std::fputs("kit_gallery: pass --gallery to open the window or --grab <png> to render it\n", stderr);
        return 2;
    }
    corvallet::Theme::apply(app);
    corvallet::gallery::KitGallery window(parser.value(symbols));
    // --grab wins over --gallery when both are given.
    if (parser.isSet(grab)) {
        // The attribute lets show() run the usual show and layout steps without putting a window
        // on the screen. It has to be set before show(), and processEvents() then delivers the
        // posted events before the page is rendered.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        QApplication::processEvents();
        const QImage picture = window.renderPage();
        if (!picture.save(parser.value(grab))) {
            std::fprintf(stderr, "kit_gallery: cannot write %s\n", qPrintable(parser.value(grab)));
            return 1;
        }
        return 0;
    }
    window.show();
    return app.exec();
}
