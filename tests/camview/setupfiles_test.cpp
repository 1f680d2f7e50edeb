// The templates and ignore masks a judgement reads are the files the appliance saved, whole: a
// BMP is read only when it is as long as its header says (its missing rows are never a decoder's
// fill), and in a folder the appliance proved every file is the file it wrote, none missing,
// none added.
#include "viewrig.h"

#include "camview/samplefiles.h"
#include "core/globals.h"
#include "core/storedrows.h"
#include "params/setupproof.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSqlQuery>
#include <cstring>
#include <functional>

using namespace viewrig;

namespace {

const int kFileW = 320, kFileH = 240;

QByteArray setupFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray bmpOf(const cv::Mat& image)
{
    const QString path = writeBmp(QStringLiteral("scratch.bmp"), image);
    const QByteArray bytes = setupFileBytes(path);
    QFile::remove(path);
    return bytes;
}

}  // namespace

// Every cut of a BMP, and every file that is no uncompressed 8 or 24 bit BMP, is refused before it
// is decoded; the BMPs the appliance writes (grey indexed, colour in 24 bits) are taken.
TEST(WholeBmp, AFileIsReadOnlyAsLongAsItsHeaderSays)
{
    const QByteArray grey = bmpOf(noise(kFileW, kFileH, CV_8UC1, 1));
    const QByteArray colour = bmpOf(noise(kFileW, kFileH, CV_8UC4, 2));
    const QByteArray odd = bmpOf(noise(kFileW + 1, kFileH, CV_8UC1, 3));  // rows padded to 4 bytes
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        QImage(kFileW, kFileH, QImage::Format_Grayscale8).save(&b, "PNG");
    }
    QByteArray topDown = grey;
    const qint32 h = -kFileH;
    std::memcpy(topDown.data() + 22, &h, 4);
    QByteArray rle = grey;
    rle[30] = 1;  // RLE8
    QByteArray bits = grey;
    bits[28] = 16;
    const struct {
        const char* name;
        QByteArray bytes;
        bool whole;
    } cases[] = {
        {"grey as written", grey, true},
        {"colour as written", colour, true},
        {"an odd width as written", odd, true},
        {"its rows top-down", topDown, true},
        {"cut to 30 %", grey.left(grey.size() * 30 / 100), false},
        {"cut to 60 %", grey.left(grey.size() * 60 / 100), false},
        {"cut to 95 %", grey.left(grey.size() * 95 / 100), false},
        {"one byte short", grey.left(grey.size() - 1), false},
        {"colour one byte short", colour.left(colour.size() - 1), false},
        {"one byte more", grey + QByteArray(1, 0), false},
        {"its header only", grey.left(54), false},
        {"no bytes", QByteArray(), false},
        {"PNG bytes", png, false},
        {"compressed", rle, false},
        {"16 bits", bits, false},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_EQ(wholeBmp(c.bytes, &why), c.whole) << c.name << ": " << why.toStdString();
    }
}

class SetUpFiles : public ViewTest {
protected:
    CammerWidget* open()
    {
        setupproof::examine(win->paramQuery);
        return build(QJsonObject{{"width", kFileW}, {"height", kFileH}});
    }
    // Whatever the view says of detection 0.
    QString why(CammerWidget* v) { return v->setupFaultWhy(0); }
    QString row(int r, const QString& file) { return gaLanStr[r][gLan].arg(file); }
};

// A template or a mask cut short is never taken whole: the detection is not judged, the file named.
TEST_F(SetUpFiles, AFileCutShortIsNotRead)
{
    gTempNum = 10;
    const QByteArray tpl = bmpOf(noise(kFileW, kFileH, CV_8UC1, 4));
    const QByteArray mask = bmpOf(noise(kFileW, kFileH, CV_8UC1, 5));
    for (int percent : {30, 60, 95}) {
        SCOPED_TRACE(percent);
        mmtest::writeFile(QStringLiteral("cammer11/template0.bmp"), tpl.left(tpl.size() * percent / 100));
        mmtest::writeFile(QStringLiteral("cammer11/ignorepoint.bmp"), mask);
        CammerWidget* v = open();
        EXPECT_EQ(v->unreadableTemplates[0], QVector<int>{0});
        EXPECT_FALSE(v->templateIsPlaceholder(0));
        EXPECT_EQ(why(v), gaLanStr[882][gLan].arg(1).arg(QStringLiteral("./cammer11/template0.bmp")));
        mmtest::writeFile(QStringLiteral("cammer11/template0.bmp"), tpl);
        mmtest::writeFile(QStringLiteral("cammer11/ignorepoint.bmp"), mask.left(mask.size() * percent / 100));
        v = open();
        EXPECT_TRUE(v->unreadableTemplates[0].isEmpty());
        EXPECT_TRUE(v->ignoreMaskUnreadable[0]);
        EXPECT_EQ(why(v), gaLanStr[883][gLan].arg(QStringLiteral("./cammer11/ignorepoint.bmp")));
    }
}

