#pragma once
// An hourly bar chart of one shift: per hour a green OK bar and a red NG bar side by side,
// the hour under them, the value on each bar and a legend at the top right. The painting is a
// free function so that the export program draws the same charts into its pictures.
#include <QList>
#include <QWidget>

class QPainter;

// The geometry of a chart of size w x h with barCount hour slots whose largest value is maxY.
struct HistogramGeometry {
    int slot = 0;      // pixels per hour slot
    float half = 0;    // width of one bar
    float scale = 0;   // pixels per counted result
    int center(int i) const { return (i + 1) * slot + 20; }  // x of hour slot i's tick
};
HistogramGeometry histogramGeometry(int w, int h, int barCount, int maxY);

// Paints the chart into (0, 0, w, h) of p; no background. The legend texts are the OK and NG
// captions. Only as many hours as the shortest list holds are drawn.
void paintHistogram(QPainter& p, int w, int h, const QList<int>& hours, const QList<int>& ok,
                    const QList<int>& ng, const QString& okCaption, const QString& ngCaption);

class Histogram : public QWidget {
    Q_OBJECT
public:
    Histogram(QWidget* parent, QList<int> hours, QList<int> ok, QList<int> ng);

    void modifyDataAxisX(QList<int> hours);
    void modifyDataAxisY(QList<int> ok, QList<int> ng);
    void modifyDataAxisY1(QList<int> ok);
    void modifyDataAxisY2(QList<int> ng);

    QList<int> hours;
    QList<int> okCounts;
    QList<int> ngCounts;
    int barCount = 0;
    int maxY = 0;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void clcMaxY();
    void recount();
};
