#include "core/globals.h"
#include "mainwin/mapplication.h"
#include "mainwin/rizudovezo.h"

#include <QScreen>
#include <QTextCodec>

int main(int argc, char* argv[])
{
    MApplication app(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    RiZuDovezo win;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    gShowW = screen.width();
    gShowH = screen.height();
    win.showFullScreen();
    return app.exec();
}
