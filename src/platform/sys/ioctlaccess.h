#pragma once
#include <functional>

// Device ioctls go through here so that tests can watch the request words instead of
// reaching a device that is not present.
using IoctlHook = std::function<int(int fd, unsigned long request, void* arg)>;

int sysIoctl(int fd, unsigned long request, void* arg);
void setIoctlHook(IoctlHook hook);  // an empty hook restores the real ioctl
