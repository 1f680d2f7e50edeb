#include "core/globals.h"
#include "core/uitext.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include "uitext_given.inc"

namespace {

constexpr int kDefinedRows = 763;
const char* const kColumnName[4] = {"zh_CN", "en", "zh_TW", "ja"};

QString given(const GivenCell& g) { return QString::fromUtf8(g.text); }

// Printable form of a cell for failure messages (line breaks shown as escapes).
std::string shown(const QString& s)
{
    QString t = s;
    t.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return ('"' + t + '"').toStdString();
}

std::string where(int row, int column)
{
    return "row " + std::to_string(row) + " " + kColumnName[column];
}

// The %n markers QString::arg() fills (%1 .. %99).
QSet<int> placeholders(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("%(\\d{1,2})"));
    QSet<int> out;
    auto it = re.globalMatch(s);
    while (it.hasNext()) {
        const int n = it.next().captured(1).toInt();
        if (n > 0)
            out.insert(n);
    }
    return out;
}

class UiText : public testing::Test {
protected:
    static void SetUpTestSuite() { fillLanguageTable(); }
    void TearDown() override { gLan = 0; }
};

TEST_F(UiText, FixedWordingIsHeldExactly)
{
    // English of every row, the rows translated in all four columns, the quoted Chinese
    // texts, and the cells that must stay empty.
    for (const GivenCell& g : kGivenCells)
        EXPECT_EQ(gaLanStr[g.row][g.column], given(g))
            << where(g.row, g.column) << " holds " << shown(gaLanStr[g.row][g.column]);
}

TEST_F(UiText, UnlistedRowsAndRowsPast761AreEmpty)
{
    QList<int> rows;
    for (int r : kEmptyRows)
        rows << r;
    rows << kDefinedRows << 1000 << 2047;
    for (int r : rows)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(gaLanStr[r][c].isEmpty()) << where(r, c) << " holds " << shown(gaLanStr[r][c]);
}

TEST_F(UiText, LookupByCurrentLanguage)
{
    // Screens read gaLanStr[row][gLan]: what each language shows for a few telling rows.
    struct Case {
        int lan;
        int row;
        const char* text;
    };
    const Case cases[] = {
        {0, 317, u8"简体中文"},
        {1, 317, u8"English"},
        {2, 317, u8"繁體中文"},
        {3, 317, u8"日文"},
        {1, 549, ""},
        {1, 552, ""},
        {1, 553, ""},
        {1, 555, ""},
        {1, 557, ""},
        {1, 561, ""},
        {3, 557, ""},
        {3, 621, u8"アラーム後に画像更新を停止"},
        {3, 622, u8"全カメラのテンプレートを一括追加"},
        {3, 623, u8"独立検出信号"},
        {3, 110, u8"%1  周期%2秒"},
        {3, 221, u8"カメラ%1設定"},
        {2, 557, u8"參數組:"},
        {3, 357, u8"パスワードが間違っています。\n再入力してください！"},
        {3, 370, u8"手を離してタッチパネル\n補正にに入ります.."},
        {1, 651, "Load other plugins"},
        {0, 652, u8"完成"},
    };
    for (const Case& c : cases) {
        gLan = c.lan;
        EXPECT_EQ(gaLanStr[c.row][gLan], QString::fromUtf8(c.text)) << where(c.row, c.lan);
    }
}

TEST_F(UiText, EscapesBecomeRealCharactersAndEdgeSpacesSurvive)
{
    struct Case {
        int row;
        int column;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, "Regional parameter file error, \r\n please restore the Parameter Group \r\n or contact the supplier!"},
        {458, 1, "calibrate \n touch screen"},
        {68, 1, "If you want to delete the first \r\ntemplate, please click \"Resample\"!"},
        {204, 1, "  Break"},
        {404, 1, "   Open"},
        {455, 1, "    RSV"},
        {74, 1, "rectangular "},
        {152, 0, u8" 报警"},
        {0, 3, u8"カメラパラメータファイル\nのオープンエラー！"},
        {345, 1, u8"delay” setting"},
    };
    for (const Case& c : cases) {
        const QByteArray got = gaLanStr[c.row][c.column].toUtf8();
        EXPECT_EQ(got, QByteArray(c.text)) << where(c.row, c.column);
    }
    // No escape is left as text in any cell.
    for (int r = 0; r < kDefinedRows; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FALSE(gaLanStr[r][c].contains(QLatin1Char('\\'))) << where(r, c) << " " << shown(gaLanStr[r][c]);
}

