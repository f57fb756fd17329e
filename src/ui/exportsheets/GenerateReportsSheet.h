#pragma once

#include "reports/ReportBatch.h"

#include <QDialog>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvallet {

// Writes a batch of one recording's reports into a folder the user picks,
// in three steps: choose the reports, write them one after another with a
// mark on the one being written, show what was written (and why not).
class GenerateReportsSheet : public QDialog {
    Q_OBJECT

public:
    enum class Step { choose, running, done };

    struct Links {
        // Shows the written files (or the folder) in the file manager; none:
        // the application's Workspace (the desktop's file manager).
        std::function<void(const QStringList& paths)> reveal;
        // The batch writer; none: ReportBatch::write. Closing the sheet
        // cancels the batch through the handle it returns.
        std::function<ReportBatchHandle(const QList<ReportKind>& kinds, const ReportBatchInputs& inputs,
                                        const QString& folder, std::function<void(ReportKind)> progress,
                                        std::function<void(QList<ReportResult>)> completion)>
            write;
        std::function<void()> onClose;
    };

    GenerateReportsSheet(ReportBatchInputs inputs, Links links, QWidget* parent = nullptr);
    // A batch still running when the sheet goes stops before its next report.
    ~GenerateReportsSheet() override;

    static QString title(ReportKind kind);
    static QString description(ReportKind kind);
    static QString stepLine(Step step);

    Step step() const { return m_step; }
    const QSet<ReportKind>& selected() const { return m_selected; }
    // The ticked kinds in their fixed order, whatever the order of ticking.
    QList<ReportKind> orderedSelection() const;
    const std::optional<QString>& folder() const { return m_folder; }
    std::optional<ReportKind> current() const { return m_current; }
    const QList<ReportResult>& results() const { return m_results; }

    void chooseFolderAndGenerate();
    void revealInFolder();

    QList<QCheckBox*> boxes() const { return m_boxes; }
    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* revealButton() const { return m_reveal; }
    QLabel* stepLabel() const { return m_stepLabel; }
    QLabel* emptyBatchLine() const { return m_empty; }
    QList<QLabel*> resultDetails() const { return m_details; }

private:
    void refresh();
    void showRunning();
    void showResults();

    ReportBatchInputs m_inputs;
    Links m_links;
    Step m_step = Step::choose;
    QSet<ReportKind> m_selected;
    std::optional<QString> m_folder;
    std::optional<ReportKind> m_current;
    QList<ReportResult> m_results;
    bool m_closed = false;
    std::optional<ReportBatchHandle> m_batch;

    QLabel* m_stepLabel = nullptr;
    QStackedWidget* m_body = nullptr;
    QList<QCheckBox*> m_boxes;
    QVBoxLayout* m_runningRows = nullptr;
    QList<QPair<ReportKind, QLabel*>> m_runningMarks;
    QVBoxLayout* m_resultRows = nullptr;
    QList<QLabel*> m_details;
    QLabel* m_empty = nullptr;
    QPushButton* m_reveal = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_choose = nullptr;
    QPushButton* m_done = nullptr;
};

}  // namespace corvallet
