// libFuzzer target for the HTTP message reader: any bytes as a framed message (head up to
// the first empty line, the rest as body in pieces), and any bytes as a multipart body.
#include "netcore/sci_execobj_recv.h"

#include <QHostAddress>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray all(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const uint8_t mode = data[0];

    if (mode & 0x80) {
        // The multipart decoder on its own: first byte of the rest is the boundary's length.
        if (all.isEmpty())
            return 0;
        const int blen = uint8_t(all[0]) % 64;
        const QByteArray boundary = all.mid(1, blen);
        CTask_FormData form;
        SCI_ExecObj_Recv::analysisIntegrality_multipart(boundary, all.mid(1 + blen), form);
        for (auto it = form.images.constBegin(); it != form.images.constEnd(); ++it) {
            const cv::Mat& m = it.value();
            volatile uchar sink = 0;
            if (!m.empty())
                sink = m.data[m.total() * m.elemSize() - 1];  // the image's last byte is its own
            (void)sink;
        }
        return 0;
    }

    const int end = all.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? all : all.left(end);
    const QByteArray rest = end < 0 ? QByteArray() : all.mid(end + 4);
    SCI_ExecObj_Recv r(head, int(mode % 7) - 1);
    r.setDuplex_Info(QHostAddress(QStringLiteral("::ffff:10.0.0.1")), 80);
    // Body in pieces the way reads deliver it, never more than the message needs.
    const int piece = 1 + (mode & 0x3f);
    int at = 0;
    while (at < rest.size() && r.getNeedLength() > 0) {
        const int take = qMin(qMin(piece, r.getNeedLength()), rest.size() - at);
        r.addBody(rest.mid(at, take));
        at += take;
    }
    if (r.getNeedLength() <= 0)
        r.analysisIntegrality();
    const CTask_FormData f = r.getFormData();
    (void)f.getTaskPkgType();
    SCI_ExecObj_Recv::partName(QString::fromUtf8(head));
    return 0;
}
