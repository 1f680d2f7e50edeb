#pragma once
// The LCD backlight, the front-panel LEDs and the watchdog-run flag.
//
// Both go through the LED device (descriptor gfLED, opened by main); machines whose CPU cannot
// drive the backlight through that device switch it with the kernel's backlight power file.
#include <functional>

// Switches the backlight on (on non-zero) or off and records it in gpWin->backlightOff.
void LCDOnOff(int on);
// Sets LED bit n (0..7) to on & 1 and sends the whole eight-bit mask to the device.
void LEDOnOff(int n, int on);
// Clears the watchdog-run flag, then blocks the calling thread for 1 s.
void StopWTD();
// StopWTD(), then ends the process with the exit status code, without further clean-up.
// While an exit hook is set (tests), the hook receives the code in place of the ending and
// Exit returns: callers return at once after it.
void Exit(int code);
using ExitHook = std::function<void(int code)>;
void setExitHook(ExitHook hook);  // empty: Exit ends the process again

// Request words of the LED device.
constexpr unsigned long kLedBacklightOn = 0x5A018B00;
constexpr unsigned long kLedBacklightOff = 0x5A018A00;
constexpr unsigned long kLedSetMask = 0x5A018000;  // OR the eight LED bits
