// JSON texts from peers: objects that name a key twice, and texts holding a NUL byte, are refused
// as malformed (Qt 5.15's parser loses memory on them), everything else reads as Qt reads it. A
// table of texts, Qt's own judgement of key equality as the reference for every spelling of a key,
// generated documents and their mutations, and the texts that made Qt lose memory (clean under
// AddressSanitizer).
#include "netcore/jsonbody.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

enum class Expect { Accepted, Duplicate, Malformed, Nul };

struct Row {
    const char* name;
    QByteArray text;
    Expect expect;
};

QByteArray nested(int depth, const QByteArray& inner)
{
    QByteArray t;
    for (int i = 0; i < depth; ++i)
        t += "{\"n\":";
    return t + inner + QByteArray(depth, '}');
}

// A literal with the NULs in it.
template <size_t N>
QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, int(N - 1));
}

std::string show(const QByteArray& t)
{
    return (t.size() > 80 ? t.left(80) + "..." : t).toStdString();
}

TEST(NetworkJson, TableOfTextsAcceptedOrRefused)
{
    const std::vector<Row> rows = {
        // Repeated keys, at any level, refused.
        {"top level, objects", R"({"a":{"b":1},"a":{"c":2}})", Expect::Duplicate},
        {"top level, array then number", R"({"a":[1,2],"a":3})", Expect::Duplicate},
        {"top level, numbers", R"({"a":1,"a":2})", Expect::Duplicate},
        {"top level, not adjacent", R"({"a":{"z":1},"b":2,"a":3})", Expect::Duplicate},
        {"empty key twice", R"({"":1,"":2})", Expect::Duplicate},
        {"nested", R"({"a":{"b":{"c":1},"b":2}})", Expect::Duplicate},
        {"deep inside arrays", R"({"x":[[{"k":[1]}, {"q":0,"q":{"r":[]}}]]})", Expect::Duplicate},
        {"in an array of objects", R"([{"x":1},{"y":1,"y":[1]}])", Expect::Duplicate},
        {"after a closed nested object", R"({"a":{"a":1},"b":{"c":{}},"a":null})", Expect::Duplicate},
        {"unicode escape of the same key", R"({"a":1,"\u0061":2})", Expect::Duplicate},
        {"escape in upper case hex", R"({"\u00E9":[0],"\u00e9":1})", Expect::Duplicate},
        {"escape against UTF-8", "{\"\\u00e9\":{\"a\":1},\"\xC3\xA9\":1}", Expect::Duplicate},
        {"surrogate pair against UTF-8", "{\"\xF0\x9F\x98\x80\":[1],\"\\uD83D\\uDE00\":2}", Expect::Duplicate},
        {"lone surrogate, two cases of hex", R"({"\uD83D":1,"\ud83d":2})", Expect::Duplicate},
        {"escaped solidus", R"({"a/b":[1],"a\/b":2})", Expect::Duplicate},
        {"escaped quote in both", R"({"a\"b":1,"a\"b":2})", Expect::Duplicate},
        {"escaped backslash in both", R"({"a\\":{"x":1},"a\\":2})", Expect::Duplicate},
        {"control escapes", "{\"\\n\\t\":1,\"\\u000a\\u0009\":2}", Expect::Duplicate},
        {"NUL by escape twice", R"({"\u0000":1,"\u0000":2})", Expect::Duplicate},
        {"unknown escape stands for the letter", R"({"\a":1,"a":2})", Expect::Duplicate},
        {"byte order mark and spaces", "\xEF\xBB\xBF \r\n{ \"a\" :\t1 ,\n \"a\" : 2 } \n", Expect::Duplicate},
        {"deepest accepted nesting", nested(1023, R"({"a":1,"a":2})"), Expect::Duplicate},
        {"cut short after the repeated key", R"({"a":{"b":1},"a":{"c":2})", Expect::Duplicate},
        {"repeated, then garbage", R"({"a":{"b":1},"a":{"c":2}},)", Expect::Duplicate},

        // Unique keys, accepted as Qt reads them.
        {"same key in sibling objects", R"([{"a":1},{"a":{"b":2}}])", Expect::Accepted},
        {"same key in sibling members", R"({"x":{"a":[1]},"y":{"a":2}})", Expect::Accepted},
        {"same key at every level", R"({"a":{"a":{"a":1}}})", Expect::Accepted},
        {"keys inside string values", R"({"s":"{\"a\":1,\"a\":2}","a":"a","b":"\"a\":"})", Expect::Accepted},
        {"escaped quote makes another key", R"({"a\"":1,"a":2,"\"a":3})", Expect::Accepted},
        {"backslash at the end of a value", R"({"a":"\\","b":"\\\""})", Expect::Accepted},
        {"keys differing in case", R"({"a":1,"A":2,"\u00e9":3,"\u00c9":4})", Expect::Accepted},
        {"prefixes", R"({"ab":1,"a":2,"abc":3,"":4})", Expect::Accepted},
        {"two lone surrogates", R"({"\uD83D":1,"\uDE00":2})", Expect::Accepted},
        {"escaped NULs in keys that differ after them", R"({"a\u0000x":[1],"a\u0000y":[2]})", Expect::Accepted},
        {"many keys", [] {
             QByteArray t = "{";
             for (int i = 0; i < 5000; ++i)
                 t += (i ? "," : "") + QByteArray("\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
             return t + "}";
         }(),
         Expect::Accepted},
        {"literals and numbers", R"([true,false,null,-1.5e3,0,{"t":true}])", Expect::Accepted},
        {"numbers Qt reads", "[1.,.5]", Expect::Accepted},
        {"deepest accepted nesting, mixed", QByteArray(512, '[') + nested(512, "1") + QByteArray(512, ']'),
         Expect::Accepted},
        {"empty object and array", R"({"a":{},"b":[],"c":[{}]})", Expect::Accepted},

        // Malformed texts: rejected as before, with Qt's own error.
        {"not JSON", "{nope", Expect::Malformed},
        {"cut short", R"({"a":1)", Expect::Malformed},
        {"empty", "", Expect::Malformed},
        {"a number alone", "1", Expect::Malformed},
        {"a string alone", R"("a")", Expect::Malformed},
        {"trailing comma", R"({"a":1,})", Expect::Malformed},
        {"missing colon", R"({"a" 1})", Expect::Malformed},
        {"bad literal", R"({"a":tru})", Expect::Malformed},
        {"garbage at the end", R"({"a":1}x)", Expect::Malformed},
        {"bad escape in a value", R"({"a":"\u12G4"})", Expect::Malformed},
        {"bad escape in a key", R"({"\u12G4":1})", Expect::Malformed},
        {"invalid UTF-8 keys", "{\"\xff\":1,\"\xfe\":2}", Expect::Malformed},
        {"overlong UTF-8 key", "{\"\xC1\x81\":1,\"A\":2}", Expect::Malformed},
        {"vertical tab is no space", "{\"a\":1\x0b}", Expect::Malformed},
        {"nested one too deep", QByteArray(1025, '[') + QByteArray(1025, ']'), Expect::Malformed},
        {"nested one too deep, objects", nested(1025, "1"), Expect::Malformed},
        {"a hundred thousand open brackets", QByteArray(100000, '['), Expect::Malformed},
        {"repeated key beyond the nesting limit", nested(1025, R"({"a":{"b":1},"a":2})"), Expect::Malformed},

        // A NUL byte not written as an escape: refused wherever it stands. Qt reads the first two
        // as one key, keeping the second value and losing the first.
        {"keys differing after a raw NUL", raw("{\"a\0x\":[1],\"a\0y\":[2]}"), Expect::Nul},
        {"raw NUL first in both keys", raw("{\"\0x\":{},\"\0y\":[2]}"), Expect::Nul},
        {"NUL by escape and raw", raw("{\"\\u0000\":1,\"\0\":2}"), Expect::Nul},
        {"raw NUL in a value", raw("{\"a\":\"x\0y\"}"), Expect::Nul},
        {"NUL after the document", raw("{\"a\":1}\0"), Expect::Nul},
        {"raw NULs in keys of a text cut short", raw("{\"d\":{\"x\":[2]},\"d\0\0atetime\0\":{\"x\":[2]},\"d\0crib\n\0\0\":[2]},\""),
         Expect::Nul},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + ": " + show(r.text));
        const JsonKeyScan scan = scanJsonKeys(r.text);
        QJsonParseError err;
        err.error = QJsonParseError::NoError;
        const QJsonDocument doc = parseNetworkJson(r.text, &err);
        switch (r.expect) {
        case Expect::Accepted: {
            EXPECT_EQ(scan.verdict, JsonKeyScan::Clean);
            EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
            EXPECT_FALSE(doc.isNull());
            EXPECT_EQ(doc, QJsonDocument::fromJson(r.text));  // safe: no key is repeated
            break;
        }
        case Expect::Duplicate:
            EXPECT_EQ(scan.verdict, JsonKeyScan::DuplicateKey);
            EXPECT_TRUE(doc.isNull());
            EXPECT_EQ(err.error, QJsonParseError::IllegalValue);
            EXPECT_EQ(err.errorString(), QStringLiteral("illegal value"));
            EXPECT_EQ(err.offset, scan.offset);
            break;
        case Expect::Nul:
            EXPECT_EQ(scan.verdict, JsonKeyScan::NulByte);
            EXPECT_TRUE(doc.isNull());
            EXPECT_EQ(err.error, QJsonParseError::IllegalValue);
            EXPECT_EQ(err.offset, r.text.indexOf('\0'));
            break;
        case Expect::Malformed: {
            EXPECT_NE(scan.verdict, JsonKeyScan::DuplicateKey);
            EXPECT_TRUE(doc.isNull());
            QJsonParseError qt;
            QJsonDocument::fromJson(r.text, &qt);  // safe: Qt loses nothing on texts it rejects
            EXPECT_NE(qt.error, QJsonParseError::NoError);
            EXPECT_EQ(err.error, qt.error) << err.errorString().toStdString();
            EXPECT_EQ(err.offset, qt.offset);
            break;
        }
        }
    }

    // The offset is the repeated key's (its opening quote).
    EXPECT_EQ(scanJsonKeys(R"({"a":1,"b":2,"a":3})").offset, 13);
    EXPECT_EQ(scanJsonKeys(R"([{"b":{"x":1,"x":2}}])").offset, 13);
    // A null error pointer is allowed, as with Qt.
    EXPECT_TRUE(parseNetworkJson(R"({"a":1,"a":2})").isNull());
    EXPECT_EQ(parseNetworkJson(R"({"a":1})").object().value("a").toInt(), 1);
}

