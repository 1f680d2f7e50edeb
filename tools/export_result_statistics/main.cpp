// export_result_statistics <day file>[,<day file>...]
// Writes a result folder per date into ./ResStatistics (day files of one date are added up into
// one) and prints "Done <path>" for each file;
// a file that cannot be exported gives "Failed <path>: <reason>" on standard error and exit
// code 1; one that is there but cannot be read gives "Unreadable <date> <path>: <reason>" on
// standard output before, and its date's folder says so. No argument, or an empty one, exports nothing and succeeds.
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
    const QStringList paths = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const statsexport::Exported& r : statsexport::exportDays(paths, QStringLiteral("./ResStatistics"))) {
        if (r.unreadable) {
            std::printf("Unreadable %s %s: %s\n", qPrintable(r.date), qPrintable(r.path), qPrintable(r.error));
            std::fflush(stdout);
        }
        if (r.unreadable || r.folder.isEmpty()) {
            std::fprintf(stderr, "Failed %s: %s\n", qPrintable(r.path), qPrintable(r.error));
            ++failed;
            continue;
        }
        std::printf("Done %s\n", qPrintable(r.path));
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
