#pragma once

// OpenCV's parallel loops run on worker threads the library makes when it is first asked for them,
// and a thread made takes the priority of the thread that makes it. Work beside the cycle runs at
// the lowest priority (platform/sys/workthreads.h): had it asked first, the cycle's region work
// would run on workers a busy machine starves. Called once by the cycle's thread at the start,
// before any work beside the cycle starts: every worker the library will use is made then, at the
// cycle's priority.
void startCvWorkersAtCyclePriority();
