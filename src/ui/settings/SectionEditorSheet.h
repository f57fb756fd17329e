#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

// The sheet that names a span of show timecode: a name and LTC start and end
// times. Save stays disabled until the name is not blank, both times read as
// HH:MM:SS[:FF] and the start is before the end; invalid input is never
// reported in words. Each button only calls its callback: the owner closes
// the sheet by resetting the state it is presented from.
class SectionEditorSheet : public QDialog {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const QString& name, const QString& start, const QString& end)> onSave;
        std::function<void()> onDelete;  // absent: no Delete button
        std::function<void()> onCancel;
    };

    SectionEditorSheet(const QString& name, const QString& startLTC, const QString& endLTC, bool isEditing,
                       Callbacks callbacks, QWidget* parent = nullptr);

    static bool canSave(const QString& name, const QString& startLTC, const QString& endLTC);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* startField() const { return m_start; }
    QLineEdit* endField() const { return m_end; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* deleteButton() const { return m_delete; }  // null without onDelete
    QString title() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateSaveEnabled();

    Callbacks m_callbacks;
    QLabel* m_title = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_end = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_delete = nullptr;
};

}  // namespace corvallet
