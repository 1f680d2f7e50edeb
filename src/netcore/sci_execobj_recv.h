#pragma once
// The reader of one framed HTTP/1.1 message: parses the head at once, collects the body the
// framing hands it and decodes it by Content-Type into a request record.
//
// Head fields are found by their names, without regard to case, as HTTP has them.
//
// Calling order: constructor, setDuplex_Info, addBody as bytes arrive (checking
// getNeedLength), analysisIntegrality once getNeedLength is 0 or less, then getFormData.
#include "netcore/ctask_formdata.h"

#include <QByteArray>
#include <QString>

class QHostAddress;

class SCI_ExecObj_Recv_Base {
public:
    virtual ~SCI_ExecObj_Recv_Base();
    virtual void addBody(QByteArray bytes);
    virtual QByteArray showBody();
    virtual QString showHead();
    virtual int getNeedLength() = 0;
    virtual bool analysisIntegrality() = 0;
    virtual CTask_FormData getFormData() = 0;

    int index = -1;   // session index of the connection (-1 for a datagram)
    QString head;     // the head text as parsed
    QByteArray body;  // body bytes collected so far
};

class SCI_ExecObj_Recv : public SCI_ExecObj_Recv_Base {
public:
    SCI_ExecObj_Recv(QByteArray head, int index);

    void setDuplex_Info(const QHostAddress& address, unsigned short port);
    int getNeedLength() override;
    bool analysisIntegrality() override;
    CTask_FormData getFormData() override;

    // Body decoders; each fills the record given.
    static bool analysisIntegrality_json(const QByteArray& body, CTask_FormData& form);
    static bool analysisIntegrality_multipart(const QByteArray& boundary, const QByteArray& body,
                                              CTask_FormData& form);
    static bool analysisIntegrality_file(const QByteArray& body, CTask_FormData& form);
    static bool analysisIntegrality_Default(const QByteArray& body, CTask_FormData& form);

    // The name of a multipart part, as the pattern .*name="(\S+)".* finds it on the first line
    // of the part head that has one; empty when no line has one. Linear in the head's length.
    static QString partName(const QString& partHead);

    QString method;        // first piece of the request line, "Response" for a status line
    QString target;        // path with its query
    QString uuid;
    QString user_id;
    QString content_type;
    int content_length = 0;
    CTask_FormData form;
    // Why analysisIntegrality refused the body (the text of a 400 answer); empty otherwise.
    QString error;

private:
    static bool decodeJson(const QByteArray& body, CTask_FormData& form, QString* error);
};
