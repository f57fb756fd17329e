#pragma once

#include "statistics/ProjectStatistics.h"
#include "statistics/ProjectStatisticsLoader.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;

namespace corvallet {

class NotesCloudClient;
class ProjectManager;

// The project settings' statistics page: figures over every take the open
// project lists, summed on each redraw from the records of the loader it owns,
// and a table of the takes. Read only. Shown, it resolves the takes' files on
// a worker and loads them; hidden, it cancels the running read.
class ProjectStatisticsView : public QWidget {
    Q_OBJECT

public:
    ProjectStatisticsView(ProjectManager* project, NotesCloudClient* cloud, QWidget* parent = nullptr,
                          ProjectStatisticsLoader::Options loaderOptions = {});
    ~ProjectStatisticsView() override;

    // Resolves the project's takes off the main thread, then loads them.
    void reload();
    void cancelLoading();

    // Created when first shown.
    ProjectStatisticsLoader* loader() const { return m_loader; }
    bool isLoading() const;
    ProjectStatistics statistics() const;

    // What the page shows, for tests: a tile's value and caption by its
    // label, a detail row's value by section title and label, the header
    // text and a table row's cells; empty or none where absent.
    QString tileValue(const QString& label) const;
    QString tileCaption(const QString& label) const;
    std::optional<QString> rowValue(const QString& section, const QString& label) const;
    QStringList rowLabels(const QString& section) const;
    QString headerText() const;
    int tableRowCount() const;
    QStringList tableRow(int row) const;
    bool showsEmptyState() const;

    // The RECORDINGS caption's date range: one date, or "first to last" on
    // different days; a single space without dates.
    static QString dateRangeText(const std::optional<QDateTime>& first, const std::optional<QDateTime>& last);
    // Counts by descending count, equal counts by name in code-point order.
    static QList<QPair<QString, int>> sortNameCountPairs(const QMap<QString, int>& counts);

signals:
    // The page was drawn again from the loader's records.
    void redrawn();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Resolved;
    void applyResolved(quint64 generation, const Resolved& resolved);
    void scheduleRedraw();
    void redraw();
    void recordingsChanged();

    QPointer<ProjectManager> m_project;
    QPointer<NotesCloudClient> m_cloud;
    ProjectStatisticsLoader::Options m_loaderOptions;
    ProjectStatisticsLoader* m_loader = nullptr;
    quint64 m_generation = 0;
    std::optional<int> m_recordingCount;
    bool m_redrawQueued = false;
    // Worked out with the take list on the worker: the video folder's state.
    std::optional<QString> m_videoFolderPath;
    bool m_videoFolderUsable = true;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    QTableWidget* m_table = nullptr;
};

}  // namespace corvallet
