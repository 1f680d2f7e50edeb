// The ROI editor's drawing tools, ROI deletion and ignore-point commands. Their buttons are
// built and connected with the column; the tools themselves come with ROI editing and live in
// these slots.
#include "camview/drawroiwidget.h"

void DrawROIWidget::SlotCopyArea() {}
void DrawROIWidget::SlotDrawHand() {}
void DrawROIWidget::SlotDrawRect() {}
void DrawROIWidget::SlotDrawCircle() {}
void DrawROIWidget::SlotDrawPloygn() {}
void DrawROIWidget::SlotDeleteROI() {}
void DrawROIWidget::SlotDeleteAllROI() {}
void DrawROIWidget::SlotShowHideAlarmPoint() {}
void DrawROIWidget::SlotIgnoreAlarmPoint() {}
void DrawROIWidget::SlotDeleteIgnorePoint() {}
void DrawROIWidget::startDrawPloygn() {}
