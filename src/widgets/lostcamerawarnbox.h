#pragma once
// Shown while a camera is lost. Its button powers the machine off, after an operation-log line,
// the watchdog stop and a flush of everything pending.
#include "widgets/warnbox.h"

class LostCameraWarnBox : public WarnBox {
    Q_OBJECT
public:
    explicit LostCameraWarnBox(QWidget* parent = nullptr);

public slots:
    void accept() override;

protected:
    void hideEvent(QHideEvent* e) override;
};
