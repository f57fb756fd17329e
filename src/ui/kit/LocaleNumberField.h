#pragma once

#include <QLineEdit>
#include <QLocale>

#include <optional>

namespace corvallet {

// A number field that shows its value in the user's locale (digit grouping
// and decimal separator included) and hands a number over only when editing
// ends: Return, or the focus leaving the field. Text that is no number of
// the field's kind (whole or decimal) is refused: the setting is left as it
// was and the field shows the last value it was given again. Infinity, "nan"
// and numbers past the range of the kind are refused too.
//
// The owner writes what `committed` gives to its model and then shows the
// model's (possibly clamped) value with setValue(); setValue never emits.
class LocaleNumberField : public QLineEdit {
    Q_OBJECT

public:
    enum class Kind { whole, decimal };

    explicit LocaleNumberField(Kind kind = Kind::whole, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    // The locale used for showing and reading; the user's by default and
    // followed when the application's locale changes.
    void setLocale(const QLocale& locale);

    // Shows `value` unless the user is typing in the field.
    void setValue(double value);
    std::optional<double> value() const { return m_value; }

    // Reads `text` in `locale` as a number of `kind`; none when it is not one.
    static std::optional<double> parse(const QString& text, Kind kind, const QLocale& locale);
    static QString format(double value, Kind kind, const QLocale& locale);

signals:
    // A number the user committed (also when it equals the shown value).
    void committed(double value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void commit();
    void showValue();

    Kind m_kind;
    QLocale m_locale;
    bool m_localeFixed = false;
    std::optional<double> m_value;
};

}  // namespace corvallet
