// The built-in demonstration show.
#include "SessionStore.h"

#include <QDateTime>
#include <QTimeZone>

namespace CorvalletKit {

namespace {

QByteArray demoStateText(double t, double b)
{
    auto n = [](double v) { return QByteArray::number(v, 'f', 3); };
    QByteArray json = R"({"showName":"The Winter's Tale","sessionName":"Dress Run","showNumberLabel":"18D","nextShowNumber":"19",)"
                      R"("ltc":"","ltcStatus":"","fps":25,"lightingCue":"LX 47","lightingCueChangedAt":)" + n(t - 14)
                      + R"(,"mediaCue":"QLab 22 \u2014 Act 2 underscore","currentSection":"Act 2","ltcSampledAtEpoch":)" + n(t)
                      + R"(,"isRecording":true,"recordTimeSeconds":3862,"allowRecord":true,"showStatePhase":"act","showStateLabel":"Act 2",)"
                        R"("showStateStartedAt":)" + n(t - 1120)
                      + R"(,"showStatePlannedDuration":3300,"showStateActProgress":0.34,)"
                        R"("operatorMessage":"HOUSE OPEN \u2014 beginners to the stage please","operatorMessageColor":"green","operatorMessageFlashes":false,)"
                        R"("cueFires":[)";
    const struct {
        const char* cue;
        double t;
        double ago;
    } fires[] = {{"LX 47", 3852.2, 10}, {"SND 31", 3840.7, 22}, {"LX 46.5", 3781.0, 81},
                 {"LX 46", 3722.4, 140}, {"QLab 21", 3696.1, 166}, {"LX 45", 3610.9, 251}};
    for (size_t i = 0; i < std::size(fires); ++i) {
        json += (i ? "," : "") + QByteArray(R"({"cue":")") + fires[i].cue + R"(","t":)" + n(fires[i].t) + R"(,"epoch":)"
                + n(t - fires[i].ago) + "}";
    }
    json += R"demo(],"presence":[{"name":"Maya (SM)"},{"name":"Theo (LX)"},{"name":"Ines (Snd)"}],"notes":[)demo";
    json += R"({"id":"demo-1","wallClockEpoch":)" + n(b - 60)
            + R"(,"recordTimeSeconds":3797,"ltc":"01:03:17:04","lightingCue":"LX 46.5","timeSinceLightingCue":16,"department":"lighting",)"
              R"("departments":["lighting"],"author":"Theo","authorRole":"Lighting Designer","text":"Tighten the LX 46.5 fade to 4 s"},)";
    json += R"({"id":"demo-2","wallClockEpoch":)" + n(b - 420)
            + R"(,"recordTimeSeconds":3442,"ltc":"01:57:22:10","lightingCue":"LX 44","timeSinceLightingCue":41,"department":"sound",)"
              R"("departments":["sound"],"author":"Ines","authorRole":"Sound","text":"RF 7 crackling, swap the pack at the interval"},)";
    json += R"({"id":"demo-3","wallClockEpoch":)" + n(b - 900)
            + R"(,"recordTimeSeconds":2962,"ltc":"01:49:22:18","lightingCue":"LX 41","timeSinceLightingCue":8,"department":"stage",)"
              R"("departments":["stage"],"author":"Maya","authorRole":"Stage Management","text":"Bench not preset after the storm transition"}]})";
    return json;
}

}  // namespace

void SessionStore::startDemo()
{
    setAuthorName(QStringLiteral("Maya"));
    setAuthorRole(QStringLiteral("Stage Manager"));
    const double t = wallNow();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(t * 1000.0));
    const double b = double(local.date().startOfDay().toSecsSinceEpoch()) + 34'440;
    const std::optional<ServerState> state = ServerState::fromJsonBytes(demoStateText(t, b));
    if (!state)
        return;
    const ServerEndpoint demo = ServerEndpoint::lan(QStringLiteral("192.168.1.20"), 8888);
    if (!m_endpoint || !(*m_endpoint == demo)) {
        m_endpoint = demo;
        emit endpointChanged();
    }
    setState(*state);
    m_ticker.ingestState(*state, t);
    emit tickerChanged();
    setStatus(ConnectionStatus::connected);
    m_lastUpdateAt = m_clock.now();
    m_stateAt = m_lastUpdateAt;
    if (m_latencySeconds != 0.03) {
        m_latencySeconds = 0.03;
        emit latencyChanged();
    }
    m_demoWork.cancel();
    m_demoWork = after(std::chrono::seconds(5), [this, t] { demoTick(t); });
}

void SessionStore::demoTick(double startedAt)
{
    const double now = wallNow();
    ServerState state = m_state;
    state.ltcSampledAtEpoch = now;
    state.recordTimeSeconds = 3862 + (now - startedAt);
    setState(state);
    m_ticker.ingestState(state, now);
    emit tickerChanged();
    m_lastUpdateAt = m_clock.now();
    m_stateAt = m_lastUpdateAt;
    m_demoWork = after(std::chrono::seconds(5), [this, startedAt] { demoTick(startedAt); });
}

}  // namespace CorvalletKit
