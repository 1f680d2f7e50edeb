#pragma once
#include <QObject>
#include <QString>
#include <cstddef>

// Routes every Qt message of the program into the log files under ./cnt_net/workspace/log/,
// writes crash reports there, and at start moves the previous run's log aside as a numbered
// archive (at most 20 kept). Also creates ./cnt_net/workspace/log_stdout/ and keeps at most 50
// files in it. One instance, created by the start-up sequence and never destroyed.
class LogManager : public QObject {
    Q_OBJECT
public:
    explicit LogManager(QObject* parent = nullptr);

    static LogManager* __instance;

    static void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // The start-up clean-up of the log folder (runs before the logging library starts).
    static void clearup_cachelogfile();
    // Keeps the 50 newest files of the stdout folder.
    static void pruneStdoutFolder();
};

// The crash-report writer handed to the logging library.
void SignalHandle(const char* data, size_t size);