// The view's own writes prove the folder; the next start takes exactly those files.
TEST_F(SetUpFiles, TheFilesOfAProvenFolderAreTheFilesSaved)
{
    gTempNum = 10;
    const QByteArray t0 = bmpOf(noise(kFileW, kFileH, CV_8UC1, 6)), t2 = bmpOf(noise(kFileW, kFileH, CV_8UC1, 7));
    const QByteArray mask = bmpOf(noise(kFileW, kFileH, CV_8UC1, 8));
    const QString folder = QStringLiteral("./cammer11/");
    struct Case {
        const char* name;
        std::function<void()> change;
        int row;            // the storedrows row the reason takes, 0 for none
        QString file;       // the file it names
    };
    const Case cases[] = {
        {"untouched", nullptr, 0, QString()},
        {"a byte of a template flipped",
         [&] {
             QByteArray b = t2;
             b[b.size() / 2] = char(b[b.size() / 2] ^ 1);
             mmtest::writeFile(folder + "template2.bmp", b);
         },
         storedrows::kRowFileNotSaved, folder + "template2.bmp"},
        {"a template missing", [&] { QFile::remove(folder + "template0.bmp"); }, storedrows::kRowFileMissing,
         folder + "template0.bmp"},
        {"a template added", [&] { mmtest::writeFile(folder + "template5.bmp", t2); }, storedrows::kRowFileNotOwn,
         folder + "template5.bmp"},
        {"the mask of another template's bytes", [&] { mmtest::writeFile(folder + "ignorepoint.bmp", t0); },
         storedrows::kRowFileNotSaved, folder + "ignorepoint.bmp"},
        {"the folder's proof garbled",
         [&] { ASSERT_TRUE(QSqlQuery(win->paramQuery).exec("update setupproof set value='x' where name='files/cammer11'")); },
         storedrows::kRowFileNotSaved, QStringLiteral("./cammer11")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("cammer11")).removeRecursively();
        QSqlQuery(win->paramQuery).exec(QStringLiteral("drop table if exists setupproof"));
        QDir().mkpath(QStringLiteral("cammer11"));
        CammerWidget* v = open();
        ASSERT_TRUE(v->writeSetupFile(0, CammerWidget::templateName(0), t0));
        ASSERT_TRUE(v->writeSetupFile(0, CammerWidget::templateName(2), t2));
        ASSERT_TRUE(v->writeSetupFile(0, CammerWidget::ignoreMaskName(), mask));
        if (c.change)
            c.change();
        v = open();
        EXPECT_EQ(why(v), c.row ? row(c.row, c.file) : QString());
        if (!c.row) {
            EXPECT_EQ(v->templateCount[0], 2);
            EXPECT_EQ(cv::countNonZero(v->ignoreMasks[0]), cv::countNonZero(noise(kFileW, kFileH, CV_8UC1, 8)));
        }
    }
}

// Files the appliance removes leave its proof with them; a folder without a proof is read whole
// and proven as loaded at the first write.
TEST_F(SetUpFiles, RemovalsAndFoldersWithoutAProof)
{
    gTempNum = 10;
    const QByteArray t0 = bmpOf(noise(kFileW, kFileH, CV_8UC1, 9)), t1 = bmpOf(noise(kFileW, kFileH, CV_8UC1, 10));
    mmtest::writeFile(QStringLiteral("cammer11/template0.bmp"), t0);
    mmtest::writeFile(QStringLiteral("cammer11/template1.bmp"), t1);
    CammerWidget* v = open();
    EXPECT_EQ(why(v), QString());
    EXPECT_EQ(v->templateCount[0], 2);
    ASSERT_TRUE(v->removeSetupFile(0, CammerWidget::templateName(1)));
    EXPECT_FALSE(QFile::exists(QStringLiteral("cammer11/template1.bmp")));
    v = open();
    EXPECT_EQ(why(v), QString());
    EXPECT_EQ(v->templateCount[0], 1);
    // A file laid by hand beside them now is no file the appliance saved.
    mmtest::writeFile(QStringLiteral("cammer11/template1.bmp"), t1);
    v = open();
    EXPECT_EQ(why(v), row(storedrows::kRowFileNotOwn, QStringLiteral("./cammer11/template1.bmp")));
}
