#pragma once
// The controller end of the camera discovery protocol: broadcasts discovery on every local
// network and collects the devices that answer, gives devices on a foreign network or on an
// address already in use a free address in the controller's network, sets the clocks of all
// devices and asks one device to restart its service.
#include "netcore/udp_acam_gvcp.h"
#include "netcore/udp_core.h"

#include <QList>
#include <QMap>

class UDP_ACam_Client : public UDP_Core {
    Q_OBJECT
public:
    static constexpr int kDiscoveryWaitMs = 500;
    static constexpr int kForceIPWaitMs = 1000;
    static constexpr int kUpdateTimeWaitMs = 200;
    static constexpr int kReaddressTries = 250;

    // Listens on 255.255.255.255:10400 (a failure is not reported), then sets the clocks of
    // the devices it reaches, which takes at least 200 ms.
    explicit UDP_ACam_Client(QObject* parent = nullptr);
    ~UDP_ACam_Client() override;

    QMap<QString, gvcp_discover_ack_payload> findCamera();
    void ActForceIP();
    void ActUpdateTime();
    void ActRebootDaemon(const QString& id);
    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override;

    // The readdressing plan for the devices of `cameras` as they stand: one entry per device
    // that is to get a new address (name: the controller address it answered through, ip and
    // gateway: the new address, netmask, mac: the device id).
    QList<DeviceNetInfo_Detail> planForceIP();

    static std::string gvcp_cmd_discover();
    static std::string gvcp_cmd_uptime();
    static std::string gvcp_cmd_rebootdaemon();
    static std::string gvcp_cmd_forceip(char* ip, char* netmask, char* gateway, char* id);

    // The devices heard since the last discovery, by device id: the payload of their last
    // discovery acknowledgement, its addresses refreshed by force-IP acknowledgements.
    QMap<QString, gvcp_discover_ack_payload> cameras;

private:
    void waitMs(int ms);
};
