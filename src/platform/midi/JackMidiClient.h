#pragma once

// Internal to the MIDI layer: what the JACK MIDI input and output share.

#include "platform/media/JackNotificationThread.h"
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
inline jack_client_t* openJackMidiClient(const QString& clientName, QString& problem)
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open(clientName.toUtf8().constData(), JackNoStartServer, &status);
    if (!client)
        problem = jackProblemPrefix() + QStringLiteral("JACK server not running");
    return client;
}

// Sets the process callback and activates the client. False, with `problem`
// naming `what` ("MIDI input"), when the server refuses.
inline bool startJackMidiClient(jack_client_t* client, JackProcessCallback process, void* arg, const QString& what,
                                QString& problem)
{
    letJackNotificationThreadEndAtItsWait(client);
    if (jack_set_process_callback(client, process, arg) == 0 && jack_activate(client) == 0)
        return true;
    problem = jackProblemPrefix() + QStringLiteral("cannot start the ") + what;
    return false;
}

}  // namespace corvallet::midi_detail
