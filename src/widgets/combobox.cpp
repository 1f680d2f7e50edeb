#include "widgets/combobox.h"

#include <QEvent>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent)
{
    installEventFilter(this);
    setFocusPolicy(Qt::NoFocus);
    listView = new QListView(this);
    setView(listView);
}

ComboBox::~ComboBox() = default;

void ComboBox::setItemHeight(int height)
{
    setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item{height:%1px;}").arg(height)
                  + QStringLiteral("QComboBox::tab-bar{border-width:0px;}"));
    // The popup is a window of its own: once a dialog or window above the combo has a style
    // sheet, the combo's sheet and font no longer reach it, and its rows shrink to the default
    // font's. The view carries the row height itself, and takes the combo's font when it opens.
    listView->setStyleSheet(QStringLiteral("QAbstractItemView::item{height:%1px;}").arg(height));
}

void ComboBox::showPopup()
{
    listView->setFont(font());
    QComboBox::showPopup();
}

void ComboBox::setItemWidth(int width)
{
    listView->setFixedWidth(width);
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress)
        emit clicked();
    // Never consumed: the press still opens the popup.
    return QComboBox::eventFilter(watched, event);
}

FuzzyComboBox::FuzzyComboBox(QWidget* parent)
    : ComboBox(parent)
{
    sourceModel = new QStringListModel(QStringList(), this);
    filterModel = new QSortFilterProxyModel(this);
    filterModel->setSourceModel(sourceModel);
    filterModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    setModel(filterModel);
}

void FuzzyComboBox::setStringList(const QStringList& list)
{
    sourceModel->setStringList(list);
}

void FuzzyComboBox::setFilterFixedString(const QString& text)
{
    filterModel->setFilterFixedString(text);
}

void FuzzyComboBox::checkFilterResult(int index)
{
    if (filterModel->rowCount() > 0)
        return;
    filterModel->setFilterFixedString(QString());
    setCurrentIndex(index);
}
