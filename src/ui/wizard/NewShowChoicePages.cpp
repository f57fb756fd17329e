// The choice steps of the new-show wizard: the lighting console, the media
// server and the timecode source, one card each.
#include "ui/wizard/NewShowPages.h"

#include "ui/kit/AnimatedVisibility.h"
#include "ui/wizard/WizardControls.h"

#include <QVBoxLayout>

namespace corvallet {

namespace {
using Console = NewShowState::Console;
using MediaServer = NewShowState::MediaServer;
using TC = NewShowState::TC;
}  // namespace

namespace {

// A selection page: one card per choice, the chosen one selected; a card
// chosen selects itself alone and tells `choose` its position.
QWidget* choicePage(const QStringList& titles, const QStringList& subtitles, int selected,
                    std::function<void(int)> choose)
{
    // The page is created without a parent, so whoever receives it must place or own it. The cards
    // are children of the page and go with it.
    auto* page = new QWidget;
    auto* column = pageColumn(page, 10);
    QList<OptionCard*> cards;
    for (int i = 0; i < titles.size(); ++i) {
        // QList::value returns an empty string past the end, so a title without a subtitle still
        // gets its card.
        cards.append(optionCard(titles.at(i), subtitles.value(i), i == selected, page));
        column->addWidget(cards.last());
    }
    // Connecting waits for a second loop because each handler copies the card list. Connected
    // during the first loop, card 0 would know only itself and could not deselect the others.
    for (int i = 0; i < cards.size(); ++i)
        QObject::connect(cards.at(i), &OptionCard::chosen, page, [cards, choose, i] {
            choose(i);
            for (int j = 0; j < cards.size(); ++j)
                cards.at(j)->setSelected(i == j);
        });
    return page;
}

// Titles keep the order of the cases, so a card's position is also its index in the list it came
// from.
template <typename E>
QStringList choiceTitles(const QList<E>& cases)
{
    QStringList titles;
    for (E value : cases)
        titles.append(NewShowState::rawValue(value));
    return titles;
}

}  // namespace

QWidget* newShowConsoleChoices(const NewShowPageContext& ctx)
{
    const QList<Console> consoles = NewShowState::allConsoles();
    // Subtitles pair with consoles purely by position, so a change in the order of allConsoles()
    // needs the same change here. The handler keeps its own copy of the list to turn the position
    // back into a value. A console missing from the list gives -1, and no card starts selected.
    return choicePage(choiceTitles(consoles),
                      {QStringLiteral("Set up later."), QStringLiteral("Receives cues over OSC and sends cues back."),
                       QStringLiteral("Receives cues over OSC and sends cues back."),
                       QStringLiteral("MIDI Show Control cue input.")},
                      int(consoles.indexOf(ctx.state.console)), [ctx, consoles](int i) { ctx.wizard.chooseConsole(consoles.at(i)); });
}

QWidget* newShowMediaServerChoices(const NewShowPageContext& ctx)
{
    const QList<MediaServer> servers = NewShowState::allMediaServers();
    // These four subtitles also follow the order of allMediaServers().
    return choicePage(choiceTitles(servers),
                      {QStringLiteral("Set up later."), QStringLiteral("Cue start/stop + running-cue progress."),
                       QStringLiteral("Timeline transport + running-cue feedback."),
                       QStringLiteral("Transport (play/stop) + section following.")},
                      int(servers.indexOf(ctx.state.mediaServer)),
                      [ctx, servers](int i) { ctx.wizard.chooseMediaServer(servers.at(i)); });
}

QWidget* newShowTimecodeChoices(const NewShowPageContext& ctx)
{
    const QList<TC> sources = NewShowState::allTimecodes();
    // The six subtitles follow the order of allTimecodes().
    return choicePage(choiceTitles(sources),
                      {QStringLiteral("Add later."), QStringLiteral("From an audio input."),
                       QStringLiteral("MIDI timecode."), QStringLiteral("E1.31 over the network."),
                       QStringLiteral("Art-Net over the network."), QStringLiteral("d3 /showcontrol timecode feedback.")},
                      int(sources.indexOf(ctx.state.tc)), [ctx, sources](int i) { ctx.wizard.chooseTimecode(sources.at(i)); });
}

}  // namespace corvallet
