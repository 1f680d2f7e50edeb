#pragma once
// The ROI editor screen: a column of choices and buttons over the camera views, from which the
// operator chooses what the views show, edits ROIs and templates and handles a latched NG. One
// instance, kept in RiZuDovezo::drawRoiWidget.
//
// Built so far: the record picture the camera views paint while the editor shows the stored OK
// or NG pictures (image sources 3 and 4).
#include <QImage>
#include <QString>
#include <QWidget>

class DrawROIWidget : public QWidget {
    Q_OBJECT
public:
    explicit DrawROIWidget(QWidget* parent = nullptr);

    QString picName;    // file name, without ".jpg", of the record picture shown
    QImage picImage;    // the record picture shown; painted while picCount > 0
    int picCamera = 0;  // camera of the record pictures
    int picCount = 0;   // record pictures listed
    int picIndex = 0;   // the shown one, from 0

public slots:
    // The alarm help: the help viewer on its alarm page.
    void SlotHelp();
};
