/*
 * Collects a typed date in a private buffer instead of letting the spin-box edit one section at a
 * time, then parses, checks and applies it in one step. Key presses start and extend the buffer
 * (m_typing, m_typed). Enter, Tab, focus loss, a click, a whole date or F4 finish it through
 * FinishTyping, which builds the date with Typed and either sets it or restores the shown date and
 * warns through Refuse. While typing goes on, validate answers Intermediate so the base class
 * leaves the partial text alone. The calendar opens from a made-up press on its arrow, and Esc in
 * it restores the value saved in mousePressEvent.
 */
#include "shell/ui/CDateEdit.h"

#include "shell/ui/CUserDialogs.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <type_traits>

namespace {

// Two-digit day and month, four-digit year; the display format of date-only fields and of the
// dates in the period message.
const QString kFormat = QStringLiteral("dd.MM.yyyy");

// The dot key of the Russian layout types "ю", its comma key "б".
bool IsSeparator(QChar c)
{
    static const QString separators = QStringLiteral(".,/-юбЮБ");
    return separators.contains(c);
}

// Every separator written as a dot.
QString Dotted(const QString& typed)
{
    // Trimmed first so surrounding spaces do not fail the anchored patterns; " 1,10-2026" becomes
    // "1.10.2026".
    QString text = typed.trimmed();
    for (QChar& c : text)
        if (IsSeparator(c))
            c = QLatin1Char('.');
    return text;
}

// True only for day, month and year, so a digit typed over a time section of a date-time field is
// left to the base class.
bool IsDatePart(QDateTimeEdit::Section section)
{
    return section == QDateTimeEdit::DaySection || section == QDateTimeEdit::MonthSection ||
           section == QDateTimeEdit::YearSection;
}

} // namespace

template <class Base>
CTypedDate<Base>::CTypedDate(QWidget* parent)
    : Base(parent)
{
    // Only the date-only field gets the fixed format; a date-time field's own display format, time
    // included, is left as it is.
    if constexpr (std::is_same_v<Base, QDateEdit>)
        this->setDisplayFormat(kFormat);
    // The filter on the line edit lets eventFilter see clicks on the text before the spin-box
    // handles them.
    this->lineEdit()->installEventFilter(this);
}

template <class Base> QDate CTypedDate<Base>::Typed(const QString& typed, const QDate& shown, QString* problem)
{
    const QString text = Dotted(typed);
    // Month and year default to the shown date; the day is always set from the text when the text
    // is accepted.
    int day = 0, month = shown.month(), year = shown.year();
    // Empty text is refused before either pattern is tried.
    bool ok = !text.isEmpty();
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    // One or two day digits, then optionally a dot and one or two month digits, then optionally a
    // dot and a two- or four-digit year; a trailing dot after the month is accepted ("15.10."),
    // one after the day alone is not.
    static const QRegularExpression parts(
        QStringLiteral("^(\\d{1,2})(?:\\.(\\d{1,2})(?:\\.(\\d{2}|\\d{4})?)?)?$"));
    if (ok && digits.match(text).hasMatch()) {
        // Without dots: dd, ddMM, ddMMyy or ddMMyyyy.
        const int n = int(text.size());
        // Lengths 3, 5, 7 and anything above 8 are refused; "151026" gives day 15, month 10, year
        // 26 + 2000 = 2026.
        ok = n == 1 || n == 2 || n == 4 || n == 6 || n == 8;
        if (ok) {
            // With a single digit that digit alone is the day.
            day = text.left(std::min(n, 2)).toInt();
            if (n >= 4)
                month = text.mid(2, 2).toInt();
            if (n >= 6)
                year = text.mid(4).toInt();
            // Only the six-digit form carries a two-digit year; the eight-digit form reads all
            // four digits.
            if (n == 6)
                year += 2000;
        }
    } else if (ok) {
        const QRegularExpressionMatch m = parts.match(text);
        ok = m.hasMatch();
        if (ok) {
            day = m.captured(1).toInt();
            if (!m.captured(2).isEmpty())
                month = m.captured(2).toInt();
            if (!m.captured(3).isEmpty())
                year = m.captured(3).size() == 2 ? 2000 + m.captured(3).toInt() : m.captured(3).toInt();
        }
    }
    if (!ok) {
        if (problem)
            *problem = QStringLiteral("«%1» не дата: введите дату как 01.10.2026 или 01102026.").arg(text);
        return {};
    }
    // QDate checks the real calendar, so "31.11.2026" is invalid here and reported, never moved to
    // the 30th.
    const QDate date(year, month, day);
    if (!date.isValid()) {
        if (problem)
            *problem = QStringLiteral("Даты %1.%2.%3 не существует; дата поля не изменена.")
                           .arg(day, 2, 10, QLatin1Char('0'))
                           .arg(month, 2, 10, QLatin1Char('0'))
                           .arg(year, 4, 10, QLatin1Char('0'));
        return {};
    }
    // Checked after existence, so a date that does not exist gets that reason rather than the
    // range one.
    if (year < kFirstYear || year > kLastYear) {
        if (problem)
            *problem = QStringLiteral("Год %1 вне допустимых %2–%3; дата поля не изменена.")
                           .arg(year)
                           .arg(kFirstYear)
                           .arg(kLastYear);
        return {};
    }
    return date;
}

