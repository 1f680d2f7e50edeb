#pragma once
// The parts of the start-up sequence that main() runs around the main window: the environment
// probe and the waits for the network card script and the cameras.
#include <QString>

class SplashFrame;

// What the start-up waits on. The real one asks the shell and sleeps; tests answer at once.
class StartUpContext {
public:
    virtual ~StartUpContext() = default;
    // The start-up environment probe (isOpen_Env).
    virtual bool probe();
    // One second of waiting; the splash keeps repainting meanwhile.
    virtual void waitOneSecond();
};

// True when the shell reports QT_QPA_PLATFORM_PLUGIN_PATH as the development set-up's plug-in
// folder: then the appliance's waits are skipped.
bool isOpen_Env();
extern const char kDevelopmentPluginPath[];

// Start-up steps 8 and 9: on the appliance (probe false) the network card script is started
// detached and fifteen 1 s waits let it and the cameras come up, with splash steps 6 to 42;
// then step 50 in every case.
void waitForEnvironment(StartUpContext& ctx, SplashFrame* splash);
