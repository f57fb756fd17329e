#pragma once

// The real waveform readers behind a recording gate: each call is noted (its
// file, track or start) and, while the gate is closed, held until the test
// lets it through, so a test can change what is loaded while an analysis is
// in flight. The reads themselves are the analyzer's, on the thread pool.

#include "audio/WaveformAnalyzer.h"

#include <QCoro/QCoroFuture>
#include <QList>
#include <QPromise>
#include <QString>

#include <memory>

namespace corvallet::test {

struct WaveformCall {
    QString path;
    double where = 0;  // the track, or the start second of a window
};

class WaveformGate {
public:
    // Calls made from now on wait until released (all calls pass while open).
    void close() { m_state->closed = true; }
    void open()
    {
        m_state->closed = false;
        for (auto& promise : m_state->held)
            if (promise)
                promise->finish();
        m_state->held.clear();
    }
    // Lets the call at `index` (counted over all calls) through.
    void release(qsizetype index)
    {
        if (index < m_state->waiting.size() && m_state->waiting[index]) {
            m_state->waiting[index]->finish();
            m_state->waiting[index].reset();
        }
    }
    const QList<WaveformCall>& calls() const { return m_state->calls; }

    std::function<QCoro::Task<Expected<QList<float>>>(QString, int, bool, CancelToken)> analyzer() const
    {
        return [state = m_state](QString path, int track, bool overview, CancelToken cancel)
                   -> QCoro::Task<Expected<QList<float>>> {
            co_await state->pass(path, track);
            co_return co_await WaveformAnalyzer::analyze(path, track, overview, cancel);
        };
    }
    std::function<QCoro::Task<Expected<QList<float>>>(QString, double, double, double, CancelToken)> reader() const
    {
        return [state = m_state](QString path, double start, double length, double rate, CancelToken cancel)
                   -> QCoro::Task<Expected<QList<float>>> {
            co_await state->pass(path, start);
            co_return co_await WaveformAnalyzer::analyzeWindow(path, start, length, rate, cancel);
        };
    }

private:
    struct State {
        bool closed = false;
        QList<WaveformCall> calls;
        QList<std::shared_ptr<QPromise<void>>> waiting;
        QList<std::shared_ptr<QPromise<void>>> held;

        QCoro::Task<void> pass(QString path, double where)
        {
            calls.append({path, where});
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            if (!closed)
                promise->finish();
            waiting.append(closed ? promise : nullptr);
            if (closed)
                held.append(promise);
            QFuture<void> future = promise->future();
            co_await future;
        }
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace corvallet::test