template <class Base> bool CTypedDate<Base>::IsWhole(const QString& typed)
{
    // Eight digits, or a dotted date with a four-digit year, count as whole; "1.10.26" and
    // "011026" do not, since more digits may still come.
    static const QRegularExpression whole(QStringLiteral("^(\\d{8}|\\d{1,2}\\.\\d{1,2}\\.\\d{4})$"));
    return whole.match(Dotted(typed)).hasMatch();
}

template <class Base> QString CTypedDate<Base>::FieldName() const
{
    // The accessible name wins; otherwise the text of the first label in the window whose buddy is
    // this field, with mnemonic ampersands and colons removed ("&From:" gives "From"); empty when
    // neither exists.
    if (!this->accessibleName().isEmpty())
        return this->accessibleName();
    for (const QLabel* label : this->window()->template findChildren<QLabel*>())
        if (label->buddy() == this)
            return label->text().remove(QLatin1Char('&')).remove(QLatin1Char(':')).trimmed();
    return {};
}

template <class Base> void CTypedDate<Base>::Refuse(const QString& problem) const
{
    const QString name = FieldName();
    // Without a field name the title is the generic date title and the text is the problem alone;
    // with one, the name titles the warning and prefixes the problem.
    CUserDialogs::Of(this).Message(this->window(), name.isEmpty() ? QStringLiteral("Дата") : name,
                                   name.isEmpty() ? problem : QStringLiteral("«%1»: %2").arg(name, problem),
                                   CUserDialogs::Icon::Warning);
}

template <class Base> bool CTypedDate<Base>::FinishTyping()
{
    // Nothing being typed counts as success, so every key, click and focus handler can call this
    // unconditionally.
    if (!m_typing)
        return true;
    // Cleared before anything is set, so the setDate and setText calls below pass through validate
    // normally instead of being held as Intermediate.
    m_typing = false;
    QString problem;
    const QDate shown = this->date();
    QDate date;
    // A part typed alone into the month or the year replaces that part.
    static const QRegularExpression alone(QStringLiteral("^\\d{1,2}$"));
    static const QRegularExpression year(QStringLiteral("^(\\d{2}|\\d{4})$"));
    // One or two digits typed over the month are put between the shown day and year: "3" over
    // 15.10.2026 gives "15.3.2026"; a day that month lacks is then refused by Typed.
    if (m_typedSection == QDateTimeEdit::MonthSection && alone.match(m_typed).hasMatch())
        date = Typed(QStringLiteral("%1.%2.%3").arg(shown.day()).arg(m_typed).arg(shown.year()), shown, &problem);
    else if (m_typedSection == QDateTimeEdit::YearSection && year.match(m_typed).hasMatch())
        date = Typed(QStringLiteral("%1.%2.%3").arg(shown.day()).arg(shown.month()).arg(m_typed), shown, &problem);
    else
        date = Typed(m_typed, shown, &problem);
    m_typed.clear();
    // The widget's own minimum and maximum are checked too; they may be narrower than
    // kFirstYear–kLastYear.
    if (!date.isValid() || date < this->minimumDate() || date > this->maximumDate()) {
        this->setDate(this->date()); // the date it had, shown again
        // The line edit still holds the raw typed text, so it is rewritten from the kept value.
        this->lineEdit()->setText(this->textFromDateTime(this->dateTime()));
        this->setSelectedSection(QDateTimeEdit::DaySection);
        // An empty problem means Typed accepted the date and only the widget's range refused it.
        Refuse(problem.isEmpty() ? QStringLiteral("Дата вне допустимого диапазона; дата поля не изменена.") : problem);
        return false;
    }
    this->setDate(date);
    // As on refusal, the raw typed text is replaced by the formatted new value.
    this->lineEdit()->setText(this->textFromDateTime(this->dateTime()));
    // Ready for the next date typed over this one.
    this->setSelectedSection(QDateTimeEdit::DaySection);
    return true;
}

