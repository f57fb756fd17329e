// The new-show wizard's pages against a real sound server (the JACK dummy
// driver): the audio page's meter on sines made by the ffmpeg tool, the
// timecode page reading libltc's LTC locked, and the grandMA2 page seeing a
// desk's MIDI Show Control GO.
#include "support/TestSupport.h"

#include "audio/LevelMeter.h"
#include "audio/WizardMediaProbe.h"
#include "links/MIDIInputManager.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/midi/MidiOutput.h"
#include "support/JackDummyServer.h"
#include "support/JackSignalPlayer.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/wizard/NewShowView.h"
#include "ui/wizard/WizardControls.h"
#include "NewShowWizardRig.h"

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>
#include <ltc.h>

#include <cstdio>
#include <cstring>

namespace NewShowViewJackTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

class NewShowViewJack : public JackServerSuite {
protected:
    // The wizard on the JACK sound system; its probe reads from it too.
    struct JackWizard {
        std::shared_ptr<AudioSystem> system = RtAudioSystem::create(AudioBackend::jack);
        std::unique_ptr<WizardRig> rig = std::make_unique<WizardRig>(system);
        std::unique_ptr<NewShowView> view;

        explicit JackWizard(std::function<void(NewShowView::Services&)> more = {})
        {
            NewShowView::Services services = rig->services();
            services.makeProbe = [this] {
                WizardMediaProbe::Options options;
                options.defaults = &rig->defaults;
                options.audioSystem = system;
                return std::make_unique<WizardMediaProbe>(options);
            };
            if (more)
                more(services);
            view = std::make_unique<NewShowView>(std::move(services));
            view->show();
        }
        ~JackWizard()
        {
            view.reset();
            QThreadPool::globalInstance()->waitForDone(30000);
            rig.reset();
        }
        void goTo(NewShowState::Step step)
        {
            for (int i = 0; i < 12 && view->state().currentStep() != step; ++i)
                view->goNext();
            ASSERT_EQ(view->state().currentStep(), step);
        }
    };

    static void pick(QComboBox* picker, const QString& text)
    {
        ASSERT_NE(picker, nullptr);
        const int index = picker->findText(text);
        ASSERT_GE(index, 0) << qPrintable(text);
        picker->setCurrentIndex(index);
    }
};

// One second of a 1 kHz sine made by the ffmpeg tool at an RMS level of
// `dbfs` (its sine source is 1/8 peak, -21.07 dBFS RMS; the gain is applied
// in floating point, so 0 dBFS RMS passes unclipped), 48 kHz mono.
std::vector<float> ffmpegSine(double dbfs)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=1"),
                  QStringLiteral("-af"),
                  QStringLiteral("aformat=sample_fmts=flt,volume=%1dB:precision=float").arg(dbfs + 21.0721, 0, 'f', 4),
                  QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"), QStringLiteral("1"),
                  QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Ten seconds of 25 fps LTC from 10:00:00:00 at -6 dBFS, made by libltc.
