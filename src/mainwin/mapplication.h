#pragma once
#include <QApplication>

// The application object of the appliance.
class MApplication : public QApplication {
    Q_OBJECT
public:
    MApplication(int& argc, char** argv);
    static MApplication* _instance;
};