// Every spelling of a key the scanner decodes, paired with every other: two keys are the same
// for the scanner exactly when Qt makes one member of them (values are numbers here, on which Qt
// loses nothing). Texts Qt rejects must not be Clean-and-different from what Qt would say.
TEST(NetworkJson, KeysCompareAsQtReadsThem)
{
    const std::vector<QByteArray> pieces = {
        "a", "A", "\\u0061", "\\u0041", "\\a", "/", "\\/", "\\\\", "\\\"", "\\n", "\n", "\\u000A", "\\b", "\x08",
        "\xC3\xA9", "\\u00e9", "\\u00C9", "\xE2\x82\xAC", "\\u20ac", "\xF0\x9F\x98\x80", "\\uD83D", "\\uDE00",
        "\\ud83d\\ude00", "\\uDFC3", "\xED\x9E\xBF", "\\\xC3", "\\\x7F", "\x7F", "\\u0000", raw("\0"), "",
        // pieces Qt refuses
        "\xff", "\xC3", "\\u12G4", "\\\xC3\xA9", "\xED\xA0\xBD", "\\",
    };
    std::mt19937 rng(20261212);
    auto key = [&](int n) {
        QByteArray k;
        for (int i = 0; i < n; ++i)
            k += pieces[rng() % pieces.size()];
        return k;
    };
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    for (const QByteArray& a : pieces)
        for (const QByteArray& b : pieces)
            pairs.emplace_back(a, b);
    for (int i = 0; i < 20000; ++i) {
        // The second key drawn first: the order of a call's arguments is the compiler's own, and
        // the seed must give the same pairs with any compiler.
        QByteArray second = key(1 + int(rng() % 3));
        pairs.emplace_back(key(1 + int(rng() % 3)), std::move(second));
    }
    // Known equal spellings of longer keys, to be sure the random pairs are not all different.
    pairs.emplace_back("\\uD83D\\uDE00x\\u00e9", "\xF0\x9F\x98\x80x\xC3\xA9");
    pairs.emplace_back("\\\xC3", "\xED\x9E\xBF\\uDFC3");

    int same = 0, different = 0, rejected = 0, nul = 0;
    for (const auto& [a, b] : pairs) {
        const QByteArray text = "{\"" + a + "\":1,\"" + b + "\":2}";
        if (text.contains('\0')) {
            // Refused before Qt's reading of raw NULs counts (it takes "a<NUL>x" and "a<NUL>y" for one).
            ++nul;
            EXPECT_EQ(scanJsonKeys(text).verdict, JsonKeyScan::NulByte) << show(text);
            continue;
        }
        QJsonParseError qtErr;
        const QJsonDocument qt = QJsonDocument::fromJson(text, &qtErr);
        const JsonKeyScan scan = scanJsonKeys(text);
        SCOPED_TRACE(show(text));
        if (qtErr.error != QJsonParseError::NoError) {
            ++rejected;
            EXPECT_NE(scan.verdict, JsonKeyScan::Clean) << "Qt: " << qtErr.errorString().toStdString();
            continue;
        }
        const bool qtSame = qt.object().size() == 1;
        (qtSame ? same : different)++;
        EXPECT_EQ(scan.verdict, qtSame ? JsonKeyScan::DuplicateKey : JsonKeyScan::Clean);
    }
    EXPECT_GT(same, 120);
    EXPECT_GT(different, 5000);
    EXPECT_GT(rejected, 1000);
    EXPECT_GT(nul, 500);
    std::printf("key pairs: %d the same, %d different, %d rejected by Qt, %d with a raw NUL\n", same, different,
                rejected, nul);
}

