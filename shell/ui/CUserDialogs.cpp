/*
 * Implements CUserDialogs with real Qt message boxes and a Qt save dialog, and finds the dialogs,
 * log and status bar of the frame around a widget. Message and Question build their boxes through
 * MessageBox and QuestionBox, run them modally and destroy them when exec returns. SaveFileName
 * and SaveFileNameAt do the same through SaveDialog. Of, StatusOf and LogOf walk up the parent
 * chain to the nearest CDialogsHost.
 */
#include "shell/ui/CUserDialogs.h"

#include "shell/ui/TitleWidth.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QMessageBox>
#include <QPainter>
#include <QStyle>

namespace {

// A box without a parent would open anywhere on the screen.
QWidget* Owner(QWidget* parent)
{
    // Falls back to the active window; with no window active that is null too, and the box opens
    // without an owner.
    return parent ? parent : QApplication::activeWindow();
}

// An icon theme that lacks the message icons leaves a box without any; then
// the box gets a drawn one of the same meaning.
QPixmap DrawnIcon(QMessageBox::Icon icon, int size)
{
    // Picks a fixed colour and sign per icon kind; Critical and any other kind fall to the default
    // case.
    QColor colour;
    QString sign;
    switch (icon) {
    case QMessageBox::Question:
        colour = QColor(0x2f, 0x6f, 0xc0);
        sign = QStringLiteral("?");
        break;
    case QMessageBox::Information:
        colour = QColor(0x2f, 0x6f, 0xc0);
        sign = QStringLiteral("i");
        break;
    case QMessageBox::Warning:
        colour = QColor(0xe0, 0xa0, 0x00);
        sign = QStringLiteral("!");
        break;
    default:
        colour = QColor(0xc0, 0x20, 0x20);
        sign = QStringLiteral("×");
        break;
    }
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Inset by one pixel on each side so the smoothed edge stays inside the pixmap: for size 32
    // the circle fills QRect(1, 1, 30, 30).
    painter.drawEllipse(pixmap.rect().adjusted(1, 1, -1, -1));
    QFont font = painter.font();
    font.setBold(true);
    // The sign is two thirds of the icon's height: 32 * 2 / 3 gives a 21-pixel font.
    font.setPixelSize(size * 2 / 3);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, sign);
    return pixmap;
}

void SetIcon(QMessageBox* box, QMessageBox::Icon icon)
{
    // The style's standard icon is tried first; only when it yields no pixmap is the drawn one put
    // in its place.
    box->setIcon(icon);
    if (icon == QMessageBox::NoIcon || !box->iconPixmap().isNull())
        return;
    // The style's message icon size, or 32 when it reports none.
    const int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    box->setIconPixmap(DrawnIcon(icon, size > 0 ? size : 32));
}

// The list of files tells kinds, sizes and dates in the system's language
// (English on a plain system): here in the program's.
class RussianFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // The same order as QFileSystemModel's own columns, so index.column() names the column
    // directly.
    enum Column { Name, Size, Kind, Modified };

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        const QModelIndex source = mapToSource(index);
        // Every role but display text, and any source that is not a QFileSystemModel, passes
        // through untouched.
        if (role != Qt::DisplayRole || !files || !source.isValid())
            return QIdentityProxyModel::data(index, role);
        const QLocale locale;
        switch (index.column()) {
        case Size:
            return files->isDir(source)
                       ? QString()
                       : locale.formattedDataSize(files->size(source), 1, QLocale::DataSizeTraditionalFormat);
        case Kind: {
            if (files->isDir(source))
                return QStringLiteral("Папка");
            const QString suffix = files->fileInfo(source).suffix();
            // A file "report.csv" shows as "Файл CSV"; a file without a suffix shows just as
            // "Файл".
            return suffix.isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл %1").arg(suffix.toUpper());
        }
        case Modified:
            return locale.toString(files->lastModified(source), QStringLiteral("dd.MM.yyyy HH:mm"));
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

} // namespace

