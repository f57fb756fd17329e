/*
 * Lays out the help page of the preferences as one scrolling column of cards: the embedded
 * documentation, three cards of tips and the acknowledgements. Everything is built once in the
 * constructor from fixed texts. The links do not open anything themselves; they pass their address
 * to the callback given to the constructor, while the documentation card loads the same address in
 * its own web view.
 */
#include "ui/help/HelpPreferencesTab.h"

#include "ui/help/DocsWebView.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {



// One bullet with its text beside it. The text takes all the spare width and wraps, and both parts
// are aligned to the top, so the bullet stays level with the first line of a long text. Each text
// gets the same object name, "helpLine", in the tips as well as in the acknowledgements, so a
// search by that name finds many labels and not one.
QWidget* bulletRow(const QString& line, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(PreferenceWidgets::label(QStringLiteral("\u2022"), Typography::systemFont(12), Palette::secondary(), row), 0, Qt::AlignTop);
    QLabel* body = PreferenceWidgets::label(line, Typography::systemFont(12), Palette::secondary(), row);
    body->setObjectName(QStringLiteral("helpLine"));
    body->setWordWrap(true);
    layout->addWidget(body, 1, Qt::AlignTop);
    return row;
}

// A flat button made to look like a link through the accent colour and the hand cursor.
QPushButton* link(const QString& title, const QUrl& url, const HelpPreferencesTab::OpenURL& open, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Typography::font(Typography::TextStyle::Caption, Typography::Weight::Regular));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Palette::accent());
    button->setPalette(palette);
    // The callback and the address are captured by copy because the parameters are references that
    // may be gone by the time of a click. Without a callback the click does nothing.
    QObject::connect(button, &QPushButton::clicked, button, [open, url] {
        if (open)
            open(url);
    });
    return button;
}

}  // namespace

HelpPreferencesTab::HelpPreferencesTab(QUrl docsURL, OpenURL openURL, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HelpPreferencesTab"));
    // The page helper supplies the scroll area, the content widget and its column. The cards below
    // take the content as parent and are added to that column from top to bottom.
    const PreferenceWidgets::Page page = PreferenceWidgets::page(this, QMargins(20, 20, 20, 20), 14, true);
    QWidget* content = page.content;
    QVBoxLayout* column = page.column;

    // The documentation, 480 high whatever the window's height.
    auto* docs = new PreferenceCard(12, 8, content);
    auto* docsHeader = new QWidget(docs);
    auto* docsRow = new QHBoxLayout(docsHeader);
    docsRow->setContentsMargins(0, 0, 0, 0);
    docsRow->addWidget(PreferenceWidgets::title(QStringLiteral("Documentation"), QStringLiteral("book"), Palette::primary(), docsHeader), 1);
    QPushButton* browser = link(QStringLiteral("Open in browser \u2197"), docsURL, openURL, docsHeader);
    browser->setObjectName(QStringLiteral("openDocsInBrowser"));
    docsRow->addWidget(browser);
    docs->column()->addWidget(docsHeader);
    auto* frame = new PreferenceCard(1, 0, docs);
    frame->setOutline(Palette::withOpacity(Palette::white(), 0.08));
    m_docs = new DocsWebView(docsURL, frame);
    m_docs->setFixedHeight(480);
    frame->column()->addWidget(m_docs);
    docs->column()->addWidget(frame);
    column->addWidget(docs);

    // The order of the entries is the order of the cards on the page. Titles and symbol names are
    // plain char strings read as Latin-1 below, so a character outside that set would come out
    // wrong there; the tips are QStrings and have no such limit.
    const struct {
        const char* title;
        const char* symbol;
        QStringList tips;
    } cards[] = {
        {"Cue List", "list.bullet.rectangle",
         {QStringLiteral("Use Page and Cue range filters for long shows."),
          QStringLiteral("Search still works across cue name, page tag, cue number, and LTC."),
          QStringLiteral("Cues with no timecode hide the clock line.")}},
        {"Playback", "play.rectangle",
         {QStringLiteral("Arrow keys jump 5 seconds."), QStringLiteral("< and > move between cues."),
          QStringLiteral(", and . step one frame backward or forward."),
          QStringLiteral("I and O set loop points. X stops looping.")}},
        {"Recording", "record.circle",
         {QStringLiteral("Recording notes are embedded into the finished movie file."),
          QStringLiteral("The recordings browser reads cue and note metadata from the recording itself."),
          QStringLiteral("Diagnostics shows whether the current recording metadata is present and loaded.")}},
    };
    for (const auto& card : cards) {
        auto* tips = new PreferenceCard(12, 10, content);
        tips->setObjectName(QStringLiteral("helpTips"));
        tips->column()->addWidget(PreferenceWidgets::title(QString::fromLatin1(card.title), QString::fromLatin1(card.symbol), Palette::primary(), tips));
        // Made without a parent; it gets its owner when addLayout() puts it into the card's
        // column. The rows are given the card as parent from the start, so they belong to it
        // before that happens.
        auto* lines = new QVBoxLayout;
        lines->setSpacing(6);
        // One row for each tip, so the three cards get 3, 4 and 3 rows; a further string in the
        // table is enough to add one.
        for (const QString& tip : card.tips)
            lines->addWidget(bulletRow(tip, tips));
        tips->column()->addLayout(lines);
        column->addWidget(tips);
    }

    auto* thanks = new PreferenceCard(12, 10, content);
    thanks->setObjectName(QStringLiteral("helpAcknowledgements"));
    thanks->column()->addWidget(PreferenceWidgets::title(QStringLiteral("Acknowledgements"), QStringLiteral("info.circle"), Palette::primary(), thanks));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(8);
    lines->addWidget(bulletRow(
        QStringLiteral("NDI\u00ae is a registered trademark of Vizrt NDI AB. This product uses the NDI\u00ae SDK."), thanks));
    lines->addWidget(bulletRow(QStringLiteral("Qt, FFmpeg, liblo, libltc, RtAudio, RtMidi, Avahi, libqrencode, Boost.Asio "
                                              "and Assimp are used under their respective open-source licences."),
                               thanks));
    lines->addWidget(bulletRow(QStringLiteral("SRT streaming uses libsrt, \u00a9 Haivision Systems Inc., under the Mozilla "
                                              "Public License 2.0. The source is available at the link below."),
                               thanks));
    // The link's text is taken from the address itself, so the host shown and the page opened
    // cannot drift apart. Aligned left, the button keeps its own width instead of stretching
    // across the card.
    lines->addWidget(link(ndiWebsite.host() + QStringLiteral(" \u2197"), ndiWebsite, openURL, thanks), 0, Qt::AlignLeft);
    lines->addWidget(link(QStringLiteral("libsrt source \u2197"), libsrtSource, openURL, thanks), 0, Qt::AlignLeft);
    thanks->column()->addLayout(lines);
    column->addWidget(thanks);
    // Done last, when the column is filled. The scroll area takes ownership of the content here,
    // and with it of all the cards.
    page.scroll->setWidget(content);
}

}  // namespace corvallet
