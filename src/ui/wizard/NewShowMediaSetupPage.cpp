// The new-show wizard's media server set-up step: the chosen server's
// address, its connection and the test cue fired at it.
#include "ui/wizard/NewShowPages.h"

#include "foundation/NumberText.h"
#include "links/DisguiseManager.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "osc/OSCMessageBuilders.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/RevealableSecureField.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/wizard/WizardControls.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace corvallet {

namespace {
using Console = NewShowState::Console;
using MediaServer = NewShowState::MediaServer;
using TC = NewShowState::TC;
}  // namespace

namespace {

// Just the branch for the chosen server runs, so a page holds one of these fields and a single
// object name serves all three servers.
QLineEdit* hostField(const QString& host, const QString& placeholder, QWidget* page)
{
    auto* field = new QLineEdit(host, page);
    field->setObjectName(QStringLiteral("mediaHostField"));
    field->setPlaceholderText(placeholder);
    return field;
}

// The connect row's state: connected (with what it is connected to), or the
// link's own status text.
std::pair<bool, QString> linkConnection(bool connected, const QString& detail, const QString& status)
{
    // The detail is dropped for a link that is down, so a stale workspace or timeline name can't
    // appear beside the status text.
    if (!connected)
        return {false, status};
    // A detail of "Main" gives "Connected · Main"; an empty one gives plain "Connected", with no
    // separator left hanging.
    return {true, QStringLiteral("Connected") + (detail.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + detail)};
}

// A link's address field over its port fields, each written to the link as
// it is typed (the link stores it).
struct LinkPort {
    QString label;
    // Read once, when addLinkAddress builds the field; a port changed elsewhere while the page is
    // up is not copied back into it.
    quint16 value = 0;
    // Copied into the field's connection, so the list of ports can be a temporary in the caller's
    // argument list.
    std::function<void(quint16)> write;
};

// The link passed in is used purely as the context of the connections: Qt drops them when the
// manager is destroyed, so the write functions can't run on a dead pointer they captured.
void addLinkAddress(QVBoxLayout* column, QWidget* page, QObject* link, const QString& label, const QString& placeholder,
                    const QString& host, std::function<void(const QString&)> writeHost, const QList<LinkPort>& ports)
{
    QLineEdit* field = hostField(host, placeholder, page);
    // textEdited reports typing and not setText, so a host filled in by code is not written back
    // to the link.
    QObject::connect(field, &QLineEdit::textEdited, link, std::move(writeHost));
    column->addLayout(labelledField(label, field, page));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    for (const LinkPort& port : ports) {
        PortField* entry = portField(port.value, page);
        QObject::connect(entry, &PortField::portChanged, link, port.write);
        row->addLayout(labelledField(port.label, entry, page));
    }
    row->addStretch(1);
    column->addLayout(row);
}

QPushButton* setupButton(const QString& text, const QString& name, QWidget* page)
{
    auto* button = new QPushButton(text, page);
    button->setObjectName(name);
    // In a dialog an auto-default button can be clicked by Return, so Return in the address or cue
    // field would otherwise risk connecting or firing a cue.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Builds the page for the server chosen at the moment of the call; another choice needs a new
// page. The widget comes back without a parent, so the caller takes it over. The lambdas copy ctx
// and reach the state and the wizard through its references, so both must outlive the page.
QWidget* newShowMediaSetupPage(const NewShowPageContext& ctx)
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    // Shown: the chosen link goes on (and stays on).
    if (ctx.services.applyLinkChoices) {
        // A fresh state carrying the media server alone, so the console and timecode choices made
        // so far are not handed over from this page.
        NewShowState mediaOnly;
        mediaOnly.mediaServer = ctx.state.mediaServer;
        ctx.services.applyLinkChoices(mediaOnly);
    }
    // A manager may be null. The branches below test for that, and a chosen server whose manager
    // is missing ends in the early return.
    QLabManager* qlab = ctx.services.qlab;
    PixeraManager* pixera = ctx.services.pixera;
    DisguiseManager* disguise = ctx.services.disguise;
    const MediaServer server = ctx.state.mediaServer;

    column->addWidget(sectionLabel(QStringLiteral("Configure"), page));
    // The connect row: Connect, a dot, the link's status.
    auto* connect = setupButton(QStringLiteral("Connect"), QStringLiteral("mediaConnect"), page);
    connect->setIcon(SymbolIcon::icon(QStringLiteral("bolt.horizontal"), Qt::white));
    auto* dot = new PlainLabel(page);
    dot->setObjectName(QStringLiteral("mediaConnectedDot"));
    auto* status = pageText(QString(), 12, Palette::secondary(), page);
    status->setObjectName(QStringLiteral("mediaStatus"));
    auto* connectRow = new QHBoxLayout;
    connectRow->setContentsMargins(0, 4, 0, 0);
    connectRow->setSpacing(10);
    connectRow->addWidget(connect);
    connectRow->addWidget(dot);
    connectRow->addWidget(status, 1);

    auto* testCue = new QLineEdit(ctx.state.testCue, page);
    testCue->setObjectName(QStringLiteral("mediaTestCueField"));
    testCue->setPlaceholderText(QStringLiteral("1"));
    testCue->setFixedWidth(54);
    QObject::connect(testCue, &QLineEdit::textEdited, &ctx.wizard, [ctx](const QString& text) { ctx.state.testCue = text; });
    auto* fireRow = new QHBoxLayout;
    fireRow->setContentsMargins(26, 0, 0, 0);
    fireRow->setSpacing(10);
    // A branch creates the buttons its server needs and leaves the others null, so the code after
    // the branches has to test before using them.
    QPushButton* fire = nullptr;
    QPushButton* stop = nullptr;
    QPushButton* again = nullptr;
    auto* refusal = pageText(QString(), 11.5, Palette::yellow(), page);
    refusal->setObjectName(QStringLiteral("mediaCueRefusal"));
    refusal->setVisible(false);
    // Set by each branch that goes on to the checklist. refresh calls it untested, and calling an
    // empty std::function throws.
    std::function<std::pair<bool, QString>()> connectionState;
    QStringList checkTitles;
    // Texts for steps not passed yet, in the same order as checkTitles and the three flags read in
    // refresh.
    QStringList beforeDetails{QStringLiteral("waiting\u2026"), QStringLiteral("waiting\u2026"),
                              QStringLiteral("waiting\u2026")};
    // Pixera and disguise: the connect row, then the follow-back checklist.
    auto useFollowTest = [&] {
        // Called while this function is still running, so capturing its locals by reference holds;
        // the lambda must not be stored or connected to a signal.
        column->addLayout(connectRow);
        column->addWidget(sectionLabel(QStringLiteral("Test, follow round-trip"), page));
        // Exactly three titles are needed, since the loop that builds the rows asks for positions
        // 0 to 2.
        checkTitles = {QStringLiteral("Fired (running)"), QStringLiteral("Stopped (cleared)"),
                       QStringLiteral("Fired again")};
        beforeDetails[1] = QStringLiteral("stopped");
    };

    if (server == MediaServer::qlab && qlab) {
        addLinkAddress(column, page, qlab, QStringLiteral("QLab computer IP"), QStringLiteral("192.168.1.50"),
                       qlab->host(), [qlab](const QString& text) { qlab->setHost(text); },
                       {{QStringLiteral("Send port"), qlab->qlabPort(), [qlab](quint16 port) { qlab->setQLabPort(port); }},
                        {QStringLiteral("Reply port"), qlab->replyPort(),
                         [qlab](quint16 port) { qlab->setReplyPort(port); }}});
        auto* passcode = new RevealableSecureField(page);
        passcode->setObjectName(QStringLiteral("qlabPasscode"));
        passcode->setText(qlab->passcode());
        QObject::connect(passcode, &RevealableSecureField::textEdited, qlab,
                         [qlab](const QString& text) { qlab->setPasscode(text); });
        column->addLayout(labelledField(QStringLiteral("Passcode (if set)"), passcode, page));
        // Disconnecting first makes the button restart a link that is already up, for instance
        // after its address or a port was changed.
        QObject::connect(connect, &QPushButton::clicked, qlab, [qlab] {
            qlab->disconnectLink();
            qlab->connectLink();
        });
        // Evaluated at every refresh, so the row follows the live link and not its condition when
        // the page was built.
        connectionState = [qlab] {
            return linkConnection(qlab->isConnected(), qlab->workspaceName(), qlab->statusMessage());
        };
        column->addLayout(connectRow);
        column->addWidget(sectionLabel(QStringLiteral("Test, play a cue in QLab"), page));
        column->addWidget(pageText(QStringLiteral("Play any cue in QLab, stop it, then play it again. Corvallet ticks "
                                                  "each one as QLab runs it."),
                                   12, Palette::secondary(), page));
        checkTitles = {QStringLiteral("Played in QLab"), QStringLiteral("Stopped"), QStringLiteral("Played again")};
        fire = setupButton(QStringLiteral("Fire"), QStringLiteral("mediaFire"), page);
        stop = setupButton(QStringLiteral("Stop"), QStringLiteral("mediaStop"), page);
        again = setupButton(QStringLiteral("Fire again"), QStringLiteral("mediaFireAgain"), page);
        // The cue text goes into the OSC address: a character OSC keeps out
        // of addresses (one "*" would start every cue) is refused here.
        auto qlabCommand = [ctx, qlab, refusal](bool start) {
            // Read at the press, so the last text typed counts. It is used as typed, without
            // trimming: "1 " is refused for its space.
            const QString cue = ctx.state.testCue;
            if (!isSafeOSCAddressPart(cue)) {
                refusal->setText(cue.isEmpty() ? QStringLiteral("Type a cue number first.")
                                               : QStringLiteral("A cue number can't hold spaces or # * , / ? [ ] { }."));
                refusal->setVisible(true);
                return;
            }
            // A good cue takes down the message left by an earlier refused one.
            refusal->setVisible(false);
            if (start)
                qlab->testStartCue(cue);
            else
                qlab->stopCueByNumber(cue);
        };
        // Fire and Fire again send the same command; they differ in when refresh enables them. The
        // wizard is the context here because the lambda reads its state.
        QObject::connect(fire, &QPushButton::clicked, &ctx.wizard, [qlabCommand] { qlabCommand(true); });
        QObject::connect(again, &QPushButton::clicked, &ctx.wizard, [qlabCommand] { qlabCommand(true); });
        QObject::connect(stop, &QPushButton::clicked, &ctx.wizard, [qlabCommand] { qlabCommand(false); });
        // Passed on through the wizard's own signal, which refresh listens to. With the page as
        // context the connection ends when the page does.
        QObject::connect(qlab, &QLabManager::changed, page, [ctx] { emit ctx.wizard.mediaChecksChanged(); });
    } else if (server == MediaServer::pixera && pixera) {
        addLinkAddress(
            column, page, pixera, QStringLiteral("Pixera computer IP"), QStringLiteral("192.168.1.60"), pixera->host(),
            [pixera](const QString& text) { pixera->setHost(text); },
            {{QStringLiteral("Send port"), pixera->sendPort(), [pixera](quint16 port) { pixera->setSendPort(port); }},
             {QStringLiteral("API port"), pixera->apiPort(), [pixera](quint16 port) { pixera->setApiPort(port); }}});
        QObject::connect(connect, &QPushButton::clicked, pixera, [pixera] {
            pixera->stop();
            pixera->restart();
        });
        // The dot reports the API connection; the send port has no part in it.
        connectionState = [pixera] {
            return linkConnection(pixera->isApiConnected(), pixera->timelineName(), pixera->statusMessage());
        };
        useFollowTest();
        // No separate button for the third step: refresh doesn't disable Pixera's Fire, so a
        // second press of it fires again.
        fire = setupButton(QStringLiteral("Fire"), QStringLiteral("mediaFire"), page);
        stop = setupButton(QStringLiteral("Stop"), QStringLiteral("mediaStop"), page);
        QObject::connect(fire, &QPushButton::clicked, &ctx.wizard, [ctx, pixera] {
            // Not a finite number (or 0): the label goes instead.
            pixera->fireCue(parseFiniteDouble(ctx.state.testCue), QStringLiteral("wizard test"), true);
        });
        // Stop is sent as a fireCue with no number and the label "stop", not as a command of its
        // own.
        QObject::connect(stop, &QPushButton::clicked, pixera,
                         [pixera] { pixera->fireCue(std::nullopt, QStringLiteral("stop"), true); });
        QObject::connect(pixera, &PixeraManager::statusChanged, page, [ctx] { emit ctx.wizard.mediaChecksChanged(); });
        QObject::connect(pixera, &PixeraManager::apiChanged, page, [ctx] { emit ctx.wizard.mediaChecksChanged(); });
    } else if (server == MediaServer::disguise && disguise) {
        addLinkAddress(column, page, disguise, QStringLiteral("disguise director IP"), QStringLiteral("192.168.1.70"),
                       disguise->host(), [disguise](const QString& text) { disguise->setHost(text); },
                       {{QStringLiteral("Send port"), disguise->sendPort(),
                         [disguise](quint16 port) { disguise->setSendPort(port); }}});
        // Restarted only while the link is enabled; on a disabled one this button leaves it
        // stopped.
        QObject::connect(connect, &QPushButton::clicked, disguise, [disguise] {
            disguise->stop();
            if (disguise->enabled())
                disguise->restart();
        });
        connectionState = [disguise] {
            return linkConnection(disguise->isConnected(), disguise->currentSection(), disguise->statusMessage());
        };
        useFollowTest();
        fire = setupButton(QStringLiteral("Play"), QStringLiteral("mediaFire"), page);
        stop = setupButton(QStringLiteral("Stop"), QStringLiteral("mediaStop"), page);
        again = setupButton(QStringLiteral("Play again"), QStringLiteral("mediaFireAgain"), page);
        // Through the output gate, as every disguise command.
        QObject::connect(fire, &QPushButton::clicked, disguise,
                         [disguise] { disguise->sendCommand(QStringLiteral("play"), QStringLiteral("Play")); });
        QObject::connect(again, &QPushButton::clicked, disguise,
                         [disguise] { disguise->sendCommand(QStringLiteral("play"), QStringLiteral("Play")); });
        QObject::connect(stop, &QPushButton::clicked, disguise,
                         [disguise] { disguise->sendCommand(QStringLiteral("stop"), QStringLiteral("Stop")); });
        QObject::connect(disguise, &DisguiseManager::statusChanged, page, [ctx] { emit ctx.wizard.mediaChecksChanged(); });
        QObject::connect(disguise, &DisguiseManager::sectionChanged, page, [ctx] { emit ctx.wizard.mediaChecksChanged(); });
    } else {
        // No server chosen, or its manager missing. The titles and connectionState are still empty
        // here, so the code below must not be reached.
        return page;
    }

    // Static, so refresh can use it without capturing it and long after this function has
    // returned.
    static const QStringList passedDetails{QStringLiteral("Playing"), QStringLiteral("Cleared"),
                                           QStringLiteral("Running again")};
    QList<CheckRow*> checks;
    for (int i = 0; i < 3; ++i) {
        CheckRow* row = checkRow(false, checkTitles.at(i), beforeDetails.at(i), page);
        row->setObjectName(QStringLiteral("mediaCheck.%1").arg(i));
        checks.append(row);
        column->addWidget(row);
    }
    if (server == MediaServer::qlab)
        column->addWidget(pageText(QStringLiteral("Nobody at the QLab computer? Fire a cue from here instead."), 11.5,
                                   Palette::tertiary(), page));
    // disguise is sent plain play and stop commands with no cue number, so the field is hidden and
    // stays out of the row.
    if (server != MediaServer::disguise) {
        fireRow->addWidget(pageText(QStringLiteral("Cue"), 13, Palette::primary(), page));
        fireRow->addWidget(testCue);
    } else {
        testCue->hide();
    }
    for (QPushButton* button : {fire, stop, again})
        if (button)
            fireRow->addWidget(button);
    fireRow->addStretch(1);
    column->addLayout(fireRow);
    column->addWidget(refusal);

    // Captured by value because it runs from signals after this function has returned. The row and
    // label pointers stay good as long as the page does, and the page is the connection's context.
    auto refresh = [ctx, checks, beforeDetails, connectionState, dot, status, fire, stop, again, server, qlab] {
        // Despite their names these three flags serve Pixera and disguise too.
        const bool passed[3] = {ctx.state.qlabRan, ctx.state.qlabStopped, ctx.state.qlabRanAgain};
        for (int i = 0; i < 3; ++i) {
            checks.at(i)->setPassed(passed[i]);
            checks.at(i)->setDetail(passed[i] ? passedDetails.at(i) : beforeDetails.at(i));
        }
        const auto [connected, text] = connectionState();
        status->setText(text);
        dot->setPixmap(SymbolIcon::pixmap(QStringLiteral("circle.fill"), 8,
                                          connected ? Palette::green() : Palette::orange(), dot->devicePixelRatioF()));
        // QLab's Fire waits for a connection. The other two servers' buttons keep their enabled
        // state, whatever the link says.
        if (fire && server == MediaServer::qlab && qlab)
            fire->setEnabled(qlab->isConnected());
        // Stop opens once a cue has run and the third button once one has stopped, which leads the
        // user through the steps in order.
        if (stop)
            stop->setEnabled(ctx.state.qlabRan);
        if (again)
            again->setEnabled(ctx.state.qlabStopped);
    };
    refresh();
    QObject::connect(&ctx.wizard, &NewShowView::mediaChecksChanged, page, refresh);

    // Every change of the chosen link's running-cue count (not the count it
    // had when the page came) moves the test on.
    auto counted = std::make_shared<int>(0);
    auto runningCount = [qlab, pixera, disguise, server]() -> int {
        switch (server) {
        case MediaServer::qlab:
            return qlab ? int(qlab->runningCues().size()) : 0;
        case MediaServer::pixera:
            return pixera ? int(pixera->runningCues().size()) : 0;
        case MediaServer::disguise:
            return disguise ? int(disguise->runningCues().size()) : 0;
        case MediaServer::none:
            break;
        }
        return 0;
    };
    *counted = runningCount();
    // The count on arrival is the baseline. With 2 cues already running nothing is recorded; when
    // a third starts, 3 differs from 2 and goes to the state.
    auto track = [ctx, counted, runningCount] {
        const int now = runningCount();
        if (now == *counted)
            return;
        *counted = now;
        // The state is updated before the signal, because refresh runs on that signal and reads
        // the flags.
        ctx.state.trackMediaRunState(now);
        emit ctx.wizard.mediaChecksChanged();
    };
    // The early return has ruled out a null manager for the chosen server. QLab's signal also
    // reports other changes; track drops those that leave the count alone.
    if (server == MediaServer::qlab)
        QObject::connect(qlab, &QLabManager::changed, page, track);
    else if (server == MediaServer::pixera)
        QObject::connect(pixera, &PixeraManager::runningCuesChanged, page, track);
    else if (server == MediaServer::disguise)
        QObject::connect(disguise, &DisguiseManager::runningCuesChanged, page, track);
    return page;
}

}  // namespace corvallet
