// The remote-platform agent: pynet_monitor <path of the network service settings file>.
// Started detached by the appliance while its agent link is switched on, killed by name when it
// is switched off or restarted. Keeps the reports it receives in received.jsonl beside itself.
#include "agentserver.h"

#include <QCoreApplication>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Nothing to show: the appliance does not read the agent's output.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO)
            close(null);
    }
    QCoreApplication app(argc, argv);
    const QString settings = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    AgentServer agent(settings, QCoreApplication::applicationDirPath() + QStringLiteral("/received.jsonl"));
    agent.start();
    const QString control = qEnvironmentVariable("MM_AGENT_CONTROL");
    if (!control.isEmpty())
        agent.listenControl(control);
    return app.exec();
}
