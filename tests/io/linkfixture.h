#pragma once
// Shared set-up of the I/O board link tests: fresh device globals, a parameter set, the
// simulated board linked at the sysroot's "/dev/ttyS<port>", and the link itself.
#include "core/controlport.h"
#include "core/globals.h"
#include "params/wizardpara.h"
#include "support/boardsim.h"
#include "support/testsupport.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

class LinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!pMutexIO)
            pMutexIO = new QMutex;
        gDataIn = gDataOut = 0;
        for (std::atomic<qint32>& t : gFTemp)
            t = 0;
        gisBeepUsed = false;
        gisSafeDoorOpen = false;
        gIOID = 0;
        gisCOM = 0;
        gpWPara = &para;
    }

    void TearDown() override
    {
        port.reset();
        board.reset();
        gpWPara = nullptr;
    }

    // Starts the simulated board on "/dev/ttyS<n>" of the sysroot.
    void startBoard(int initialInputs = 0, int n = 0)
    {
        board = std::make_unique<mmtest::BoardSim>(
            QStringList{mmtest::sysRoot() + QStringLiteral("/dev/ttyS%1").arg(n)});
        ASSERT_TRUE(board->start(initialInputs));
    }

    // Builds the link; with `poll` the polling thread runs and its input-change signals are
    // counted as they are emitted.
    void startLink(bool poll = true)
    {
        port = std::make_unique<ControlPort>();
        if (poll) {
            // As InitIOThread builds it, with the counter connected before the thread starts:
            // the thread's start orders the connection before every emission.
            port->ioThread = new IOThread();
            QObject::connect(port->ioThread, &IOThread::sigIOChange, port->ioThread,
                             [this] { ++inputSignals; }, Qt::DirectConnection);
            port->ioThread->start(QThread::InheritPriority);
        }
    }

    static int dataIn()
    {
        QMutexLocker lock(pMutexIO);
        return gDataIn;
    }

    // Waits until the link has taken the input word from the board.
    bool waitForInputs(int word, int timeoutMs = 10000)
    {
        return mmtest::waitUntil([&] { return dataIn() == word; }, timeoutMs);
    }

    // Waits until the board has answered at least `more` further status requests, so that
    // everything sent before has been through the link.
    bool waitForPolls(long more = 3, int timeoutMs = 10000)
    {
        const long start = board->state().cmd2;
        return mmtest::waitUntil([&] { return board->state().cmd2 >= start + more; }, timeoutMs);
    }

    WizardPara para;
    std::unique_ptr<mmtest::BoardSim> board;
    std::unique_ptr<ControlPort> port;
    std::atomic<int> inputSignals{0};
};
