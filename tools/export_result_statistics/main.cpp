// export_result_statistics <day file>[,<day file>...]
// Writes a result folder per day file into ./ResStatistics and prints "Done <path>" for each;
// a file that cannot be exported gives "Failed <path>: <reason>" on standard error and exit
// code 1. No argument, or an empty one, exports nothing and succeeds.
#include "statisticsexport.h"

#include "core/globals.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (numCamera <= 0)
        numCamera = 1;
    const QString list = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int failed = 0;
    for (const QString& path : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString error;
        const QString folder = statsexport::exportDay(path, QStringLiteral("./ResStatistics"), &error);
        if (folder.isEmpty()) {
            std::fprintf(stderr, "Failed %s: %s\n", qPrintable(path), qPrintable(error));
            ++failed;
            continue;
        }
        std::printf("Done %s\n", qPrintable(path));
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
