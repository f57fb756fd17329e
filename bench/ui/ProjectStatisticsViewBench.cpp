// The project settings' statistics page at 500 takes: one load whose reads
// answer at once (what a warm cache gives), timed from the load until every
// record is applied and the page is drawn again; and one redraw alone.
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "project/ProjectRecording.h"
#include "ui/projectstats/ProjectStatisticsView.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace corvallet;

namespace {

constexpr int kTakes = 500;

struct StatsBenchRig {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("d.json"))};
    SecretStore secrets;
    ProjectManager project{defaults, secrets};
    ProjectStatisticsCache cache;

    StatsBenchRig()
    {
        project.setProjectURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Show.qvshow"))));
        QList<ProjectRecording> recordings;
        for (int i = 0; i < kTakes; ++i) {
            ProjectRecording r;
            r.filename = QStringLiteral("Take_%1.mov").arg(i);
            r.relativePath = r.filename;
            QFile movie(dir.filePath(r.filename));
            (void)movie.open(QIODevice::WriteOnly);
            r.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i * 86400, Qt::UTC);
            r.size = 1'000'000'000;
            recordings.append(r);
        }
        project.setRecordings(recordings);
    }

    ProjectStatisticsLoader::Options options()
    {
        ProjectStatisticsLoader::Options o;
        o.cache = &cache;
        o.read = [](const ProjectStatisticsLoader::TakeSource& source) {
            ProjectStatisticsCache::Cached c;
            c.duration = 3600 + source.name.size();
            c.sessionType = QStringLiteral("Show");
            c.cues = QMap<CueSource, int>{{CueSource::eos, 300}, {CueSource::qlab, 80}};
            c.notes = QMap<QString, int>{{QStringLiteral("Lighting"), 12}, {QStringLiteral("Sound"), 4}};
            return std::optional<ProjectStatisticsCache::Cached>(c);
        };
        return o;
    }
};

// Each iteration: the takes' files found on a worker, 500 reads on the pool
// applied one by one, the page drawn again (coalesced) until all are in.
void BM_StatisticsViewRedraw500(benchmark::State& state)
{
    StatsBenchRig rig;
    ProjectStatisticsView view(&rig.project, nullptr, nullptr, rig.options());
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(900, 800);
    view.show();
    while (view.tableRowCount() != kTakes)
        QApplication::processEvents();
    for (auto _ : state) {
        int redraws = 0;
        const auto c = QObject::connect(&view, &ProjectStatisticsView::redrawn, [&redraws] { ++redraws; });
        view.reload();
        // Until every read is applied and drawn.
        while (redraws == 0 || view.isLoading() || view.loader()->done() != kTakes)
            QApplication::processEvents();
        QApplication::processEvents();
        state.counters["redraws"] = redraws;
        QObject::disconnect(c);
    }
}
BENCHMARK(BM_StatisticsViewRedraw500)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