TEST_F(UiText, EveryCellOfARowCarriesTheSamePlaceholders)
{
    // A translation that drops or renumbers a %n shows a raw marker or the wrong value.
    for (int r = 0; r < kDefinedRows; ++r) {
        int ref = -1;
        for (int c = 0; c < 4; ++c) {
            if (gaLanStr[r][c].isEmpty())
                continue;
            if (ref < 0) {
                ref = c;
                continue;
            }
            EXPECT_EQ(placeholders(gaLanStr[r][c]), placeholders(gaLanStr[r][ref]))
                << "row " << r << ": " << kColumnName[c] << " " << shown(gaLanStr[r][c]) << " vs "
                << kColumnName[ref] << " " << shown(gaLanStr[r][ref]);
        }
    }
}

// The cells whose wording is fixed (see uitext_given.inc), by row and column.
const GivenCell* givenCell(int row, int column)
{
    for (const GivenCell& g : kGivenCells)
        if (g.row == row && g.column == column)
            return &g;
    return nullptr;
}

TEST_F(UiText, EveryRowWithTextHasEveryLanguage)
{
    // A row that shows text in one language shows it in all four, but for the cells whose
    // emptiness is fixed (English of 549 .. 561, Japanese of 557 and 621 .. 623).
    for (int r = 0; r < kDefinedRows; ++r) {
        bool any = false;
        for (int c = 0; c < 4; ++c)
            any = any || !gaLanStr[r][c].isEmpty();
        if (!any)
            continue;
        for (int c = 0; c < 4; ++c) {
            const GivenCell* g = givenCell(r, c);
            if (g && *g->text == 0)
                continue;
            EXPECT_FALSE(gaLanStr[r][c].isEmpty()) << where(r, c) << " is empty";
        }
    }
}

// Line breaks in order, leading and trailing spaces, double quotes: what a translation keeps
// of its row so that boxes break where they were laid out and joined texts keep their gaps.
struct Layout {
    QStringList breaks;
    int leading = 0;
    int trailing = 0;
    int quotes = 0;
    bool operator==(const Layout& o) const
    {
        return breaks == o.breaks && leading == o.leading && trailing == o.trailing && quotes == o.quotes;
    }
};

Layout layoutOf(const QString& s)
{
    static const QRegularExpression br(QStringLiteral("\r\n|\n"));
    Layout l;
    auto it = br.globalMatch(s);
    while (it.hasNext())
        l.breaks << it.next().captured(0);
    while (l.leading < s.size() && s.at(l.leading) == QLatin1Char(' '))
        ++l.leading;
    while (l.trailing < s.size() && s.at(s.size() - 1 - l.trailing) == QLatin1Char(' '))
        ++l.trailing;
    l.quotes = s.count(QLatin1Char('"'));
    return l;
}

TEST_F(UiText, TranslationsKeepTheLayoutOfTheirRow)
{
    // Each translated cell follows the English layout, or that of the row's fixed simplified
    // Chinese where the two differ (row 151 ends on the separator its caller cuts off).
    for (int r = 0; r < kDefinedRows; ++r) {
        if (gaLanStr[r][1].isEmpty())
            continue;
        const GivenCell* zh = givenCell(r, 0);
        for (int c : {0, 2, 3}) {
            if (givenCell(r, c) || gaLanStr[r][c].isEmpty())
                continue;
            const Layout l = layoutOf(gaLanStr[r][c]);
            EXPECT_TRUE(l == layoutOf(gaLanStr[r][1]) || (zh && l == layoutOf(given(*zh))))
                << where(r, c) << " " << shown(gaLanStr[r][c]) << " vs en " << shown(gaLanStr[r][1]);
        }
    }
}