// A random document with unique keys, random spaces, strings holding quotes, escapes and
// braces; with a repeated key when asked.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    QByteArray document(bool repeat)
    {
        repeat_ = repeat;
        repeated_ = false;
        QByteArray t = space() + (pick(2) ? object(0) : array(0)) + space();
        if (repeat && !repeated_)
            t = "{\"r\":1," + space() + "\"r\":" + t + "}";
        return t;
    }

private:
    unsigned pick(unsigned n) { return rng_() % n; }
    QByteArray space()
    {
        static const char* const spaces[] = {"", "", " ", "\n", "\t ", "\r\n  "};
        return spaces[pick(6)];
    }
    QByteArray string()
    {
        static const char* const texts[] = {"", "x", "\\\"", "{\\\"a\\\":1,\\\"a\\\":2}", "}", "]", "\\\\", "\\u00e9", "\\uD83D\\uDE00", "\xC3\xA9", "a,b:c"};
        return "\"" + QByteArray(texts[pick(11)]) + "\"";
    }
    QByteArray value(int depth)
    {
        switch (depth > 6 ? 2 + pick(4) : pick(6)) {
        case 0: return object(depth + 1);
        case 1: return array(depth + 1);
        case 2: return string();
        case 3: return QByteArray::number(int(pick(2000)) - 1000);
        case 4: return pick(2) ? "true" : "null";
        default: return "-1.5e3";
        }
    }
    QByteArray object(int depth)
    {
        const int n = int(pick(5));
        QByteArray t = "{";
        std::vector<QByteArray> keys;
        for (int i = 0; i < n; ++i) {
            QByteArray k = "k" + QByteArray::number(i);
            if (pick(3) == 0)
                k = "\\u006b" + QByteArray::number(i);  // another spelling, still unique
            if (repeat_ && !repeated_ && i > 0 && pick(4) == 0) {
                k = keys[pick(unsigned(keys.size()))];
                repeated_ = true;
            }
            keys.push_back(k);
            t += (i ? "," : "") + space() + "\"" + k + "\"" + space() + ":" + space() + value(depth) + space();
        }
        return t + space() + "}";
    }
    QByteArray array(int depth)
    {
        const int n = int(pick(4));
        QByteArray t = "[";
        for (int i = 0; i < n; ++i)
            t += (i ? "," : "") + space() + value(depth) + space();
        return t + "]";
    }

    std::mt19937 rng_;
    bool repeat_ = false;
    bool repeated_ = false;
};

