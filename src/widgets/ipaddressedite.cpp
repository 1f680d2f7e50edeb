/*
 * Joins four line edits into one address field. The widget filters the key presses of its fields
 * to turn a full stop into a move to the next one, and any text change in a field emits the whole
 * address again through getAddress.
 */
#include "widgets/ipaddressedite.h"

#include "widgets/uifont.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

IPAddressEdite::IPAddressEdite(QWidget* parent)
    : QWidget(parent)
{
    // One validator serves all four fields. It checks typed input only; setText, and so
    // setAddress, bypasses it.
    auto* validator = new QIntValidator(0, 255, this);
    auto* row = new QHBoxLayout(this);
    row->setMargin(0);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            dot->setFixedWidth(20);
            dot->setStyleSheet(QStringLiteral("color:white;font-size:38px;"));
            row->addWidget(dot);
        }
        octets[i] = new QLineEdit(this);
        octets[i]->setFont(uiFont(27));
        octets[i]->setAlignment(Qt::AlignCenter);
        octets[i]->setMaxLength(3);
        octets[i]->setValidator(validator);
        octets[i]->installEventFilter(this);
        connect(octets[i], &QLineEdit::textChanged, this, [this] { emit sigChangeStr(getAddress()); });
        row->addWidget(octets[i]);
    }
    installEventFilter(this);
}

IPAddressEdite::~IPAddressEdite() = default;

bool IPAddressEdite::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Period) {
        // QWidget answers a Tab key by moving the focus on. sendEvent returns only after delivery,
        // so an event on the stack is enough, and Tab does not match the test above, so the filter
        // does not repeat itself.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(this, &tab);
    }
    // The full stop goes on to the field, whose validator refuses it.
    return QWidget::eventFilter(watched, e);
}

QString IPAddressEdite::getAddress() const
{
    QStringList parts;
    bool allEmpty = true;
    for (QLineEdit* octet : octets) {
        parts << octet->text();
        allEmpty = allEmpty && octet->text().isEmpty();
    }
    // A single empty field stays empty in the result: "10", "", "0", "1" gives "10..0.1".
    return allEmpty ? QStringLiteral("0.0.0.0") : parts.join(QLatin1Char('.'));
}

void IPAddressEdite::setAddress(QString address)
{
    // Empty parts are dropped before counting, so "1..2.3.4" still fills the fields, while
    // "1..3.4" has three parts and gives zeros. Each field that changes emits its own signal, so
    // listeners see mixed addresses on the way.
    const QStringList parts = address.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (int i = 0; i < 4; ++i)
        octets[i]->setText(parts.size() == 4 ? parts[i] : QStringLiteral("0"));
}

void IPAddressEdite::setReadOnly(bool readOnly)
{
    for (QLineEdit* octet : octets)
        octet->setReadOnly(readOnly);
}
