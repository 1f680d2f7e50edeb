#pragma once
#include <QString>

namespace apptest {
QString folder();  // the current test's program folder (the working directory)
}
