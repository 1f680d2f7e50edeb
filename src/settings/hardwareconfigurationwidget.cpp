// The hardware configuration viewer: conf.txt read into a grid, the live camera count, Confirm.
#include "settings/hardwareconfigurationwidget.h"
#include "core/uitext.h"

#include "camview/cammerwidget.h"
#include "core/globals.h"
#include "mainwin/rizudovezo.h"
#include "widgets/colorbutton.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTextStream>

namespace {

// Row of the UI text table for the button's caption, read through langTextClamped.
enum TextRow { kRowConfirm = 121 };

// Compared with names after their underscores have become blanks, exactly and with case: an entry
// "count" gets no live number.
const QString kCountName = QStringLiteral("Count");
const QString kEmptyValueStyle = QStringLiteral("QLabel{color:#00ffff;background:transparent;}");
const QString kValueStyle = QStringLiteral("QLabel{color:#ffff00;background:transparent;}");

}  // namespace

// The labels are built once, from the file as it is now; later showings refresh only the count.
// Every widget has this one as parent, which deletes them.
HardwareConfigurationWidget::HardwareConfigurationWidget(RiZuDovezo* parent)
    : QWidget(parent), win(parent)
{
    // Centred on the screen: at 1920 x 1080 the top left corner is (210, 140).
    setGeometry(gShowW / 2 - 750, gShowH / 2 - 400, 1500, 800);

    QFont font(QStringLiteral("wqy-microhei"));
    font.setPixelSize(30);

    grid = new QGridLayout(this);
    grid->setSpacing(10);
    grid->setContentsMargins(50, 50, 50, 50);

    QList<QPair<QString, QString>> entries;
    loadConfiguration(entries);
    int row = 0;
    for (const auto& entry : entries) {
        // The colour covers the whole row: a name without a value is cyan like its empty cell, a
        // filled pair yellow. For "Count" the file's own value decides, though it is not shown.
        const QString& style = entry.second.isEmpty() ? kEmptyValueStyle : kValueStyle;
        auto* name = new QLabel(entry.first, this);
        name->setFont(font);
        name->setStyleSheet(style);
        grid->addWidget(name, row, 0);
        const bool isCount = entry.first == kCountName;
        // The number in the file is dropped; the cell stays blank until showEvent fills it.
        auto* value = new QLabel(isCount ? QString() : entry.second, this);
        value->setFont(font);
        value->setStyleSheet(style);
        grid->addWidget(value, row, 1);
        if (isCount)
            countLabel = value;  // the last "Count" entry wins
        ++row;
    }

    confirmButton = new ColorButton(langTextClamped(kRowConfirm), this, 3);
    confirmButton->setFixedSize(150, 50);
    // row now equals the number of entries, so the button spans both columns below the last one,
    // or stands alone in row 0 when the list is empty.
    grid->addWidget(confirmButton, row, 0, 1, 2, Qt::AlignHCenter | Qt::AlignBottom);
    connect(confirmButton, &QPushButton::clicked, this, &HardwareConfigurationWidget::slotConfirm);
}

void HardwareConfigurationWidget::loadConfiguration(QList<QPair<QString, QString>>& entries)
{
    entries.clear();
    QFile file(QStringLiteral("conf.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    // Must precede the first read, or lines would be decoded with the system's codec.
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty())
            continue;
        // split gives at least one field, so at(0) holds for any line. "Main_board", a tab, "X_1"
        // becomes "Main board" and "X 1".
        const QStringList fields = line.split(QLatin1Char('\t'));
        QString name = fields.at(0);
        QString value = fields.size() > 1 ? fields.at(1) : QString();
        name.replace(QLatin1Char('_'), QLatin1Char(' '));
        value.replace(QLatin1Char('_'), QLatin1Char(' '));
        entries.append(qMakePair(name, value));
    }
}

void HardwareConfigurationWidget::showEvent(QShowEvent* e)
{
    if (countLabel) {
        RiZuDovezo* w = win ? win : gpWin;
        // The first camera widget alone decides: when it is simulated the count shows 0, whatever
        // numCamera says.
        const bool simulated = w && w->cameraWidgets[0] && w->cameraWidgets[0]->isSimulated;
        countLabel->setText(QString::number(simulated ? 0 : numCamera));
    }
    raise();
    QWidget::showEvent(e);
}

void HardwareConfigurationWidget::slotConfirm()
{
    hide();
    RiZuDovezo* w = win ? win : gpWin;
    if (w && w->paraWidget)
        w->paraWidget->show();
}

void HardwareConfigurationWidget::paintEvent(QPaintEvent*)
{
    // The background is stretched to the widget's size; without a picture nothing is painted here.
    QPainter p(this);
    if (gpPixmapBG && !gpPixmapBG->isNull())
        p.drawPixmap(rect(), *gpPixmapBG);
}
