#pragma once
// A finger on a screen of gShowW x gShowH, in process: where a control can be touched, and a tap
// that reaches it as a touch does, through its window (the window hands it to whatever widget
// lies at the point), never by calling the control.
#include <QPoint>

class QWidget;

namespace mmtest {

// The middle of w in global coordinates, when w lies whole on the screen and within every widget
// around it, and a touch there lands on w (no label or panel over it takes it); a null point
// otherwise. Its window must be shown.
QPoint touchPoint(const QWidget* w);
// A press and release at w's touch point, delivered to its window; false (and nothing pressed)
// when w has none.
bool tap(QWidget* w);
// Taps the scroll bars of the areas around w (a page at a time, towards it) until w has a touch
// point; false when it never gets one.
bool scrollIntoReach(QWidget* w, int maxTaps = 40);

} // namespace mmtest
