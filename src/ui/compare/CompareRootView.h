#pragma once

#include "statistics/CompareRootModel.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvallet {

// The compare sheet: two pickers (side A, side B), Cancel and Compare; once
// a comparison is built, the workspace in its place. Candidates are found
// and comparisons built on workers; closing the sheet ends both.
class CompareRootView : public QDialog {
    Q_OBJECT

public:
    // The workspace of a finished comparison; `pickAgain` brings the pickers
    // back and `close` closes the sheet.
    using WorkspaceFactory = std::function<QWidget*(const RehearsalComparison& comparison, std::function<void()> pickAgain,
                                                    std::function<void()> close, QWidget* parent)>;

    CompareRootView(CompareRootModel::Environment env, std::optional<std::pair<QUrl, QUrl>> request,
                    WorkspaceFactory workspace = {}, QWidget* parent = nullptr);
    ~CompareRootView() override;

    CompareRootModel& model() const { return *m_model; }
    QComboBox* pickerA() const { return m_pickA; }
    QComboBox* pickerB() const { return m_pickB; }
    QPushButton* compareButton() const { return m_compare; }
    QLabel* errorLabel() const { return m_error; }
    QWidget* workspace() const { return m_workspace; }
    // The project's or the library's list changed: find the candidates again
    // (on a worker); the picks stay.
    void listsChanged();
    // Done once the opening work (candidates, a request's comparison) has finished.
    QCoro::Task<void> opened();

    // "Show · T3 · Tue 4 Mar".
    static QString candidateLabel(const LibraryRecording& recording);

protected:
    void done(int result) override;

private:
    void refresh();

    CompareRootModel* m_model = nullptr;
    WorkspaceFactory m_makeWorkspace;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_pickers = nullptr;
    QLabel* m_tooFew = nullptr;
    QComboBox* m_pickA = nullptr;
    QComboBox* m_pickB = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_compare = nullptr;
    QWidget* m_workspace = nullptr;
    bool m_filling = false;
    TaskHandle m_opening;
};

}  // namespace corvallet