// Generated documents: unique keys read as Qt reads them, one repeated key refused. Their
// mutations (cut, a byte changed, a span doubled) go through parseNetworkJson: whatever the
// scanner cannot follow, Qt rejects; under AddressSanitizer nothing they do loses memory.
TEST(NetworkJson, GeneratedDocumentsAndTheirMutations)
{
    Generator gen(7);
    std::mt19937 rng(11);
    int clean = 0, dups = 0, unreadable = 0, mutatedDups = 0;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray good = gen.document(false);
        SCOPED_TRACE(show(good));
        ASSERT_EQ(scanJsonKeys(good).verdict, JsonKeyScan::Clean);
        QJsonParseError err;
        const QJsonDocument doc = parseNetworkJson(good, &err);
        ASSERT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
        EXPECT_EQ(doc, QJsonDocument::fromJson(good));
        ++clean;

        const QByteArray bad = gen.document(true);
        EXPECT_EQ(scanJsonKeys(bad).verdict, JsonKeyScan::DuplicateKey) << show(bad);
        EXPECT_TRUE(parseNetworkJson(bad).isNull());
        ++dups;

        for (int m = 0; m < 5; ++m) {
            QByteArray t = (m % 2 ? bad : good);
            const int at = t.isEmpty() ? 0 : int(rng() % unsigned(t.size()));
            switch (m) {
            case 0: t.truncate(at); break;
            case 1: t[at] = char(rng() % 256); break;
            case 2: t[at] = "{}[]\",:\\ u"[rng() % 10]; break;
            case 3: t.insert(at, t.mid(at, int(rng() % 12))); break;
            default: t.remove(at, int(rng() % 4)); break;
            }
            const JsonKeyScan scan = scanJsonKeys(t);
            QJsonParseError e;
            const QJsonDocument d = parseNetworkJson(t, &e);
            if (scan.verdict == JsonKeyScan::Unreadable) {
                ++unreadable;
                EXPECT_NE(e.error, QJsonParseError::NoError) << "Qt accepts what the scanner could not read: " << show(t);
                EXPECT_TRUE(d.isNull());
            } else if (scan.verdict == JsonKeyScan::DuplicateKey) {
                ++mutatedDups;
            }
        }
    }
    std::printf("mutations: %d unreadable, %d with a repeated key\n", unreadable, mutatedDups);
    EXPECT_EQ(clean, 3000);
    EXPECT_EQ(dups, 3000);
    EXPECT_GT(unreadable, 3000);
    EXPECT_GT(mutatedDups, 3000);
}

