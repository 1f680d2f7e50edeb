/*
 * Lets the operator pick kinds of data with item boxes and a master box that are kept in step in
 * both directions. Toggling an item recomputes the master through updateMainCheckState, and
 * clicking the master sets every item and then recomputes itself. The master's state thereby sums
 * up the choice, and both the Export button and getResult rely on it instead of counting again.
 * Signal blockers keep one direction from setting off the other.
 */
#include "widgets/exportdataselectdlg.h"

#include "core/globals.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/warnbox.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

ExportDataSelectDlg::ExportDataSelectDlg(QStringList items, QString allTitle, QWidget* parent)
    : QDialog(parent)
{
    allBox = new CheckBox(this, allTitle);

    auto* itemArea = new QVBoxLayout;
    QHBoxLayout* row = nullptr;
    for (const QString& item : items) {
        // The count is 0 on the first pass, so row is set before it is used. The fifth item finds
        // 4 boxes and opens the second row.
        if (itemBoxes.size() % 4 == 0) {
            row = new QHBoxLayout;
            itemArea->addLayout(row);
        }
        auto* box = new CheckBox(this, item);
        connect(box, &QCheckBox::toggled, this, [this] { updateMainCheckState(); });
        itemBoxes.append(box);
        row->addWidget(box);
    }
    itemArea->setContentsMargins(30, 10, 0, 0);

    // Uses clicked, which setCheckState does not emit, so recomputing the master never comes back
    // here.
    connect(allBox, &QCheckBox::clicked, this, [this](bool checked) {
        for (QCheckBox* box : itemBoxes) {
            // Without the blocker each box would run updateMainCheckState in the middle of the
            // loop, while only some of the items are set.
            const QSignalBlocker quiet(box);
            box->setChecked(checked);
        }
        // Needed even though all items now agree: once a QCheckBox has been partly checked it
        // cycles through three states, so a click on an empty master can leave it partly checked
        // with all items set.
        updateMainCheckState();
    });

    // The captions are Chinese in every language.
    auto* exportButton = new ColorButton(gaLanStr[802][gLan], this, 3);
    connect(exportButton, &QPushButton::clicked, this, [this] {
        // Partly checked counts as a choice too; only a fully empty one gets the warning, after
        // which the chooser stays open.
        if (allBox->checkState() != Qt::Unchecked) {
            accept();
            return;
        }
        WarnBox warn(this);
        warn.setText(gaLanStr[811][gLan]);
        warn.exec();
    });
    auto* exitButton = new ColorButton(gaLanStr[803][gLan], this, 3);
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addWidget(exportButton);
    buttons->addWidget(exitButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(allBox);
    layout->addLayout(itemArea);
    layout->addSpacing(20);
    layout->addLayout(buttons);

    // The background is the picture decoded once at the start (paintEvent). A style sheet's image
    // is read and decoded again whenever the toolkit's pixmap cache has let go of it, which it does
    // within a minute of not using it: at nearly every opening.
    declareBoxBackground(this);
    setStyleSheet(QStringLiteral("QCheckBox {   font-size: 24px;   color: yellow;   height: 50px;}"
                                 "QPushButton {   font-size: 24px;   color: white;   height: 50px;}"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

ExportDataSelectDlg::~ExportDataSelectDlg() = default;

void ExportDataSelectDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);  // stretched as a style sheet's border image
    paintBoxBackground(p, rect());
}

void ExportDataSelectDlg::updateMainCheckState()
{
    int checked = 0, unchecked = 0;
    for (QCheckBox* box : itemBoxes) {
        if (box->checkState() == Qt::Checked)
            ++checked;
        else if (box->checkState() == Qt::Unchecked)
            ++unchecked;
    }
    const QSignalBlocker quiet(allBox);
    // With 5 items, 5 checked gives checked, 5 unchecked gives unchecked, and 2 checked with 3
    // unchecked matches neither and gives the mixed state.
    if (checked == itemBoxes.size())
        allBox->setCheckState(Qt::Checked);
    else if (unchecked == itemBoxes.size())
        allBox->setCheckState(Qt::Unchecked);
    else
        allBox->setCheckState(Qt::PartiallyChecked);
}

QStringList ExportDataSelectDlg::getResult() const
{
    switch (allBox->checkState()) {
    case Qt::Checked:
        // The caller must recognise this single title as "everything", because the item texts are
        // not listed.
        return {allBox->text()};
    case Qt::PartiallyChecked: {
        QStringList chosen;
        for (QCheckBox* box : itemBoxes) {
            if (box->isChecked())
                chosen << box->text();
        }
        return chosen;
    }
    default:
        return {};
    }
}