template <class Base> bool CTypedDate<Base>::OpensCalendar(const QKeyEvent* event) const
{
    // The keypad flag is masked off so Alt with the keypad's Down counts too; only plain F4 or
    // Alt+Down open, and only on an editable field with a calendar.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return this->calendarPopup() && !this->isReadOnly() &&
           ((event->key() == Qt::Key_F4 && mods == Qt::NoModifier) ||
            (event->key() == Qt::Key_Down && mods == Qt::AltModifier));
}

template <class Base> void CTypedDate<Base>::OpenCalendar()
{
    // Qt opens the calendar only for a press on the field's arrow: the press
    // is made where the arrow is drawn.
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QRect arrow = this->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    // When the style gives no arrow rectangle, a point 4 pixels inside the right edge at
    // mid-height is pressed instead.
    const QPointF at = arrow.isValid() ? QPointF(arrow.center()) : QPointF(this->width() - 4, this->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, this->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Sent through this class's own handler, so the value before the calendar is saved and the
    // calendar gets watched.
    mousePressEvent(&press);
}

template <class Base> void CTypedDate<Base>::mousePressEvent(QMouseEvent* event)
{
    // However the calendar opens, Esc in it gives back the date of this moment.
    m_beforeCalendar = this->dateTime();
    // The calendar and each child it has at that moment get the filter, so Esc in any of them
    // reaches eventFilter; m_watchedCalendar keeps the filter from being installed again on later
    // presses.
    if (QCalendarWidget* calendar = this->calendarPopup() ? this->calendarWidget() : nullptr;
        calendar && m_watchedCalendar != calendar) {
        m_watchedCalendar = calendar;
        calendar->installEventFilter(this);
        for (QWidget* child : calendar->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    Base::mousePressEvent(event);
}

template <class Base> void CTypedDate<Base>::keyPressEvent(QKeyEvent* event)
{
    // F4 and Alt+Down open the calendar (a typed date is taken first).
    if (OpensCalendar(event)) {
        // A refused typed date keeps the calendar closed.
        if (FinishTyping())
            OpenCalendar();
        return;
    }
    const QString text = event->text();
    // Keys giving no character or several get a null character, which is neither digit nor
    // separator.
    const QChar c = text.size() == 1 ? text.at(0) : QChar();
    // Shift and keypad are allowed; Ctrl, Alt or Meta make the key no typed character.
    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    const bool typedChar = plain && (c.isDigit() || IsSeparator(c));
    if (m_typing) {
        if (typedChar) {
            // At most 10 characters, the length of "dd.MM.yyyy", are kept; further ones are
            // dropped while the text is still rewritten.
            if (m_typed.size() < 10)
                m_typed += c;
            this->lineEdit()->setText(m_typed);
            // A whole date needs no Enter.
            if (IsWhole(m_typed))
                FinishTyping();
            return;
        }
        switch (event->key()) {
        case Qt::Key_Backspace:
            // Backspace past the first character leaves typing on with empty text; finishing then
            // reports that it is no date.
            m_typed.chop(1);
            this->lineEdit()->setText(m_typed);
            return;
        case Qt::Key_Escape:
            // Esc drops the buffer without a message and shows the kept date again.
            m_typing = false;
            m_typed.clear();
            this->lineEdit()->setText(this->textFromDateTime(this->dateTime()));
            return;
        default:
            // Enter, Tab, arrows: the typed date first; a refused one keeps the key.
            if (!FinishTyping())
                return;
        }
    } else if (plain && c.isDigit() &&
               (IsDatePart(this->currentSection()) || this->lineEdit()->selectedText() == this->lineEdit()->text())) {
        // A date typed over any part replaces the whole date, so that a day
        // typed first is not measured against the month shown before, nor a
        // date typed over the year read as a year.
        m_typing = true;
        // With the whole text selected the start counts as the day, so one or two digits are read
        // as a day rather than as one replaced part.
        m_typedSection = this->lineEdit()->selectedText() == this->lineEdit()->text() ? QDateTimeEdit::DaySection
                                                                                       : this->currentSection();
        m_typed = c;
        this->lineEdit()->setText(m_typed);
        return;
    }
    // Reached for keys that start no typing, and after a typed date was accepted by the key that
    // finished it.
    Base::keyPressEvent(event);
}

template <class Base> void CTypedDate<Base>::focusInEvent(QFocusEvent* event)
{
    // The base handler runs first, so the day selection below is the last one made.
    Base::focusInEvent(event);
    // Shift+Tab and a calendar's close select the day too, so a date typed
    // next starts at its beginning.
    if (event->reason() == Qt::BacktabFocusReason || event->reason() == Qt::PopupFocusReason)
        this->setSelectedSection(QDateTimeEdit::DaySection);
}

template <class Base> void CTypedDate<Base>::focusOutEvent(QFocusEvent* event)
{
    // A date left half typed is taken or refused before focus goes.
    FinishTyping();
    Base::focusOutEvent(event);
}

template <class Base> bool CTypedDate<Base>::focusNextPrevChild(bool next)
{
    // Tab leaves the field, never goes to its next part: one Tab stop.
    if (m_typing && !FinishTyping())
        return true;
    // QWidget's version, not the base's, so Tab moves to the next widget instead of the next
    // section.
    return QWidget::focusNextPrevChild(next);
}

template <class Base> bool CTypedDate<Base>::eventFilter(QObject* watched, QEvent* event)
{
    // Esc from the calendar or its children restores the saved value; the line edit is excluded so
    // Esc while typing stays with keyPressEvent.
    if (m_watchedCalendar && watched != this->lineEdit() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_beforeCalendar.isValid()) {
        this->setDateTime(m_beforeCalendar);
        return Base::eventFilter(watched, event); // and the calendar closes
    }
    if (watched == this->lineEdit()) {
        // A click on the text takes the typed date first.
        if (event->type() == QEvent::MouseButtonPress)
            FinishTyping();
        else if (event->type() == QEvent::MouseButtonRelease) {
            // The part clicked is selected, so typing replaces it.
            QTimer::singleShot(0, this, [this] {
                if (!m_typing && !this->lineEdit()->hasSelectedText())
                    this->setSelectedSection(this->currentSection());
            });
        }
    }
    return Base::eventFilter(watched, event);
}

template <class Base> QValidator::State CTypedDate<Base>::validate(QString& text, int& pos) const
{
    if (m_typing)
        return QValidator::Intermediate; // taken whole when finished
    // Outside typing the base's usual section-by-section check applies.
    return Base::validate(text, pos);
}

template <class Base> void CTypedDate<Base>::fixup(QString& input) const
{
    // A part typed into its place that makes a day the month does not have
    // (31 over November) is refused, not moved to the 30th.
    static const QRegularExpression shown(QStringLiteral("^(\\d{2})\\.(\\d{2})\\.(\\d{4})(?:\\s.*)?$"));
    const QRegularExpressionMatch m = shown.match(input);
    // The base fixup runs only when the date exists.
    if (m.hasMatch() && !QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()).isValid()) {
        Refuse(QStringLiteral("Даты %1 не существует; дата поля не изменена.").arg(input.left(10)));
        // The input is reset to the text of the current value.
        input = this->textFromDateTime(this->dateTime());
        return;
    }
    Base::fixup(input);
}

bool RefusePeriod(QWidget* window, const QDate& from, const QDate& to)
{
    // Equal dates make a valid one-day period; only a start after the end is reported.
    if (from <= to)
        return false;
    CUserDialogs::Of(window).Message(window, QStringLiteral("Период"),
                                     QStringLiteral("Начало периода (%1) позже его конца (%2): исправьте даты.")
                                         .arg(from.toString(kFormat), to.toString(kFormat)),
                                     CUserDialogs::Icon::Warning);
    return true;
}

// Explicit instantiations for the two aliases the header declares extern.
template class CTypedDate<QDateEdit>;
template class CTypedDate<QDateTimeEdit>;
