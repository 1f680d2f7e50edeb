#include "netcore/jsonbody.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Qt's parser refuses documents nested deeper than this ("too deeply nested document").
constexpr int kMaxDepth = 1024;

struct Key {
    uint32_t at;   // first unit in the key arena
    uint32_t len;  // units
    int pos;       // offset of the key's opening quote in the text
};

struct Frame {
    bool object;
    uint32_t firstKey;  // this object's keys are keys[firstKey, next frame's firstKey or end)
    uint32_t arenaAt;
};

class Scanner {
public:
    explicit Scanner(const QByteArray& text)
        : p_(reinterpret_cast<const unsigned char*>(text.constData()))
        , n_(text.size())
    {
    }

    JsonKeyScan run()
    {
        // Before anything else: Qt's parser loses memory on raw NULs in keys even in texts it
        // goes on to reject, and outside a string a NUL is no JSON anyway.
        if (const void* nul = std::memchr(p_, 0, n_))
            return {JsonKeyScan::NulByte, int(static_cast<const unsigned char*>(nul) - p_)};
        const JsonKeyScan r = walk();
        if (r.verdict != JsonKeyScan::Unreadable)
            return r;
        // Text that could not be followed still goes to Qt's parser, which rejects it; the keys
        // of the objects left open are checked first so that no repeated key reaches it.
        for (size_t f = 0; f < stack_.size(); ++f) {
            const uint32_t end = f + 1 < stack_.size() ? stack_[f + 1].firstKey : uint32_t(keys_.size());
            const int dup = repeatedKey(stack_[f].firstKey, end);
            if (dup >= 0)
                return {JsonKeyScan::DuplicateKey, dup};
        }
        return r;
    }

private:
    enum State { Value, AfterValue, FirstMember, Member, FirstElement };

    JsonKeyScan unreadable() const { return {JsonKeyScan::Unreadable, int(i_)}; }

    void skipSpace()
    {
        while (i_ < n_ && (p_[i_] == ' ' || p_[i_] == '\t' || p_[i_] == '\n' || p_[i_] == '\r'))
            ++i_;
    }