// The texts on which Qt's parser lost memory, parsed many times. Under AddressSanitizer
// (scripts/sanitize address) a repeated key that reached Qt's parser shows as a leak.
TEST(NetworkJson, TextsThatLostMemoryInQtAreRefusedBeforeIt)
{
    const QByteArray texts[] = {
        R"({"a":{"b":1},"a":{"c":2}})",
        R"({"a":[1,2],"a":3})",
        R"({"a":{"b":{"c":1},"b":2}})",
        R"([{"ok":1},{"x":{"y":[1]},"\u0078":0}])",
        "{\"\xC3\xA9\":[\"big\",\"array\"],\"\\u00e9\":{}}",
        // Found by fuzzing: keys that differ only after raw NULs, in texts Qt rejects after all.
        raw("{\"d\":{\"x\":[2]},\"d\0\0\0\0\0\0atetime\0\0\0\0\":{\"x\":[2]},\"d\0\0\0\0\0crib\n\0\0\0\0\0\0\0\":[2]},\"\0a\001{\"Astetime\""),
        raw("{\"d\":{\"x\":[2]},\"d\0\0\0\0\0\0a\0\0\":{\"x\":[2]},\"d\0\0\0\0\0\0b\0\0\":[2]},time\""),
    };
    for (int round = 0; round < 200; ++round)
        for (const QByteArray& t : texts) {
            QJsonParseError err;
            ASSERT_TRUE(parseNetworkJson(t, &err).isNull()) << show(t);
            ASSERT_EQ(err.error, QJsonParseError::IllegalValue);
        }
    // Texts without a repeated key pass through Qt as before.
    EXPECT_EQ(parseNetworkJson(R"({"a":{"b":1},"c":{"b":2}})").object().size(), 2);
    EXPECT_EQ(parseNetworkJson(R"({"a":3,"b":[1]})").object().value("b").toArray().size(), 1);
}

}  // namespace