std::unique_ptr<QMessageBox> CMessageBoxDialogs::MessageBox(QWidget* parent, const QString& caption,
                                                            const QString& text, Icon icon)
{
    // Icon::None stays NoIcon, which SetIcon leaves without any pixmap.
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::None:
        break;
    case Icon::Information:
        qicon = QMessageBox::Information;
        break;
    case Icon::Warning:
        qicon = QMessageBox::Warning;
        break;
    case Icon::Error:
        qicon = QMessageBox::Critical;
        break;
    }
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, Owner(parent));
    SetIcon(box.get(), qicon);
    TitleWidth::Fit(box.get());
    return box;
}

std::unique_ptr<QMessageBox> CMessageBoxDialogs::QuestionBox(QWidget* parent, const QString& caption,
                                                             const QString& text)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No,
                                             Owner(parent));
    SetIcon(box.get(), QMessageBox::Question);
    // Enter then answers No, so a stray key press cannot confirm the question.
    box->setDefaultButton(QMessageBox::No);
    TitleWidth::Fit(box.get());
    return box;
}

void CMessageBoxDialogs::Message(QWidget* parent, const QString& caption, const QString& text, Icon icon)
{
    // The box is a temporary and is destroyed as soon as exec returns.
    MessageBox(parent, caption, text, icon)->exec();
}

bool CMessageBoxDialogs::Question(QWidget* parent, const QString& caption, const QString& text)
{
    // Any answer other than Yes, closing the box included, gives false.
    return QuestionBox(parent, caption, text)->exec() == QMessageBox::Yes;
}

QString CMessageBoxDialogs::SaveFileName(QWidget* parent, const QString& filter, const QString& suffix)
{
    return SaveFileNameAt(parent, filter, suffix, {});
}

QString CMessageBoxDialogs::SaveFileNameAt(QWidget* parent, const QString& filter, const QString& suffix,
                                           const QString& proposed)
{
    const auto dialog = SaveDialog(parent, filter, suffix, proposed);
    // Empty when the dialog is cancelled or, though accepted, reports no file.
    return dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty() ? dialog->selectedFiles().first()
                                                                                     : QString();
}

std::unique_ptr<QFileDialog> CMessageBoxDialogs::SaveDialog(QWidget* parent, const QString& filter,
                                                            const QString& suffix, const QString& proposed)
{
    auto dialog = std::make_unique<QFileDialog>(Owner(parent));
    // Qt's own dialog, whose texts come from its Russian translation (a
    // desktop's would speak the desktop's language).
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The dialog is the proxy's parent, so the proxy is destroyed with it.
    dialog->setProxyModel(new RussianFileList(dialog.get()));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile); // in an existing folder
    dialog->setNameFilter(filter);
    // A name typed without a suffix gets this one appended.
    dialog->setDefaultSuffix(suffix);
    // Clearing the option keeps the question before an existing file is replaced.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setSizeGripEnabled(true);
    // A proposed path opens its folder with its name filled in; an empty one leaves the dialog's
    // own starting place.
    if (!proposed.isEmpty())
        dialog->selectFile(proposed);
    return dialog;
}

CUserDialogs& CUserDialogs::Of(const QWidget* widget)
{
    // Starts at the widget itself; dynamic_cast is needed because CDialogsHost is not a QObject,
    // and const_cast because Dialogs is not const.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* host = dynamic_cast<CDialogsHost*>(const_cast<QWidget*>(w)))
            return host->Dialogs();
    // One set of real boxes serves every widget outside any host; it is made on first use.
    static CMessageBoxDialogs boxes;
    return boxes;
}

void CUserDialogs::StatusOf(const QWidget* widget, const QString& text)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* host = dynamic_cast<CDialogsHost*>(const_cast<QWidget*>(w))) {
            host->ShowStatus(text);
            // Outside any host the text is dropped.
            return;
        }
}

CLogFile* CUserDialogs::LogOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* host = dynamic_cast<CDialogsHost*>(const_cast<QWidget*>(w)))
            return host->EventLog();
    return nullptr;
}