    JsonKeyScan walk()
    {
        if (n_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF)
            i_ = 3;  // byte order mark, skipped by Qt's parser
        skipSpace();
        // Qt accepts only an object or an array as the document.
        if (i_ >= n_ || (p_[i_] != '{' && p_[i_] != '['))
            return unreadable();
        State state = Value;
        for (;;) {
            skipSpace();
            if (state == Value) {
                if (i_ >= n_)
                    return unreadable();
                const unsigned char c = p_[i_];
                if (c == '{' || c == '[') {
                    if (int(stack_.size()) >= kMaxDepth)
                        return unreadable();
                    stack_.push_back({c == '{', uint32_t(keys_.size()), uint32_t(arena_.size())});
                    ++i_;
                    state = c == '{' ? FirstMember : FirstElement;
                    continue;
                }
                if (c == '"') {
                    if (!skipString())
                        return unreadable();
                } else if (c == 't' || c == 'f' || c == 'n') {
                    if (!literal(c == 't' ? "true" : c == 'f' ? "false" : "null"))
                        return unreadable();
                } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
                    // Looser than JSON's grammar ("1.", "01", "1e+"): Qt judges the number.
                    while (i_ < n_ && ((p_[i_] >= '0' && p_[i_] <= '9') || p_[i_] == '.' || p_[i_] == 'e'
                                       || p_[i_] == 'E' || p_[i_] == '+' || p_[i_] == '-'))
                        ++i_;
                } else {
                    return unreadable();
                }
                state = AfterValue;
            } else if (state == AfterValue) {
                if (stack_.empty()) {
                    if (i_ != n_)
                        return unreadable();
                    return {};
                }
                if (i_ >= n_)
                    return unreadable();
                const Frame& top = stack_.back();
                const unsigned char c = p_[i_++];
                if (c == ',') {
                    state = top.object ? Member : Value;
                } else if (c == (top.object ? '}' : ']')) {
                    if (top.object) {
                        const int dup = repeatedKey(top.firstKey, uint32_t(keys_.size()));
                        if (dup >= 0)
                            return {JsonKeyScan::DuplicateKey, dup};
                        keys_.resize(top.firstKey);
                        arena_.resize(top.arenaAt);
                    }
                    stack_.pop_back();
                } else {
                    --i_;
                    return unreadable();
                }
            } else if (state == FirstMember || state == FirstElement) {
                if (i_ < n_ && p_[i_] == (state == FirstMember ? '}' : ']')) {
                    ++i_;
                    stack_.pop_back();  // empty: no keys were kept
                    state = AfterValue;
                } else {
                    state = state == FirstMember ? Member : Value;
                }
            } else {  // Member
                if (i_ >= n_ || p_[i_] != '"')
                    return unreadable();
                const int pos = int(i_);
                const uint32_t at = uint32_t(arena_.size());
                if (!readKey())
                    return unreadable();
                keys_.push_back({at, uint32_t(arena_.size()) - at, pos});
                skipSpace();
                if (i_ >= n_ || p_[i_] != ':')
                    return unreadable();
                ++i_;
                state = Value;
            }
        }
    }

    bool literal(const char* word)
    {
        for (; *word; ++word, ++i_)
            if (i_ >= n_ || p_[i_] != static_cast<unsigned char>(*word))
                return false;
        return true;
    }

    // A string value: only where it ends matters. Qt checks its escapes and UTF-8.
    bool skipString()
    {
        for (++i_; i_ < n_; ++i_) {
            if (p_[i_] == '"') {
                ++i_;
                return true;
            }
            if (p_[i_] == '\\')
                ++i_;
        }
        return false;
    }

    void put(uint32_t cp)
    {
        if (cp >= 0x10000) {
            arena_.push_back(char16_t(((cp - 0x10000) >> 10) + 0xD800));
            arena_.push_back(char16_t(((cp - 0x10000) & 0x3FF) + 0xDC00));
        } else {
            arena_.push_back(char16_t(cp));
        }
    }

    // A key, decoded into the arena as the UTF-16 text Qt's parser makes of it.
    bool readKey()
    {
        for (++i_; i_ < n_;) {
            const unsigned char c = p_[i_];
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c == '\\') {
                if (++i_ >= n_)
                    return false;
                const unsigned char e = p_[i_++];
                switch (e) {
                case 'b': put(0x08); break;
                case 'f': put(0x0C); break;
                case 'n': put(0x0A); break;
                case 'r': put(0x0D); break;
                case 't': put(0x09); break;
                case 'u': {
                    if (n_ - i_ < 4)
                        return false;
                    uint32_t u = 0;
                    for (int k = 0; k < 4; ++k) {
                        const unsigned char h = p_[i_++];
                        u <<= 4;
                        if (h >= '0' && h <= '9')
                            u |= h - '0';
                        else if (h >= 'a' && h <= 'f')
                            u |= h - 'a' + 10;
                        else if (h >= 'A' && h <= 'F')
                            u |= h - 'A' + 10;
                        else
                            return false;
                    }
                    arena_.push_back(char16_t(u));  // a lone surrogate stays as it is
                    break;
                }
                default:
                    if (e < 0x80) {
                        put(e);  // '"', '\\', '/' and any other character stand for themselves
                    } else {
                        // Qt takes the byte after the backslash as a signed char and stores
                        // the sign-extended value as a surrogate pair, cut to 16 bits.
                        const uint32_t v = uint32_t(int32_t(static_cast<signed char>(e)));
                        arena_.push_back(char16_t((v >> 10) + 0xD7C0));
                        arena_.push_back(char16_t(v % 0x400 + 0xDC00));
                    }
                }
                continue;
            }
            uint32_t cp;
            if (!utf8(cp))
                return false;
            put(cp);
        }
        return false;
    }

    // One UTF-8 character at i_, strictly: overlong forms, surrogates and values beyond
    // U+10FFFF are refused (as Qt does).
    bool utf8(uint32_t& cp)
    {
        const unsigned char c = p_[i_];
        int more;
        uint32_t min;
        if (c < 0x80) {
            cp = c;
            ++i_;
            return true;
        } else if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F, more = 1, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F, more = 2, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07, more = 3, min = 0x10000;
        } else {
            return false;
        }
        if (n_ - i_ <= size_t(more))
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char t = p_[i_ + k];
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i_ += more + 1;
        return true;
    }

    // The offset of a key named twice among keys[first, end), or -1.
    int repeatedKey(uint32_t first, uint32_t end)
    {
        if (end - first < 2)
            return -1;
        auto text = [this](const Key& k) { return std::u16string_view(arena_.data() + k.at, k.len); };
        std::sort(keys_.begin() + first, keys_.begin() + end, [&](const Key& a, const Key& b) {
            const auto ta = text(a), tb = text(b);
            return ta != tb ? ta < tb : a.pos < b.pos;
        });
        int found = -1;
        for (uint32_t k = first + 1; k < end; ++k)
            if (text(keys_[k - 1]) == text(keys_[k]) && (found < 0 || keys_[k].pos < found))
                found = keys_[k].pos;
        return found;
    }

    const unsigned char* p_;
    size_t n_;
    size_t i_ = 0;
    std::vector<Frame> stack_;
    std::vector<Key> keys_;
    std::u16string arena_;
};

}  // namespace

JsonKeyScan scanJsonKeys(const QByteArray& text)
{
    return Scanner(text).run();
}

QJsonDocument parseNetworkJson(const QByteArray& text, QJsonParseError* error)
{
    const JsonKeyScan scan = scanJsonKeys(text);
    if (scan.verdict == JsonKeyScan::DuplicateKey || scan.verdict == JsonKeyScan::NulByte) {
        if (error) {
            error->error = QJsonParseError::IllegalValue;
            error->offset = scan.offset;
        }
        return QJsonDocument();
    }
    return QJsonDocument::fromJson(text, error);
}
