#include "archive/upaninfo.h"
#include "core/globals.h"
#include "mainwin/mapplication.h"
#include "mainwin/rizudovezo.h"

#include <QScreen>
#include <QTextCodec>

int main(int argc, char* argv[])
{
    // Types that travel through queued signals.
    qRegisterMetaType<UPanInfo>("UPanInfo");
    qRegisterMetaType<QVector<UPanInfo>>("QVector<UPanInfo>");

    MApplication app(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    RiZuDovezo win;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    gShowW = screen.width();
    gShowH = screen.height();
    win.showFullScreen();
    return app.exec();
}
