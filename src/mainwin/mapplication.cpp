#include "mainwin/mapplication.h"

MApplication* MApplication::_instance = nullptr;

MApplication::MApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    _instance = this;
}
