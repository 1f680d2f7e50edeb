#pragma once
// The device end of the camera discovery protocol: answers discovery once per local
// interface, takes a new address when a force-IP command names its id, sets its clock and
// passes on a service restart when a controller asks.
#include "netcore/udp_acam_gvcp.h"
#include "netcore/udp_core.h"

class UDP_ACam_Server : public UDP_Core {
    Q_OBJECT
public:
    static constexpr const char* kProtocol = "GEV";
    static constexpr const char* kModel = "DRQ-KT417-20XR";
    static constexpr const char* kVersion = "V2.8.6 180210 143913";
    static constexpr const char* kName = "DRQ MONITOR";

    // Listens on 255.255.255.255:3956; a failing listen is not reported.
    explicit UDP_ACam_Server(QObject* parent = nullptr);
    ~UDP_ACam_Server() override;

    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override;

    static std::string gvcp_ack_discover(char* id, char* requester, char* ip, char* netmask, char* gateway, char* mac);
    static std::string gvcp_ack_forceip(char* id, char* requester, char* ip, char* netmask, char* gateway, char* mac);
    static std::string gvcp_ack_updatetime();
    static std::string gvcp_ack_rebootdaemon();

signals:
    void sig_updatetime();
    void sig_rebootdaemon();

private:
    void onDiscovery(const QString& requester);
    void onForceIP(const QString& requester, const QByteArray& packet, quint16 length);
    void onCustom(const QByteArray& packet, quint16 length);
};
