#pragma once
// The clock setting of the settings dialog: a question box holding a date-time editor, with
// Confirm and Cancel. The caller shows the current time in the editor, runs exec() and on 1 sets
// the clocks through the editor.
#include "widgets/choosebox.h"

class EditDateTime;

class ModifyTimeWidget : public ChooseBox {
    Q_OBJECT
public:
    explicit ModifyTimeWidget(QWidget* parent = nullptr);

    EditDateTime* editor = nullptr;

    QVector<BoxedText> paintedTexts() const override;  // none: the box paints no question

protected:
    void paintEvent(QPaintEvent* e) override;
};
