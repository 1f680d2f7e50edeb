/*
 * Loads the camera plug-ins, collects the cameras they list and arranges them by the serial
 * numbers remembered in SN.db. The lists are passed on through members: loadPlugins fills plugins,
 * loadCameraSN fills serialNumbers, findCameras fills cameras, and sortCamera combines the last
 * two, so each step relies on the ones before it. A new order goes into serialNumbers first and
 * then through saveCameraSN, which falls back to storedSerialNumbers when the database refuses it.
 */
#include "engine/cameramanager.h"

#include "core/durablefile.h"
#include "core/globals.h"
#include "core/savefailurerows.h"
#include "mainwin/rizudovezo.h"
#include "platform/sys/commandrunner.h"
#include "widgets/choosebox.h"
#include "widgets/warnbox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPluginLoader>
#include <QSqlError>

namespace {

// Also the limit of what is saved: serial numbers from the ninth on stay in memory only.
const int kRememberedSlots = 8;   // rows serialNB0 .. serialNB7
// The "0" written into an unused slot is one character long, so this lower bound is what makes
// loadCameraSN skip it.
const int kMinSerial = 8;         // a stored value counts as a serial number from 8 ...
const int kMaxSerial = 256;       // ... to 256 characters

} // namespace

CameraManager* CameraManager::_instance = nullptr;

CameraManager* CameraManager::getInstance()
{
    if (!_instance)
        _instance = new CameraManager;
    return _instance;
}

CameraManager::CameraManager()
{
    registerCameraMetaTypes();
}

CameraManager::~CameraManager()
{
    // The query is released first, since a statement still held would keep the SQLite connection
    // in use while it closes.
    snQuery = QSqlQuery();
    if (snDatabase.isOpen())
        snDatabase.close();
    // Only the registered instance clears the pointer; getInstance then creates a new manager on
    // its next call.
    if (_instance == this)
        _instance = nullptr;
}

void CameraManager::loadPlugins()
{
    qInfo() << "Start loading plugins.";
    QDir dir(QCoreApplication::applicationDirPath());
    if (!dir.cd(QStringLiteral("Plugins")) || !dir.cd(QStringLiteral("Cameras")))
        return;
    loadPlugins(dir.absolutePath());
}

void CameraManager::loadPlugins(const QString& folder)
{
    qDebug() << "Loading camera plugins.";
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Unsorted);
    for (const QString& name : files) {
        auto* loader = new QPluginLoader(dir.absoluteFilePath(name));
        loaders.append(loader);
        // instance() loads the library on demand and returns null when that fails. The loader is
        // already in the list by then, so loaders also holds the failed ones.
        QObject* root = loader->instance();
        if (!loader->isLoaded())
            qWarning().noquote() << "Cameras plugins load fail:" << name << loader->errorString();
        if (!root)
            continue;
        // A library whose root object does not implement the interface stays loaded but never
        // enters plugins.
        if (auto* camera = qobject_cast<CameraInterface*>(root)) {
            qInfo().noquote() << "Cameras plugins" << name << "load sucess.";
            plugins.append(camera);
        }
    }
}

bool CameraManager::openSnDatabase()
{
    const QString name = QStringLiteral("dbT");
    snQuery = QSqlQuery();
    // An existing connection is reused without being opened (the false), because adding the same
    // name again would replace it. It is closed next so that the file name can be set before
    // open().
    snDatabase = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    snDatabase.close();
    snDatabase.setDatabaseName(QStringLiteral("SN.db"));
    if (!snDatabase.open())
        return false;
    // SQLite opens any file and even creates a missing one; a file that is no database shows
    // only at the first statement, and counts as one that does not open.
    QSqlQuery probe(snDatabase);
    if (!probe.exec(QStringLiteral("select count(*) from sqlite_master"))) {
        qWarning().noquote() << "SN.db is not usable:" << probe.lastError().text();
        // The failed statement is let go before its connection is closed.
        probe = QSqlQuery();
        snDatabase.close();
        return false;
    }
    return true;
}

