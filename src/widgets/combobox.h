#pragma once
// The combo box of every screen: a list-view popup, never keyboard focus, and clicked() on a
// press. FuzzyComboBox adds a case-insensitive substring filter over a list of strings.
#include <QComboBox>

class QListView;
class QSortFilterProxyModel;
class QStringListModel;

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);
    ~ComboBox() override;

    // Popup rows tall enough for a finger. Replaces the combo's style sheet: style after it.
    void setItemHeight(int height);
    void setItemWidth(int width);
    // The popup's rows in the combo's font, whatever style sheets lie above the combo.
    void showPopup() override;

    QListView* listView = nullptr;

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class FuzzyComboBox : public ComboBox {
    Q_OBJECT
public:
    explicit FuzzyComboBox(QWidget* parent = nullptr);

    void setStringList(const QStringList& list);
    // Keeps the rows that contain text anywhere, ignoring case; an empty text shows all rows.
    void setFilterFixedString(const QString& text);
    // When the filter left no row, clears it and selects row index of the full list.
    void checkFilterResult(int index);

    QStringListModel* sourceModel = nullptr;
    QSortFilterProxyModel* filterModel = nullptr;
};