// Texts the screens showed in simplified Chinese in every language have rows of their own; their
// Chinese stays the given wording, and every other language has its own text.
TEST_F(UiText, ChineseOnlyTextsHaveRowsInEveryLanguage)
{
    const struct {
        int row;
        const char* zh;
    } given[] = {
        {790, "生成区域"}, {791, "白平衡"}, {792, "取消"}, {793, "确定"}, {794, "是否开启API接口功能"},
        {795, "优先启用"}, {796, "优先"}, {797, "wifi名称:"}, {798, "系统参数"}, {799, "不检此模"},
        {800, "加为模板"}, {801, "修改"}, {802, "导出"}, {803, "退出"}, {804, "全部文件"}, {805, "测试图"},
        {806, "模板图"}, {807, "OK警报图"}, {808, "NG警报图"}, {809, "操作记录"}, {810, "日志"},
        {811, "未选择要导出的文件，请重新选择"}, {812, "更新包"}, {813, "版本库"}, {814, "上一页"},
        {815, "下一页"}, {816, "是否开始下载该版本?"}, {817, "下载中..."}, {818, "下载成功\n重启后自动更新"},
        {819, "下载失败"}, {820, "网络异常无法访问"}, {821, "复检%1次后通过"}, {822, "信号复检%1次NG"},
        {823, "复检报警"}, {824, "因丢失相机手动关闭电源"}, {826, "产品名称:"},
    };
    for (const auto& g : given) {
        EXPECT_EQ(gaLanStr[g.row][0], QString::fromUtf8(g.zh)) << g.row;
        for (int c : {1, 2, 3})
            EXPECT_FALSE(gaLanStr[g.row][c].isEmpty()) << where(g.row, c);
        EXPECT_NE(gaLanStr[g.row][1], gaLanStr[g.row][0]) << "row " << g.row << " has English of its own";
        EXPECT_EQ(placeholders(gaLanStr[g.row][1]), placeholders(gaLanStr[g.row][0])) << g.row;
        EXPECT_EQ(placeholders(gaLanStr[g.row][3]), placeholders(gaLanStr[g.row][0])) << g.row;
    }
    // The language choice names Japanese in Japanese.
    EXPECT_EQ(gaLanStr[825][3], QStringLiteral("日本語"));
}

// The names of the machine's input and output functions read from their rows: the simplified
// and traditional Chinese and the English of the function tables, Japanese of its own (the table
// repeats the English abbreviations there, "Mol op", "Al clam").
TEST_F(UiText, FunctionNamesHaveRowsWithJapaneseOfTheirOwn)
{
    for (int f = 0; f < 16; ++f) {
        for (int c : {0, 1, 2})
            EXPECT_EQ(gaLanStr[828 + f][c], QString::fromUtf8(gInName[f][c])) << "input " << f;
        gLan = 3;
        EXPECT_EQ(inputFunctionText(f), gaLanStr[828 + f][3]);
        EXPECT_NE(gaLanStr[828 + f][3], QString::fromUtf8(gInName[f][1])) << "input " << f;
    }
    for (int f = 0; f < 14; ++f) {
        for (int c : {0, 1, 2})
            EXPECT_EQ(gaLanStr[844 + f][c], QString::fromUtf8(gOutName[f][c])) << "output " << f;
        gLan = 3;
        EXPECT_EQ(outputFunctionText(f), gaLanStr[844 + f][3]);
        EXPECT_NE(gaLanStr[844 + f][3], QString::fromUtf8(gOutName[f][1])) << "output " << f;
    }
    gLan = 1;
    EXPECT_EQ(inputFunctionText(0), QStringLiteral("Mol op"));
    EXPECT_EQ(outputFunctionText(0), QStringLiteral("Al clam"));
}