std::vector<float> libltcTimecode()
{
    LTCEncoder* encoder = ltc_encoder_create(48000, 25, LTC_TV_625_50, LTC_BGF_DONT_TOUCH);
    ltc_encoder_set_volume(encoder, -6);
    SMPTETimecode start{};
    std::snprintf(start.timezone, sizeof start.timezone, "+0000");
    start.hours = 10;
    ltc_encoder_set_timecode(encoder, &start);
    std::vector<float> ltc;
    for (int frame = 0; frame < 250; ++frame) {
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t* buffer = nullptr;
        const int n = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        for (int k = 0; k < n; ++k)
            ltc.push_back((float(buffer[k]) - 128.0f) / 127.0f);
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    return ltc;
}

QString clientName(const QString& stem)
{
    return stem + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

}  // namespace

// Sines at 0, -9, -18 and -60 dBFS RMS on the two ports of two JACK
// clients: picking each device and channel on the audio page moves the meter
// to full, the red start, the yellow start and empty.
TEST_F(NewShowViewJack, TheAudioPageMeterReadsTheSineLevels)
{
    struct Row {
        double dbfs;
        float level;
        LevelMeter::Zone zone;
    };
    const std::vector<Row> table{{0, 1.0f, LevelMeter::Zone::red},
                                 {-9, 0.85f, LevelMeter::Zone::red},
                                 {-18, 0.70f, LevelMeter::Zone::yellow},
                                 {-60, 0.0f, LevelMeter::Zone::green}};
    std::shared_ptr<AudioSystem> player = RtAudioSystem::create(AudioBackend::jack);
    std::vector<std::vector<float>> sines;
    for (const Row& row : table) {
        sines.push_back(ffmpegSine(row.dbfs));
        ASSERT_EQ(sines.back().size(), 48000u) << "ffmpeg made no sine at " << row.dbfs;
    }
    const QStringList clients{clientName(QStringLiteral("cvsinea")), clientName(QStringLiteral("cvsineb"))};
    JackSignalPlayer loud(*player, clients.at(0), {sines.at(0), sines.at(1)});
    JackSignalPlayer quiet(*player, clients.at(1), {sines.at(2), sines.at(3)});
    ASSERT_EQ(loud.failure(), "");
    ASSERT_EQ(quiet.failure(), "");
    ASSERT_TRUE(waitUntil([&] {
        return player->device(loud.uid()).has_value() && player->device(quiet.uid()).has_value();
    }));

    JackWizard wizard;
    ASSERT_TRUE(waitUntil([&] {
        wizard.rig->scheduler.runDue();
        return wizard.rig->audio->inputDevices().size() >= 3;
    }));
    wizard.goTo(NewShowState::Step::audio);
    NewShowView& view = *wizard.view;
    auto* devices = view.findChild<QComboBox*>(QStringLiteral("programInputPicker"));
    auto* channelPicker = view.findChild<QComboBox*>(QStringLiteral("programChannelPicker"));
    auto* meter = view.findChild<LevelMeterWidget*>(QStringLiteral("programLevelMeter"));
    ASSERT_TRUE(devices && channelPicker && meter);
    const LevelMeter zones;
    for (int i = 0; i < int(table.size()); ++i) {
        SCOPED_TRACE(table[i].dbfs);
        if (i % 2 == 0)
            pick(devices, clients.at(i / 2));
        ASSERT_EQ(channelPicker->count(), 2);
        channelPicker->setCurrentIndex(i % 2);
        EXPECT_EQ(view.probe()->channel(), i % 2);
        ASSERT_TRUE(waitUntil([&] { return std::abs(meter->level() - table[i].level) < 0.01f; }, 20s))
            << meter->level();
        // The boundary levels sit within a hair of their zone's start.
        EXPECT_EQ(zones.zone(meter->level() + 0.005f), table[i].zone);
    }
}

// libltc's LTC on the second port of a JACK client: the timecode page, with
// that client picked as its audio input and its second channel, reads the
// time code and marks it arriving.
TEST_F(NewShowViewJack, TheTimecodePageReadsLibltcLTCLocked)
{
    std::shared_ptr<AudioSystem> player = RtAudioSystem::create(AudioBackend::jack);
    const std::vector<float> ltc = libltcTimecode();
    const std::vector<float> silence(ltc.size(), 0.0f);
    const QString client = clientName(QStringLiteral("cvltcpage"));
    JackSignalPlayer playing(*player, client, {silence, ltc});
    ASSERT_EQ(playing.failure(), "");
    ASSERT_TRUE(waitUntil([&] { return player->device(playing.uid()).has_value(); }));

    JackWizard wizard;
    ASSERT_TRUE(waitUntil([&] {
        wizard.rig->scheduler.runDue();
        return wizard.rig->audio->inputDevices().size() >= 2;
    }));
    NewShowView& view = *wizard.view;
    wizard.goTo(NewShowState::Step::tcSel);
    view.chooseTimecode(NewShowState::TC::ltc);
    view.goNext();
    ASSERT_EQ(view.state().currentStep(), NewShowState::Step::tcSet);
    pick(view.findChild<QComboBox*>(QStringLiteral("ltcInputPicker")), client);
    pick(view.findChild<QComboBox*>(QStringLiteral("ltcChannelPicker")), QStringLiteral("Channel 2"));
    EXPECT_EQ(wizard.rig->audio->ltcChannelIndex(), 1);
    auto* readout = view.findChild<QLabel*>(QStringLiteral("timecodeReadout"));
    auto* arriving = view.findChild<CheckRow*>(QStringLiteral("timecodeArriving"));
    ASSERT_TRUE(readout && arriving);
    const QRegularExpression running(QStringLiteral("^10:00:0\\d:\\d\\d$"));
    ASSERT_TRUE(waitUntil([&] { return running.match(readout->text()).hasMatch(); }, 20s))
        << readout->text().toStdString();
    EXPECT_TRUE(arriving->isPassed());
    EXPECT_EQ(arriving->detail(), QStringLiteral("locked"));
}

// A desk's MSC GO over JACK MIDI: the grandMA2 page's cue-in check passes
// and names the page and cue it became.
TEST_F(NewShowViewJack, TheGrandMA2PageSeesTheDesksShowControlGo)
{
    MidiOutput desk(clientName(QStringLiteral("cvdesk")), QStringLiteral("MA2 MSC"), MidiBackend::jack);
    ASSERT_TRUE(desk.isAvailable()) << desk.problem().toStdString();
    MIDIInputManager midi(MidiBackend::jack);
    JackWizard wizard([&midi](NewShowView::Services& services) { services.midi = &midi; });
    AppState& appState = *wizard.rig->appState;
    midi.setOnCue([&appState](const LXCue& cue) { appState.setLightingCue(cue); });
    midi.start();
    ASSERT_TRUE(waitUntil([&] { return !midi.sources().filter(QStringLiteral("MA2 MSC")).isEmpty(); }))
        << midi.statusMessage().toStdString();

    NewShowView& view = *wizard.view;
    wizard.goTo(NewShowState::Step::consoleSel);
    view.chooseConsole(NewShowState::Console::ma2);
    view.goNext();
    ASSERT_EQ(view.state().currentStep(), NewShowState::Step::consoleSet);
    auto* cueIn = view.findChild<CheckRow*>(QStringLiteral("cueInCheck"));
    ASSERT_NE(cueIn, nullptr);
    EXPECT_FALSE(cueIn->isPassed());

    // GO cue 7 on list 3.
    const std::vector<std::uint8_t> go{0xF0, 0x7F, 0x01, 0x02, 0x01, 0x01, '7', 0x00, '3', 0xF7};
    ASSERT_TRUE(waitUntil([&] {
        desk.send(go);
        return cueIn->isPassed() && cueIn->detail() == QStringLiteral("Got: page 3 cue 7");
    })) << cueIn->detail().toStdString();
    EXPECT_TRUE(view.state().cueInSeen);
    midi.stop();
}

}  // namespace NewShowViewJackTest_cpp
