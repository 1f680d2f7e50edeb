// A Qt plug-in of another kind: its root object does not implement the camera interface.
#include <QObject>
#include <QtPlugin>

class NotACameraPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.mouldmonitor.test.notacamera")
};

#include "notacameraplugin.moc"
