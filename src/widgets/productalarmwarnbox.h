#pragma once
// The production limit alarm: acknowledging it releases mould closing and the alarm output and
// restarts the production count.
#include "widgets/warnbox.h"

class ProductAlarmWarnBox : public WarnBox {
    Q_OBJECT
public:
    explicit ProductAlarmWarnBox(QWidget* parent = nullptr);

public slots:
    void accept() override;
};
