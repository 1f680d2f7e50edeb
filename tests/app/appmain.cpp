// The test program's main: the application object is MApplication, as in the appliance. Each
// test runs in a fresh program folder with the command runner recording and the clock reset.
#include "apptest.h"

#include "mainwin/mapplication.h"
#include "platform/sys/clock.h"
#include "platform/sys/commandrunner.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> gFolder;
QString gStartDir;

class FolderListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        gFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mmapp-XXXXXX"));
        QDir::setCurrent(gFolder->path());
        QDir().mkpath(QStringLiteral("sysroot"));
        qputenv("MM_SYSROOT", QFile::encodeName(gFolder->path() + QStringLiteral("/sysroot")));
        CommandRunner::instance().reset();
        CommandRunner::instance().setMode(CommandRunner::Mode::Recording);
        Clock::reset();
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        CommandRunner::instance().reset();
        Clock::reset();
        QDir::setCurrent(gStartDir);
        gFolder.reset();
    }
};

}  // namespace

namespace apptest {
QString folder()
{
    return gFolder ? gFolder->path() : QDir::currentPath();
}
}  // namespace apptest

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("MM_UNDER_TEST", "1");
    MApplication::_instance = new MApplication(argc, argv);
    gStartDir = QDir::currentPath();
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FolderListener);
    return RUN_ALL_TESTS();
}
