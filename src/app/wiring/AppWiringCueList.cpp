// The live screen's cue list in the running application: the cue panel
// beside the live picture lists the take being recorded as a live feed. The
// newest cue is the scroll target, so the list follows the show unless the
// operator scrolled up to read; a click jumps into TimeWarp at that cue.

#include "app/wiring/AppWiringCueList.h"

#include "app/managers/AppManagers.h"
#include "app/live/AppNextCueBar.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "ui/cuepanels/CueListPanel.h"
#include "ui/environment/Environment.h"
#include "ui/live/LiveView.h"
#include "ui/live/NextCueBar.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/notices/NoticeBannerStack.h"

#include <QVBoxLayout>

#include <QPointer>

#include <algorithm>

namespace corvallet {

namespace {

const QString kLiveCueListName = QStringLiteral("liveCueList");
const QString kNextCueBarName = QStringLiteral("nextCueBar");

// The cloud show's cuepoints as the bar reads them; an entry without a
// numeric time is left out.
QList<NextCueBarModel::Cuepoint> appNextCuepoints(const NotesCloudClient& cloud)
{
    QList<NextCueBarModel::Cuepoint> out;
    for (const QVariantMap& entry : cloud.liveCuepoints()) {
        bool ok = false;
        const double seconds = entry.value(QStringLiteral("ltcSeconds")).toDouble(&ok);
        if (ok)
            out.append({entry.value(QStringLiteral("text")).toString(), seconds});
    }
    return out;
}

}  // namespace

void installNextCueBar(ContentView& content, AppManagers& managers)
{
    if (nextCueBarOf(content) || !managers.environment().timecodeClock)
        return;
    auto* bar = new NextCueBar(managers.appState(), *managers.environment().timecodeClock, &managers.mainScheduler(),
                               content.bannerColumn());
    bar->setObjectName(kNextCueBarName);
    NotesCloudClient* cloud = &managers.notesCloudClient();
    bar->setCuepointSource([cloud] { return appNextCuepoints(*cloud); });
    QVBoxLayout* layout = content.bannerLayout();
    const int after = content.noticeBanners() ? layout->indexOf(content.noticeBanners()) : -1;
    layout->insertWidget(after >= 0 ? after + 1 : layout->count(), bar);
}

NextCueBar* nextCueBarOf(const ContentView& content)
{
    return content.bannerColumn() ? content.bannerColumn()->findChild<NextCueBar*>(kNextCueBarName) : nullptr;
}

CueListPanel* liveCueListOf(const LiveView* view)
{
    return view ? view->findChild<CueListPanel*>(kLiveCueListName) : nullptr;
}

}  // namespace corvallet
