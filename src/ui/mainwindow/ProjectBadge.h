#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QMenu;

namespace corvallet {

class AppState;
class ProjectManager;

// The open show's badge under the wordmark: its name in capitals with a dot
// while there are unsaved changes, a menu of the project commands, and the
// rename field that stands in its place until Return (keep a non-empty
// name) or Escape (keep the old one). Losing focus leaves the field open.
class ProjectBadge : public QWidget {
    Q_OBJECT

public:
    // The project commands the application carries out (panels, the
    // new-show window); a missing one leaves its item doing nothing.
    struct Commands {
        std::function<void()> newProject;
        std::function<void()> openProject;
        std::function<void()> save;
        std::function<void()> saveAs;
    };

    ProjectBadge(AppState& appState, ProjectManager& project, Commands commands, QWidget* parent = nullptr);

    // The name a rename keeps: the draft without spaces and tabs at either
    // end, none when nothing is left.
    static std::optional<QString> committedName(const QString& draft);

    QString labelText() const;
    bool showsDirtyDot() const;
    bool isRenaming() const { return m_renaming; }
    QLineEdit* renameField() const { return m_field; }
    // Built as it opens, so a test may trigger its items.
    QMenu* buildMenu();

    void startRename();
    void commitRename();
    void cancelRename();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppState& m_appState;
    ProjectManager& m_project;
    Commands m_commands;
    QLineEdit* m_field;
    bool m_renaming = false;
};

}  // namespace corvallet
