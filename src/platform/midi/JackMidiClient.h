#pragma once

// Internal to the MIDI layer: what the JACK MIDI input and output share.

#include "platform/media/JackProbeClient.h"
#include "platform/midi/MidiBackend.h"

#include <QString>

#include <jack/jack.h>

namespace corvallet::midi_detail {

// What a JACK MIDI problem's text starts with.
inline QString jackProblemPrefix()
{
    return MidiSystem::backendName(MidiBackend::jack) + QStringLiteral(": ");
}

// A client named `clientName` (JACK adds a number when the name is taken); no
// server is started. Null, with `problem` set, when no server answers.
// `sweepsAtOpen` is libjack's sweep count right after the open (see
// JackProbeClient::libjackSweeps).
inline jack_client_t* openJackMidiClient(const QString& clientName, unsigned& sweepsAtOpen, QString& problem)
{
    jack_status_t status{};
    JackProbeClient::watchLibjackSweeps();
    jack_client_t* client = JackProbeClient::openClient(clientName.toUtf8().constData(), JackNoStartServer, &status);
    sweepsAtOpen = JackProbeClient::libjackSweeps();
    if (!client)
        problem = jackProblemPrefix() + QStringLiteral("JACK server not running");
    return client;
}

// Closes `client` unless libjack swept it away since it opened (it is freed
// already, and its threads ended with it). False when the close was not made
// as the process is ending: the client's threads still run, so what they
// read must stay.
inline bool closeJackMidiClient(jack_client_t* client, unsigned sweepsAtOpen)
{
    if (client && JackProbeClient::libjackSweeps() == sweepsAtOpen)
        return JackProbeClient::closeClient(client);
    return true;
}

// Sets the process callback and activates the client. False, with `problem`
// naming `what` ("MIDI input"), when the server refuses.
inline bool startJackMidiClient(jack_client_t* client, JackProcessCallback process, void* arg, const QString& what,
                                QString& problem)
{
    if (jack_set_process_callback(client, process, arg) == 0 && jack_activate(client) == 0)
        return true;
    problem = jackProblemPrefix() + QStringLiteral("cannot start the ") + what;
    return false;
}

}  // namespace corvallet::midi_detail