void CameraManager::loadCameraSN()
{
    if (!openSnDatabase()) {
        if (gpWarnBox) {
            gpWarnBox->setText(gaLanStr[160][gLan]);
            gpWarnBox->exec();
        }
        // The factory copy laid by the durable writer: a cut leaves no half file.
        QString why;
        if (!copyFileDurably(QStringLiteral("./paraGroup/default/SN.db"), QStringLiteral("SN.db"), &why))
            qCritical().noquote() << "the factory SN.db cannot be laid:" << why;
        CommandRunner& run = CommandRunner::instance();
        // Requested before the reboot so that the copied file is flushed to disk first.
        run.shell(QStringLiteral("sync"));
        run.shell(QStringLiteral("reboot"));
    }
    snQuery = QSqlQuery(snDatabase);
    // A fresh SN.db (created by SQLite because the file was missing) has no table yet: without
    // it nothing could ever be remembered.
    snQuery.exec(QStringLiteral("create table if not exists sysparam(name text, value text)"));

    for (int i = 0; i < kRememberedSlots; ++i) {
        snQuery.prepare(QStringLiteral("select value from sysparam where name=?"));
        snQuery.addBindValue(QStringLiteral("serialNB%1").arg(i));
        snQuery.exec();
        if (snQuery.next()) {
            const QString value = snQuery.value(0).toString();
            // Skipped slots leave no gap: with valid values in slots 0 and 2 only, the value of
            // slot 2 becomes entry 1 of serialNumbers.
            if (value.size() >= kMinSerial && value.size() <= kMaxSerial)
                serialNumbers.append(value);
        } else {
            // The row must exist from here on, because saveCameraSN only updates: an update that
            // matches no row succeeds without storing anything.
            snQuery.prepare(QStringLiteral("insert into sysparam values(?, '0')"));
            snQuery.addBindValue(QStringLiteral("serialNB%1").arg(i));
            snQuery.exec();
        }
    }
    // The copy that saveCameraSN restores after a failed save.
    storedSerialNumbers = serialNumbers;
}

void CameraManager::findCameras()
{
    cameras.clear();
    QVector<_cameraInfo> spare;
    for (CameraInterface* plugin : plugins) {
        const QVector<_cameraInfo> found = plugin->findCameras();
        qInfo().noquote() << plugin->pluginName() << "find camera count:" << found.size();
        // Type flags of 0 mean a simulation plug-in. Its cameras are held back and used only when
        // no other plug-in lists one, so real and simulated cameras are never mixed in the result.
        if (plugin->typeFlags() != 0)
            cameras += found;
        else
            spare += found;
    }
    simulated = false;
    if (cameras.isEmpty()) {
        cameras = spare;
        simulated = true;
    }
}

void CameraManager::findSumulateCameras()
{
    simulated = true;
    cameras.clear();
    for (CameraInterface* plugin : plugins) {
        if (plugin->typeFlags() == 0)
            cameras += plugin->findCameras();
    }
}

// Puts the cameras with remembered serial numbers first, in remembered order, and the others
// behind them in the order found. With B, A remembered and A, C, B found, the result is B, A, C. A
// remembered number without a camera takes no position, so the later ones move up.
void CameraManager::sortCamera()
{
    qInfo() << "sortCamera";
    QVector<_cameraInfo> rest = cameras;
    QVector<_cameraInfo> result;
    for (const QString& serial : serialNumbers) {
        qInfo().noquote() << serial;
        // From the last to the first: cameras sharing a serial number all take this position,
        // the later-found one first.
        for (int i = rest.size() - 1; i >= 0; --i) {
            if (cameraSerialNumber(rest.at(i)) == serial) {
                result.append(rest.at(i));
                rest.removeAt(i);
            }
        }
    }
    result += rest;
    cameras = result;
}

void CameraManager::checkCameraCount()
{
    // Only numbers are compared, not the serials themselves: 3 remembered and 2 found asks the
    // operator, while one camera exchanged for another does not. An empty memory, as on a first
    // start, does not count as a change.
    const bool changed = !simulated && !serialNumbers.isEmpty() && serialNumbers.size() != cameras.size();
    if (!simulated && !changed)
        return;
    if (!askBox(gaLanStr[simulated ? 134 : 360][gLan], QSize(gShowW, gShowH)))
        return;
    // The cameras present now become the remembered order, which makes the counts agree at the
    // next start.
    resetCameraSN();
    if (!saveCameraSN()) {
        tellOrderNotSaved();  // nothing forgotten: no restart
        return;
    }
    if (simulated)
        return;
    if (gpWin)
        gpWin->FLushAll();
    CommandRunner::instance().shell(QStringLiteral("reboot"));
}

