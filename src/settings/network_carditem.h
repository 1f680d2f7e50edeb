#pragma once
// One network card in the network settings dialog (Network_CardItem) and the dialog that edits
// one card (Network_CardItem_SetDia). A confirmed edit updates the row's card and, 100 ms later,
// asks the dialog to save every card (sigUpdateAll); the dialog reloads the rows afterwards.
#include "settings/networkmanager.h"
#include "widgets/ccomp_dialogframe.h"

#include <QWidget>

class EditIP;
class QLabel;

// The network dialogs' style sheet sets the size of every label's text; an address editor's
// title that would not fit its box at that size gets the size that fits, in its own sheet.
void fitEditIPTitle(EditIP* edit);

class Network_CardItem : public QWidget {
    Q_OBJECT
public:
    Network_CardItem(stu_netinfo info, QWidget* parent = nullptr);

    // The left border: green when the card is up and receiving, red otherwise.
    void chgHardWare(bool up);
    void updateSpeed(const QString& text);

    stu_netinfo info;
    QLabel* labSpeed = nullptr;

    static QString priorityText();  // "优先启用" in the current language

signals:
    void sigUpdateAll();

public slots:
    void reload_information(stu_netinfo newinfo);
    void slotChgCardInfo();

private:
    static QString rowStyle(const QString& colour);
};

class Network_CardItem_SetDia : public CComp_DialogFrame {
    Q_OBJECT
public:
    Network_CardItem_SetDia(stu_netinfo info, QWidget* parent = nullptr);

    // The card as edited: the controls are found again by object name.
    stu_netinfo getNetINfo();

    // Why a static card's addresses cannot work, in the operator's language; empty when they can
    // (or the card takes its addresses from DHCP, or is a wifi card switched off): an address that
    // is its subnet's network or broadcast address, a loopback or multicast address; a gateway
    // that is the card's own address, a loopback or multicast address; a multicast DNS server.
    static QString refusal(const stu_netinfo& card);

    // OK keeps the editor open, with the reason in the message box, while refusal() says why.
    void acceptDialog() override;

    stu_netinfo info;
};
