#pragma once
// An IPv4 address typed on a keyboard: four fields of up to three digits (0 to 255 as typed)
// with dots between them. A full stop moves to the next field. Unlike the touch address editor,
// it opens no on-screen keypad.
#include <QWidget>

class QLineEdit;

class IPAddressEdite : public QWidget {
    Q_OBJECT
public:
    explicit IPAddressEdite(QWidget* parent = nullptr);
    ~IPAddressEdite() override;

    // The four fields joined with "."; "0.0.0.0" when all are empty.
    QString getAddress() const;
    // Exactly four non-empty parts fill the fields as given (without range check); anything
    // else puts "0" into every field.
    void setAddress(QString address);
    void setReadOnly(bool readOnly);

    bool eventFilter(QObject* watched, QEvent* e) override;

    QLineEdit* octets[4] = {};

signals:
    void sigChangeStr(QString text);
};
