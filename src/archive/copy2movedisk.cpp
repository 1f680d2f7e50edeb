#include "archive/copy2movedisk.h"

#include <QDebug>

Copy2MoveDisk* Copy2MoveDisk::_instance = nullptr;

Copy2MoveDisk::Copy2MoveDisk(QObject* parent)
    : QObject(parent)
{
}

Copy2MoveDisk::~Copy2MoveDisk()
{
    stop();
}

Copy2MoveDisk* Copy2MoveDisk::getInstance()
{
    if (!_instance)
        _instance = new Copy2MoveDisk(nullptr);
    return _instance;
}

void Copy2MoveDisk::start()
{
    qWarning("USB image archive: not available in this build, no picture is copied to a USB disk");
}

void Copy2MoveDisk::stop()
{
    stopped = true;
    _future.waitForFinished();
}

void Copy2MoveDisk::add_map_actqueue(const QString& srcDir, const QString& baseName, const QImage& image)
{
    Q_UNUSED(srcDir)
    Q_UNUSED(baseName)
    Q_UNUSED(image)
    if (stopped || prepath.isEmpty())
        return;
}

void Copy2MoveDisk::diskInfoChange(QVector<UPanInfo> infos)
{
    Q_UNUSED(infos)
}
