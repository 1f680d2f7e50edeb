#include "stats/statisticswidget.h"


StatisticsWidget* StatisticsWidget::instance = nullptr;

StatisticsWidget::StatisticsWidget(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    setFixedSize(1920, 1080);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    hide();
}

StatisticsWidget::~StatisticsWidget()
{
    if (instance == this)
        instance = nullptr;
}

StatisticsWidget* StatisticsWidget::getInstance()
{
    if (!instance)
        instance = new StatisticsWidget(nullptr);
    return instance;
}