CameraInterface* CameraManager::createCamera(_cameraInfo info)
{
    CameraInterface* made = nullptr;
    for (CameraInterface* plugin : plugins) {
        if (plugin->pluginName() == info.pluginName)
            made = plugin->createCamera(info);
    }
    return made;
}

// Changes the list in memory only; SN.db keeps the former order until saveCameraSN runs.
void CameraManager::resetCameraSN()
{
    serialNumbers.clear();
    for (const _cameraInfo& c : cameras)
        serialNumbers.append(cameraSerialNumber(c));
}

bool CameraManager::resortCameraSN(QVector<int> order)
{
    // Surplus entries of the longer list are ignored; when order is the shorter one, the cameras
    // beyond it are not remembered.
    const int n = qMin(order.size(), cameras.size());
    if (n == 0) {
        qWarning() << "camera order refused, no camera found";
        return false;
    }
    QVector<bool> taken(n, false);
    for (int i = 0; i < n; ++i) {
        const int to = order.at(i);
        // The range test must come first, as it keeps taken.at(to) within bounds. n different
        // values within 0..n-1 use each position exactly once, so the loop below leaves no entry
        // empty.
        if (to < 0 || to >= n || taken.at(to)) {
            qWarning() << "camera order refused, not a permutation:" << order;
            return false;
        }
        taken[to] = true;
    }
    // Serials A, B, C with order 2, 0, 1 become B, C, A. The cameras list itself keeps its order
    // until sortCamera runs again.
    serialNumbers = QVector<QString>(n);
    for (int i = 0; i < n; ++i)
        serialNumbers[order.at(i)] = cameraSerialNumber(cameras.at(i));
    return saveCameraSN();
}

bool CameraManager::saveCameraSN()
{
    qInfo() << "saveCameraSN";
    // One transaction: SN.db takes the whole order or keeps the one it held.
    bool ok = snDatabase.isOpen() && snDatabase.transaction();
    QString why = ok ? QString() : QStringLiteral("no transaction: ") + snDatabase.lastError().text();
    // After the first failure the remaining calls do nothing, so why keeps the error that caused
    // it.
    auto set = [&](const QString& name, const QString& value) {
        if (!ok)
            return;
        snQuery.prepare(QStringLiteral("update sysparam set value=? where name=?"));
        snQuery.addBindValue(value);
        snQuery.addBindValue(name);
        ok = snQuery.exec();
        if (!ok)
            why = snQuery.lastError().text();
    };
    // Every slot is written, not just the used ones: three serial numbers fill slots 0..2 and put
    // "0" into 3..7, which wipes entries of a longer former order.
    for (int i = 0; i < kRememberedSlots; ++i)
        set(QStringLiteral("serialNB%1").arg(i), i < serialNumbers.size() ? serialNumbers.at(i) : QStringLiteral("0"));
    // Ends the last statement so that it is not still active when the transaction is committed or
    // rolled back.
    snQuery.finish();
    if (ok && !snDatabase.commit()) {
        ok = false;
        why = snDatabase.lastError().text();
    }
    if (!ok) {
        if (snDatabase.isOpen())
            snDatabase.rollback();
        qCritical().noquote() << "SN.db: the camera order is not saved, the cameras keep the order it holds:" << why;
        // Memory goes back to the stored order, so a later sortCamera cannot apply one that was
        // never saved.
        serialNumbers = storedSerialNumbers;
        return false;
    }
    // Updated only after the commit, so it always names an order the database accepted.
    storedSerialNumbers = serialNumbers;
    for (int i = 0; i < serialNumbers.size(); ++i) {
        qInfo().noquote() << serialNumbers.at(i);
        if (gpWin)
            gpWin->InsertRecord(QStringLiteral("Save SN %1: %2").arg(i + 1).arg(serialNumbers.at(i)), QStringLiteral("info"));
    }
    return true;
}

void CameraManager::tellOrderNotSaved()
{
    // Without a warning box the operator is told nothing here; the critical log line of
    // saveCameraSN remains.
    if (!gpWarnBox)
        return;
    gpWarnBox->setText(gaLanStr[SaveFailureRow::kCameraOrderNotSaved][gLan]);
    gpWarnBox->exec();
}
