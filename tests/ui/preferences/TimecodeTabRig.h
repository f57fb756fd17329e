/*
 * Builds the objects that a timecode preferences view needs and hands them over through one
 * Environment of raw pointers. The rig's constructor works in a fixed order: settings are stored
 * first, the application state, the managers and the decoder are built on them, and the pointers
 * are filled in last. All of these share one settings store and one scheduler, so a test drives
 * them on a single timeline. Effects are read back from the managers, from the calls the peers
 * recorded and from the collected log lines.
 */
#pragma once

// The managers a timecode preferences view receives, each on private
// settings, a manual clock and ports of their own, plus scripted audio,
// capture and disguise peers.

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/UdpSender.h"
#include "support/TestSupport.h"
#include "timecode/LTCDecoder.h"
#include "timecode/NetworkTimecodeManager.h"
#include "timecode/TimecodeOutputManager.h"
#include "ui/environment/Environment.h"
#include "ui/preferences/TimecodeInputPeers.h"

#include <QApplication>

#include <gtest/gtest.h>
#include <QWidget>

#include <memory>

namespace corvallet::test {

// The getters answer from public fields that a test may assign directly, which signals nothing. To
// make a view notice a change, a test goes through setLtcDevice, setLtcChannelIndex or
// setDisguiseLink, which store the value and then emit.
class ScriptedTimecodePeers : public TimecodeInputPeers {
public:
    QList<AudioDeviceInfo> devices;
    std::optional<AudioDeviceInfo> ltc;
    std::optional<AudioDeviceInfo> pgm;
    int channel = 0;
    QList<std::optional<QString>> tracks;
    float level = 0;
    bool disguiseLink = false;
    QList<int> captureChannels;
    QList<QStringList> auxConfigurations;

    QList<AudioDeviceInfo> inputDevices() const override { return devices; }
    std::optional<AudioDeviceInfo> ltcDevice() const override { return ltc; }
    // The field is set before the emit because a directly connected slot runs inside it and may
    // read ltcDevice() back. Setting the same device again signals again.
    void setLtcDevice(const std::optional<AudioDeviceInfo>& device) override
    {
        ltc = device;
        emit audioSetupChanged();
    }
    int ltcChannelIndex() const override { return channel; }
    void setLtcChannelIndex(int index) override
    {
        channel = index;
        emit audioSetupChanged();
    }
    std::optional<AudioDeviceInfo> pgmDevice() const override { return pgm; }
    QList<std::optional<QString>> trackDeviceUIDs() const override { return tracks; }
    float ltcSignalLevel() const override { return level; }
    // Leaves channel untouched, so a test can tell what was sent to capture from what was selected
    // as the input channel.
    void setCaptureLTCChannel(int index) override { captureChannels.append(index); }
    // Keeps one entry per call in call order. An empty uid list is recorded too, which tells a
    // clearing call from no call.
    void configureAuxAudioCapture(const QStringList& uids) override { auxConfigurations.append(uids); }
    bool disguiseLinkEnabled() const override { return disguiseLink; }

    void setDisguiseLink(bool on)
    {
        disguiseLink = on;
        emit disguiseLinkEnabledChanged();
    }
};

inline AudioDeviceInfo audioDevice(const QString& uid, const QString& name, int inputs)
{
    AudioDeviceInfo device;
    device.uid = uid;
    device.name = name;
    device.inputChannels = inputs;
    return device;
}

// Members are destroyed in reverse order, so the output and network managers go before the hub,
// settings and scheduler they were given by pointer. The log callbacks capture this, so a rig has
// to stay at the address where it was built.
struct TimecodeTabRig {
    ManualScheduler scheduler;
    std::unique_ptr<UserDefaults> defaults;
    UdpPortHub hub;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<NetworkTimecodeManager> network;
    std::unique_ptr<TimecodeOutputManager> output;
    std::shared_ptr<LTCDecoder> decoder;
    ScriptedTimecodePeers peers;
    Environment env;
    QStringList logLines;

    explicit TimecodeTabRig(const QVariantMap& stored = {})
    {
        defaults = std::make_unique<UserDefaults>(makeTempDir() + QStringLiteral("/defaults.json"));
        // Runs before any manager exists, so settings read during construction, as by
        // LTCDecoder::Settings::read further down, already contain these values.
        for (auto it = stored.begin(); it != stored.end(); ++it)
            defaults->set(it.key(), it.value());
        appState = std::make_unique<AppState>(*defaults, scheduler);

        NetworkTimecodeManager::Environment networkEnv;
        networkEnv.defaults = defaults.get();
        networkEnv.hub = &hub;
        networkEnv.scheduler = &scheduler;
        networkEnv.sacnPort = 0;  // sockets of their own on free ports: tests run side by side
        networkEnv.artnetPort = 0;
        networkEnv.log = [this](const QString& level, const QString& category, const QString& message) {
            logLines.append(level + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
        network = std::make_unique<NetworkTimecodeManager>(networkEnv);

        TimecodeOutputManager::Options options;
        options.defaults = defaults.get();
        options.tickScheduler = &scheduler;
        options.mainScheduler = &scheduler;
        options.log = [this](const QString& level, const QString& category, const QString& message) {
            logLines.append(level + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
        options.telemetry = [](const QString&, const QString&, const QString&) {};
        options.artnetPort = 9;  // nothing is ever sent: no playback runs
        options.sacnPort = 9;
        output = std::make_unique<TimecodeOutputManager>(std::move(options));

        decoder = LTCDecoder::create(LTCDecoder::Settings::read(*defaults), &scheduler);

        // env owns nothing, so a view built on it must be destroyed before the rig.
        env.appState = appState.get();
        env.defaults = defaults.get();
        env.networkTimecode = network.get();
        env.timecodeOutput = output.get();
        env.ltcDecoder = decoder.get();
        env.timecodeInputPeers = &peers;
    }
};

// The widget as the user sees it: shown, laid out, with pending refreshes run.
inline void showAndSettle(QWidget& widget, QSize size = {640, 900})
{
    widget.resize(size);
    widget.show();
    processEvents();
}

// Searches the whole tree below parent. A missing child is reported by name as a non-fatal failure
// and the test goes on, so the caller can receive null.
template <typename T>
T* child(const QWidget& parent, const QString& name)
{
    T* found = parent.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

}  // namespace corvallet::test
