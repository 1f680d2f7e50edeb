#pragma once
// What one paint of the camera view's own page shows, decided once before its steps paint it
// (cammerwidget_paint.cpp, cammerwidget_arealabels.cpp), and where each step left what the later
// ones keep clear of.
#include "camview/cammerwidget.h"
#include "camview/viewstate.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVector>

class WizardPara;

struct CammerWidget::ViewScene {
    viewpaint::WindowState s;
    const WizardPara* wp = nullptr;
    bool templateSource = false, liveSource = false;
    const CammerSingleton* set = nullptr;  // the template page's set, else the running one
    int d = 0;                             // the detection shown
    bool detectionOk = false;              // a set and a valid detection
    int count = 0;                         // its areas
    bool shown = false;                    // the camera shown alone (zoomed)
    bool notJudged = false;                // the detection was not judged ...
    int notJudgedArea = -1;                // ... for the area its reason names (-1: the whole)
    bool keptLatch = false;                // an NG latch kept through a restart
    bool keptShown = false;                // ... shown on the picture it was judged on
    bool verdictUnknown = false;           // ... without it: no area shows a verdict
    const KeptReading* kept = nullptr;     // the kept picture's reading
    QTransform pictureTransform;           // kept picture pixels to widget pixels
    bool keptTextsSmall = false;           // its texts reach the screen too small to read
    bool markShown = false;                // the result mark
    bool roisShown = false;                // the areas with their values
    QTransform windowScale;                // window coordinates to widget pixels
    QTransform roiTransform;               // as the painter draws the result mark and the areas

    // The status line: its pen, lines, left end, first baseline and line step (window
    // coordinates), its bands (widget pixels).
    QColor pen;
    QStringList statusLines;
    int leftX = 5, statusY = 40, statusStep = 0;
    QVector<QRect> statusBands;

    // Where the shown results stand (widget pixels): every result and, of them, the texts (the result
    // mark and the areas' labels); what no text covers: the result mark and the areas marked NG,
    // by area its area marked NG (null for none) and its outline's bounds.
    QVector<QRect> results, resultTexts;
    QRect markBand;
    QVector<QRect> ngAreas, ngAreaOf, ngOutlineOf;
    QString selectedText;  // the selected area's text on the template page

    // Area j shows no verdict.
    bool unmarked(int j) const;
    // The kept picture marks area j NG.
    bool keptNg(int j) const;
    // Area j has a shape the view draws.
    bool shapeKnown(int j) const;
};