// Qt's own texts (its file dialog's "Look in:", "Open", "Cancel") follow the UI language from
// Qt's translations installed with the system; English takes none and a later call replaces the
// earlier catalogue.
TEST_F(UiText, QtsOwnTextsFollowTheLanguage)
{
    auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
    const struct {
        int language;
        const char* expected;
    } cases[] = {{0, "查找范围："}, {3, "アドレス:"}, {1, "Look in:"}, {2, "尋找於："}};
    for (const auto& c : cases) {
        EXPECT_TRUE(loadQtTranslations(c.language)) << c.language;
        EXPECT_EQ(lookIn(), QString::fromUtf8(c.expected)) << c.language;
    }
    loadQtTranslations(1);
    EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
}

TEST_F(UiText, PlaceholdersAreFilledByArg)
{
    // The two rows whose English once carried "1%" and "% 1": arg() must fill them.
    EXPECT_EQ(gaLanStr[286][1].arg(QStringLiteral("mouldA")), QStringLiteral("Restore the parameter group to mouldA"));
    EXPECT_EQ(gaLanStr[731][1].arg(gaLanStr[730][1], gaLanStr[729][1]),
              QStringLiteral("Tip: Currently in right module status, unable to capture left module"));
    EXPECT_EQ(gaLanStr[731][0].arg(gaLanStr[730][0], gaLanStr[729][0]),
              QString::fromUtf8(u8"提示：当前为右模状态,无法抓拍左模！"));
}

// ---- the generator refuses a damaged table instead of shipping it ----

struct BadTable {
    const char* name;
    const char* content;  // the whole file
    const char* message;  // part of the error it must print
};

void PrintTo(const BadTable& t, std::ostream* os) { *os << t.name; }

class UiTextGenerator : public testing::TestWithParam<BadTable> {};

TEST_P(UiTextGenerator, RejectsDamagedTable)
{
    const BadTable& t = GetParam();
    const QString tsv = mmtest::writeFile(QStringLiteral("uitext.tsv"), t.content);
    const QString out = mmtest::programDir() + QStringLiteral("/uitext_data.inc");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {mmtest::sourceDir() + QStringLiteral("/data/uitext_gen.py"), tsv, out});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(err.contains(QString::fromUtf8(t.message))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

#define MM_HEAD "row\tzh_CN\ten\tzh_TW\tja\n"
INSTANTIATE_TEST_SUITE_P(
    Cases, UiTextGenerator,
    testing::Values(BadTable{"WrongHeader", "row\ten\tzh_CN\tzh_TW\tja\n0\ta\tb\tc\td\n", "header must be"},
                    BadTable{"MissingCell", MM_HEAD "0\ta\tb\tc\n", "4 fields, want 5"},
                    BadTable{"ExtraTab", MM_HEAD "0\ta\tb\tc\td\te\n", "6 fields, want 5"},
                    BadTable{"RowBackwards", MM_HEAD "0\ta\tb\tc\td\n2\ta\tb\tc\td\n1\ta\tb\tc\td\n",
                             ":4: row '1', want 3 or more"},
                    BadTable{"RowTwice", MM_HEAD "0\ta\tb\tc\td\n0\ta\tb\tc\td\n", ":3: row '0', want 1 or more"},
                    BadTable{"RowNoNumber", MM_HEAD "0\ta\tb\tc\td\nx\ta\tb\tc\td\n", "row 'x' is no row number"},
                    BadTable{"UnknownEscape", MM_HEAD "0\ta\tb\\t\tc\td\n", "unknown escape"},
                    BadTable{"TrailingBackslash", MM_HEAD "0\ta\tb\tc\td\\\n", "unknown escape"},
                    BadTable{"CarriageReturnLine", MM_HEAD "0\ta\tb\tc\td\r\n", "raw control character U+000D"},
                    BadTable{"NotUtf8", MM_HEAD "0\ta\t\xff\tc\td\n", "not UTF-8"}),
    [](const testing::TestParamInfo<BadTable>& i) { return std::string(i.param.name); });
#undef MM_HEAD

}  // namespace
