#pragma once
// The network settings dialog (gpNetDialog): one row per network card with its link mark,
// speed and edit button; the remote-platform client settings (agent link, video and HTTP API
// switches, device name, server address) with the live agent link state; and a ping tool.
// Confirming writes the client settings into ./cnt_net/config.json and restarts the network
// services; card edits are saved at once. Address fields of its card editor open the numeric
// keypad inside it.
#include "widgets/ccomp_dialogframe.h"

#include <QMap>

class Edit;
class EditIP;
class QCheckBox;
class QLabel;
class AsyncChild;
class QPushButton;
class QTimer;
class TextShowWidget;

class NetworkSettingDialog : public CComp_DialogFrame {
    Q_OBJECT
public:
    explicit NetworkSettingDialog(QWidget* parent = nullptr);
    ~NetworkSettingDialog() override;

    struct stuconfig {
        QString devicename;
        QString serveraddr;
        QString serverport = QStringLiteral("10432");
        bool workapifunc = false;
        bool worknetfunc = false;
        bool workvideo = false;
        QString videoapp_dir;
        QString workspace;
    };

    // Reads the client settings from ./cnt_net/config.json; false when it was not read.
    bool ininconfig();

    QMap<QString, QWidget*> cardItems;
    QTimer* stateTimer = nullptr;
    QTimer* linkTimer = nullptr;
    QTimer* pingTimer = nullptr;
    QCheckBox* chkNetFunc = nullptr;
    QCheckBox* chkApiFunc = nullptr;
    QCheckBox* chkVideo = nullptr;
    Edit* editDeviceName = nullptr;
    EditIP* editServer = nullptr;
    QLabel* lab_showstate = nullptr;
    TextShowWidget* pingPanel = nullptr;
    AsyncChild* pingProcess = nullptr;
    Edit* editPingAddr = nullptr;
    QPushButton* btnPing = nullptr;
    QPushButton* btnRefresh = nullptr;
    stuconfig config;

    // The text shown for an agent link state.
    static QString linkStateText(int state);

public slots:
    void slotTimeout_ChKState();
    void slotTimeout_QRNState();
    void slotUpdateAll();
    void slotUpdateQRN();
    void slotStartPing();
    void slotStopPing();
    void slotPingOutput();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};

// Created without parent on first use by the settings dialog and kept; null until then.
extern NetworkSettingDialog* gpNetDialog;

// What the settings dialog's network button does: creates the one dialog on first use, runs it
// modally, saves the client settings and restarts the services when it was confirmed, and ends a
// long press in progress. Returns the dialog's result.
int openNetworkSettingDialog();
