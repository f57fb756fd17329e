// The new-show wizard's console set-up step: the chosen desk's input and
// output, its cue arriving and the test cue's round trip.
#include "ui/wizard/NewShowPages.h"

#include "appstate/AppState.h"
#include "links/MIDIInputManager.h"
#include "osc/OSCManager.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/Palette.h"
#include "ui/wizard/WizardControls.h"

#include <QHBoxLayout>
#include <QLabel>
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

// Builds one of two pages. The ma2 console gets a MIDI page with a check for incoming cues only
// and returns early; any other console gets the OSC page with host, ports and checks both ways.
// The checks read their results from ctx.state, so they survive a rebuild of the page.
QWidget* newShowConsoleSetupPage(const NewShowPageContext& ctx)
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    // Shown: the chosen inputs go on, so the test works before the show exists.
    if (ctx.services.applyLinkChoices)
        ctx.services.applyLinkChoices(ctx.state);
    // Both pointers may be null. The page is still built in full, with empty fields and without
    // the connections that need them.
    OSCManager* osc = ctx.services.osc;
    AppState* appState = ctx.services.appState;

    if (ctx.state.console == Console::ma2) {
        column->addWidget(sectionLabel(QStringLiteral("MIDI sources"), page));
        // The source list is read once, so an interface plugged in while the page is open is not
        // added to it.
        const QStringList sources = ctx.services.midi ? ctx.services.midi->sources() : QStringList();
        if (sources.isEmpty())
            column->addWidget(pageText(QStringLiteral("No MIDI sources. Connect a MIDI interface between the desk "
                                                      "and this computer."),
                                       12, Palette::secondary(), page));
        for (const QString& source : sources)
            column->addWidget(pageText(source, 13, Palette::primary(), page));
        column->addWidget(pageText(QStringLiteral("Corvallet listens on every MIDI input and accepts any MSC device "
                                                  "ID. On the MA2: Setup \u2192 Console \u2192 MIDI Show Control, "
                                                  "enable Send MIDI Show Control."),
                                   12, Palette::secondary(), page));
        column->addWidget(sectionLabel(QStringLiteral("Test, cue in"), page));
        CheckRow* cueIn = checkRow(ctx.state.cueInSeen, QStringLiteral("Cue received from the desk"),
                                   QStringLiteral("waiting\u2026 press GO on the MA2"), page);
        cueIn->setObjectName(QStringLiteral("cueInCheck"));
        column->addWidget(cueIn);
        // Until a cue has been seen this returns early and leaves the waiting text from checkRow
        // in place.
        auto refresh = [ctx, cueIn] {
            cueIn->setPassed(ctx.state.cueInSeen);
            if (!ctx.state.cueInSeen)
                return;
            const std::optional<LXCue> cue = ctx.services.appState ? ctx.services.appState->lightingCue() : std::nullopt;
            // With no standing lighting cue the detail reads "page 1 cue ?". The %g format drops
            // trailing zeros, so cue 3.0 shows as 3 and cue 12.5 as 12.5.
            cueIn->setDetail(QStringLiteral("Got: page %1 cue %2")
                                 .arg(cue ? cue->page : 1)
                                 .arg(cue ? QString::asprintf("%g", cue->cueNumber) : QStringLiteral("?")));
        };
        refresh();
        // An MSC GO from the desk; the detail names the standing lighting
        // cue it became.
        if (ctx.services.midi)
            QObject::connect(ctx.services.midi, &MIDIInputManager::lastCueTimeChanged, cueIn, [ctx, refresh] {
                // The console choice is read at the time of the signal, so MIDI activity does not
                // pass the check once another desk has been chosen.
                if (ctx.state.console != Console::ma2)
                    return;
                ctx.state.cueInSeen = true;
                refresh();
            });
        // The lighting cue may change after the MIDI signal, so the detail is written again here.
        // A lighting cue alone does not pass the check, because this path never sets cueInSeen.
        if (appState)
            QObject::connect(appState, &AppState::lightingCueChanged, cueIn, refresh);
        return page;
    }

    column->addWidget(sectionLabel(QStringLiteral("Configure"), page));
    auto* hostRow = new QHBoxLayout;
    hostRow->setSpacing(8);
    auto* hostColumn = new QVBoxLayout;
    hostColumn->setSpacing(5);
    hostColumn->addWidget(fieldLabel(QStringLiteral("Console IP"), false, page));
    // Host and ports live in the OSC manager rather than in ctx.state, and edits below take effect
    // there at once.
    auto* host = new QLineEdit(osc ? osc->consoleOutHost() : QString(), page);
    host->setObjectName(QStringLiteral("consoleHostField"));
    host->setPlaceholderText(QStringLiteral("192.168.1.100"));
    hostColumn->addWidget(host);
    hostRow->addLayout(hostColumn);
    auto* useDetected = new QPushButton(page);
    useDetected->setObjectName(QStringLiteral("useDetectedHost"));
    useDetected->setAutoDefault(false);
    hostRow->addWidget(useDetected, 0, Qt::AlignBottom);
    hostRow->addStretch(1);
    column->addLayout(hostRow);
    // Offers the detected host only when it is known, not empty and different from the one in use.
    // Without a manager, detected is empty and the test stops before osc is dereferenced.
    auto refreshDetected = [osc, useDetected] {
        const std::optional<QString> detected = osc ? osc->detectedConsoleHost() : std::nullopt;
        const bool offer = detected && !detected->isEmpty() && *detected != osc->consoleOutHost();
        useDetected->setVisible(offer);
        if (offer)
            useDetected->setText(QStringLiteral("Use ") + *detected);
    };
    refreshDetected();
    if (osc) {
        QObject::connect(host, &QLineEdit::textEdited, osc, [osc, refreshDetected](const QString& text) {
            osc->setConsoleOutHost(text);
            // Typing can make the host equal to the detected one or different from it, so the
            // offer is worked out again after each edit.
            refreshDetected();
        });
        QObject::connect(useDetected, &QPushButton::clicked, osc, [osc, host, refreshDetected] {
            // The detected host is read again on the click, as it may have changed since the
            // button was labelled.
            if (const std::optional<QString> detected = osc->detectedConsoleHost()) {
                osc->setConsoleOutHost(*detected);
                // setText does not emit textEdited, so the manager had to be given the host
                // separately above.
                host->setText(*detected);
            }
            refreshDetected();
        });
        QObject::connect(osc, &OSCManager::detectedConsoleHostChanged, useDetected, refreshDetected);
    }

    auto* ports = new QHBoxLayout;
    ports->setSpacing(14);
    // Pass 0 builds the send port and pass 1 the cue input port. The handler captures which by
    // value, so each field keeps its own meaning after the loop ends.
    for (int which = 0; which < 2; ++which) {
        auto* portColumn = new QVBoxLayout;
        portColumn->setSpacing(5);
        portColumn->addWidget(fieldLabel(which == 0 ? QStringLiteral("Send port") : QStringLiteral("Cue input port"),
                                         false, page));
        // Without a manager the field starts at port 0.
        PortField* field = portField(osc ? (which == 0 ? osc->consoleOutPort() : osc->cueInputPort()) : 0, page);
        field->setObjectName(which == 0 ? QStringLiteral("consoleSendPort") : QStringLiteral("cueInputPort"));
        if (osc)
            QObject::connect(field, &PortField::portChanged, osc, [osc, which](quint16 port) {
                if (which == 0)
                    osc->setConsoleOutPort(port);
                else
                    osc->setCueInputPort(port);
            });
        portColumn->addWidget(field);
        ports->addLayout(portColumn);
    }
    ports->addStretch(1);
    column->addLayout(ports);

    column->addWidget(sectionLabel(QStringLiteral("Test, both directions"), page));
    // Both check rows start blank, because the refresh below fills them before the page is
    // returned.
    CheckRow* cueIn = checkRow(false, QStringLiteral("Cue received from the desk"), QString(), page);
    cueIn->setObjectName(QStringLiteral("cueInCheck"));
    column->addWidget(cueIn);
    // Where test cues go, once the desk has said which list or sequence.
    auto* target = pageText(QString(), 11.5, Palette::accentBlue(), page);
    target->setObjectName(QStringLiteral("consoleOutTarget"));
    target->setWordWrap(false);
    target->setContentsMargins(8, 8, 8, 8);
    target->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 13); border-radius: 7px; color: %1;")
                              .arg(Palette::accentBlue().name()));
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(target);
    targetRow->addStretch(1);
    column->addLayout(targetRow);
    CheckRow* cueOut = checkRow(false, QStringLiteral("Fired that cue back"), QString(), page);
    cueOut->setObjectName(QStringLiteral("cueOutCheck"));
    column->addWidget(cueOut);

    auto* testRow = new QHBoxLayout;
    testRow->setContentsMargins(26, 0, 0, 0);
    testRow->setSpacing(10);
    testRow->addWidget(pageText(QStringLiteral("Cue"), 13, Palette::primary(), page));
    auto* testCue = new QLineEdit(ctx.state.testCue, page);
    testCue->setObjectName(QStringLiteral("testCueField"));
    testCue->setPlaceholderText(QStringLiteral("1"));
    testCue->setFixedWidth(54);
    QObject::connect(testCue, &QLineEdit::textEdited, &ctx.wizard, [ctx](const QString& text) { ctx.state.testCue = text; });
    testRow->addWidget(testCue);
    auto* send = new QPushButton(QStringLiteral("Send GO"), page);
    send->setObjectName(QStringLiteral("sendTestGo"));
    send->setAutoDefault(false);
    QObject::connect(send, &QPushButton::clicked, &ctx.wizard, &NewShowView::sendTestGo);
    testRow->addWidget(send);
    auto* confirm = new QPushButton(QStringLiteral("Confirm"), page);
    confirm->setObjectName(QStringLiteral("confirmTestGo"));
    confirm->setAutoDefault(false);
    // Lets the user vouch for the cue sent back. The signal then runs the refresh, which passes
    // the row and hides this button.
    QObject::connect(confirm, &QPushButton::clicked, &ctx.wizard, [ctx] {
        ctx.state.outConfirmed = true;
        emit ctx.wizard.consoleChecksChanged();
    });
    testRow->addWidget(confirm);
    testRow->addStretch(1);
    column->addLayout(testRow);

    // Redraws both checks and the target line from current state. Code that changes cueInSeen,
    // testGoSent or outConfirmed has to emit consoleChecksChanged, or the rows keep their old
    // text.
    auto refresh = [ctx, osc, cueIn, cueOut, confirm, target] {
        const std::optional<QString> description = osc ? osc->detectedListText() : std::nullopt;
        target->setVisible(description.has_value());
        target->setText(description ? QStringLiteral("Sends cues back to ") + *description : QString());
        cueIn->setPassed(ctx.state.cueInSeen);
        cueIn->setDetail(ctx.state.cueInSeen ? QStringLiteral("Got: ") + (osc ? osc->lastCueMessage() : QString())
                                           : QStringLiteral("waiting\u2026"));
        cueOut->setPassed(ctx.state.outConfirmed);
        // Confirmed is tested first, so it wins even while testGoSent is still set. A GO that was
        // sent but not confirmed shows as waiting.
        cueOut->setDetail(ctx.state.outConfirmed   ? QStringLiteral("Confirmed")
                          : ctx.state.testGoSent ? QStringLiteral("waiting for the desk\u2026")
                                               : QStringLiteral("not confirmed"));
        confirm->setVisible(!ctx.state.outConfirmed);
    };
    refresh();
    // The page is the connection's context, so the refresh stops with it and never reaches deleted
    // rows.
    QObject::connect(&ctx.wizard, &NewShowView::consoleChecksChanged, page, refresh);
    if (osc) {
        // Any new cue-input activity (a message, a lighting cue, an Eos cue)
        // proves the way in.
        struct Seen {
            std::optional<QDateTime> message, lx, eos;
        };
        // The starting times are noted as the page is built, so traffic from before does not count
        // as new. The lambda is copied into two connections, and the shared pointer lets both
        // compare with the same times.
        auto seen = std::make_shared<Seen>(Seen{osc->lastCueMessageTime(), osc->lastLXCueTime(), osc->lastEosCueTime()});
        auto activity = [ctx, osc, seen] {
            const Seen now{osc->lastCueMessageTime(), osc->lastLXCueTime(), osc->lastEosCueTime()};
            // One changed time is enough: if only the Eos time moves, the cue still counts as
            // seen. The new times are then stored, so the same activity is not counted twice.
            if (now.message != seen->message || now.lx != seen->lx || now.eos != seen->eos) {
                *seen = now;
                ctx.state.cueInSeen = true;
            }
            // Emitted even when no time has changed, since the detected list or the last message
            // shown in the rows may be different.
            emit ctx.wizard.consoleChecksChanged();
        };
        QObject::connect(osc, &OSCManager::lastMessagesChanged, page, activity);
        QObject::connect(osc, &OSCManager::detectedConsoleChanged, page, activity);
    }
    // A new lighting cue may be the desk answering the test GO, so the wizard is asked to compare
    // them. This page leaves that decision to checkTestCueEcho.
    if (appState)
        QObject::connect(appState, &AppState::lightingCueChanged, page, [ctx] { ctx.wizard.checkTestCueEcho(); });
    return page;
}

}  // namespace corvallet
