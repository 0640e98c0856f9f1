#pragma once

#include <QDate>
#include <QDateEdit>
#include <QDateTime>
#include <QDateTimeEdit>

// A date field as people type dates: a whole date typed over it, with or
// without dots ("01.10.2026", "01102026", "1.10.26"; "ю", "б", ",", "/" and
// "-" separate as the dot does, so the Russian layout's dot key works),
// replaces the date at once, whatever part (day, month, year) was selected
// and whatever day or month it showed before. A click selects the part under
// the pointer; one or two digits typed there and taken with Enter or Tab
// replace that part only. A date that does not exist ("31.11.2026") or whose
// year lies outside 1990-2100 is refused with a message naming the field, and
// the field keeps its date; nothing is moved to a nearby day silently. The
// field is one Tab stop (Tab leaves it, never goes to its next part) and is
// entered with its day selected. The same for the date of a date-time field
// (the period grid), whose time stays.
template <class Base> class CTypedDate : public Base {
public:
    explicit CTypedDate(QWidget* parent = nullptr);

    // The date `typed` means, the missing month and year taken from `shown`:
    // "15" is the 15th of the shown month, "1510" the 15 October of the shown
    // year. Invalid when the text is no date or the date does not exist;
    // `problem` then gets the Russian reason.
    static QDate Typed(const QString& typed, const QDate& shown, QString* problem = nullptr);
    // Whether `typed` is a whole date already (day, month and a four-digit year).
    static bool IsWhole(const QString& typed);
    // The years a date of the data can have.
    static constexpr int kFirstYear = 1990;
    static constexpr int kLastYear = 2100;
    // The field's name as its label or accessible name gives it, for messages.
    QString FieldName() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& input) const override;

private:
    // F4 or Alt+Down on a field with a calendar: it opens, as a click on its arrow does.
    bool OpensCalendar(const QKeyEvent* event) const;
    void OpenCalendar();
    // Applies what was typed; false (and told) when it is no date.
    bool FinishTyping();
    void Refuse(const QString& problem) const;

    bool m_typing = false;
    QString m_typed;
    // The part selected when typing began: a part typed alone replaces it.
    QDateTimeEdit::Section m_typedSection = QDateTimeEdit::DaySection;
    // The value when the calendar opened: Esc there gives it back (Qt keeps
    // a day moved to with the arrows).
    QDateTime m_beforeCalendar;
    QObject* m_watchedCalendar = nullptr;
};

using CDateEdit = CTypedDate<QDateEdit>;
using CDateTimeEdit = CTypedDate<QDateTimeEdit>;
extern template class CTypedDate<QDateEdit>;
extern template class CTypedDate<QDateTimeEdit>;

// A period whose start is after its end is refused: the user is told,
// naming both dates, and true is returned.
bool RefusePeriod(QWidget* window, const QDate& from, const QDate& to);
