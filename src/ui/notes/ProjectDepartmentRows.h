#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

#include <vector>

class QLineEdit;
class QPushButton;

namespace corvallet {

class DepartmentIconPicker;

// The departments of the project settings: one row per department in the
// fixed order (hotkey badge, colour well, glyph picker, name field, Reset
// when anything departs from the defaults) and "Reset all to defaults". It
// edits staged tables, keyed by the department's raw value, that the sheet
// saves into the project; nothing is written to the project from here.
class ProjectDepartmentRows : public QWidget {
    Q_OBJECT
public:
    struct Edits {
        QMap<QString, QString> colors;  // "#rrggbb"; an entry also when it equals the built-in colour
        QMap<QString, QString> labels;  // as typed, the empty text included
        QMap<QString, QString> icons;   // a glyph name; the empty text for the default
        bool operator==(const Edits&) const = default;
    };

    explicit ProjectDepartmentRows(QWidget* parent = nullptr);

    const Edits& edits() const { return m_edits; }
    void setEdits(const Edits& edits);

    // For tests: the row of a department (by raw value).
    DepartmentIconPicker* iconPicker(const QString& department) const;
    QLineEdit* nameField(const QString& department) const;
    QPushButton* resetButton(const QString& department) const;
    QPushButton* colorWell(const QString& department) const;
    QPushButton* resetAllButton() const { return m_resetAll; }
    // The colour a well shows and its picker's tint: the staged entry, else
    // the built-in colour.
    QString shownColor(const QString& department) const;
    // What choosing a colour in the well does (the colour dialog calls it).
    void chooseColor(const QString& department, const QString& hex);

signals:
    void editsChanged();

private:
    struct Row {
        QString department;
        QString defaultIcon;
        QPushButton* well = nullptr;
        DepartmentIconPicker* picker = nullptr;
        QLineEdit* name = nullptr;
        QPushButton* reset = nullptr;
    };
    const Row* row(const QString& department) const;
    void refreshRow(Row& row);
    void changed();

    Edits m_edits;
    std::vector<Row> m_rows;
    QPushButton* m_resetAll = nullptr;
    bool m_refreshing = false;
};

}  // namespace corvallet
