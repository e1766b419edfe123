// The installer's inflater against zlib's uncompress: the same bytes from every
// kind of stream zlib makes, and the same refusals of damaged ones.
#include <gtest/gtest.h>
#include <stdio.h>
#include <zlib.h>
#include <string>
#include <vector>
#include "inflate.h"
#include "test_support.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A fault (the decoder touching a guard page) ends the run at once with a report,
// instead of waiting in the debugger.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* e) {
    fprintf(stderr, "fault %08lx at %p\n", e->ExceptionRecord->ExceptionCode, e->ExceptionRecord->ExceptionAddress);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}
const LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = SetUnhandledExceptionFilter(ReportFault);

// A small deterministic generator, so a failing case can be made again.
struct Lcg {
    unsigned long state;
    unsigned next() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    }
};

Bytes Text(size_t size) {
    static const char* const words[] = {"the ", "screen ", "saver ", "of ", "a ", "night ", "sky ", "and ",
                                        "its ", "stars ", "move ", "slowly\r\n", "over ", "water "};
    Lcg g{7};
    std::string s;
    while (s.size() < size) s += words[g.next() % (sizeof words / sizeof *words)];
    return Bytes(s.begin(), s.begin() + size);
}

Bytes Random(size_t size, unsigned long seed) {
    Lcg g{seed};
    Bytes b(size);
    for (auto& c : b) c = (unsigned char)g.next();
    return b;
}

Bytes Runs(size_t size) {
    Lcg g{3};
    Bytes b;
    while (b.size() < size) b.insert(b.end(), std::min<size_t>(1 + g.next() % 300, size - b.size()), g.next() & 0xFF);
    return b;
}

// Random blocks that come back 20 to 32 KB later: matches at the window's far end.
Bytes FarRepeats() {
    Bytes b = Random(30000, 11), again = Random(2000, 12);
    b.insert(b.end(), b.begin(), b.begin() + 30000);  // distance 30000
    b.insert(b.end(), again.begin(), again.end());
    b.insert(b.end(), b.end() - 32768, b.end() - 32768 + 20000);  // distance 32768, the largest
    return b;
}

Bytes Compress(const Bytes& data, int level, int strategy) {
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = (Bytef*)data.data();
    z.avail_in = data.size();
    z.next_out = out.data();
    z.avail_out = out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Where a buffer lies: against an inaccessible page at its end, or at its start,
// so that touching one byte past it, or before it, faults.
enum Edge { GuardAfter, GuardBefore };

// A copy of the bytes, with an inaccessible page on either side.
class Guarded {
public:
    Guarded(const Bytes& bytes, size_t size, Edge edge) {
        SYSTEM_INFO s;
        GetSystemInfo(&s);
        size_t page = s.dwPageSize, span = (size + page - 1) / page * page;
        base = (unsigned char*)VirtualAlloc(nullptr, span + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        VirtualProtect(base, page, PAGE_NOACCESS, &old);
        VirtualProtect(base + page + span, page, PAGE_NOACCESS, &old);
        data = edge == GuardAfter ? base + page + span - size : base + page;
        std::copy(bytes.begin(), bytes.end(), data);
    }
    ~Guarded() { VirtualFree(base, 0, MEM_RELEASE); }
    unsigned char* data;

private:
    unsigned char* base;
};

// Ours, with the input against the guard after it and the output against the
// one given; the output as a vector on success.
long Ours(const Bytes& stream, size_t capacity, Bytes* out, Edge edge = GuardAfter) {
    Guarded in(stream, stream.size(), GuardAfter), room(Bytes(), capacity, edge);
    long n = InflateStream(in.data, stream.size(), room.data, capacity);
    if (n >= 0) out->assign(room.data, room.data + n);
    return n;
}

// zlib's verdict; consumed: how much of the input its stream took.
int Zlib(const Bytes& stream, size_t capacity, Bytes* out, size_t* consumed) {
    out->assign(capacity + 1, 0);  // uncompress needs a byte to write into for an empty output
    uLongf length = capacity;
    uLong source = stream.size();
    int status = uncompress2(out->data(), &length, stream.data(), &source);
    out->resize(length);
    *consumed = source;
    return status;
}

struct Corpus {
    const char* what;
    Bytes data;
};

std::vector<Corpus> Data() {
    return {{"text", Text(50000)},       {"random", Random(20000, 5)}, {"runs", Runs(40000)},
            {"empty", {}},               {"one byte", {'Q'}},          {"far repeats over 64 KB", FarRepeats()},
            {"one long run", Bytes(70000, 0xAA)}};
}

struct Packing {
    const char* what;
    int level, strategy;
};

const Packing packings[] = {
    {"level 0", 0, Z_DEFAULT_STRATEGY},       {"level 1", 1, Z_DEFAULT_STRATEGY}, {"level 6", 6, Z_DEFAULT_STRATEGY},
    {"level 9", 9, Z_DEFAULT_STRATEGY},       {"fixed codes", 6, Z_FIXED},        {"Huffman only", 6, Z_HUFFMAN_ONLY},
    {"runs only", 6, Z_RLE},
};

TEST(InflateStream, GivesZlibsBytesForEveryLevelAndStrategy) {
    for (const Corpus& c : Data())
        for (const Packing& p : packings) {
            SCOPED_TRACE(std::string(c.what) + ", " + p.what);
            Bytes stream = Compress(c.data, p.level, p.strategy), ours, zlibs;
            size_t consumed;
            ASSERT_EQ(Zlib(stream, c.data.size(), &zlibs, &consumed), Z_OK);
            ASSERT_EQ(Ours(stream, c.data.size(), &ours), (long)c.data.size());
            EXPECT_TRUE(ours == c.data && zlibs == c.data);
            // One byte less room: too large, not damaged.
            if (!c.data.empty()) EXPECT_EQ(Ours(stream, c.data.size() - 1, &ours), InflateTooLarge);
        }
}

TEST(InflateStream, GivesZlibsBytesForTheBuildsPayloads) {
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        Bytes stream, ours, zlibs;
        ASSERT_TRUE(FileBytes(WindowsPath(Env(("QCI_STREAM" + std::to_string(id)).c_str())), &stream));
        size_t consumed;
        ASSERT_EQ(Zlib(stream, 2097152, &zlibs, &consumed), Z_OK);
        ASSERT_EQ(Ours(stream, 2097152, &ours), (long)zlibs.size());
        EXPECT_TRUE(ours == zlibs);
    }
}

// Deflate data written by hand: bits from the least significant, Huffman codes
// from their first bit.
struct BitWriter {
    Bytes bytes;
    unsigned bits = 0;
    void put(unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++bits) {
            if (bits % 8 == 0) bytes.push_back(0);
            bytes.back() |= ((value >> i) & 1) << (bits % 8);
        }
    }
    void code(unsigned code, unsigned length) {
        while (length--) put(code >> length & 1, 1);
    }
    void align() { bits = (bits + 7) / 8 * 8; }
    void fixedLiteral(unsigned s) {
        if (s < 144) code(0x30 + s, 8);
        else if (s < 256) code(0x190 + s - 144, 9);
        else if (s < 280) code(s - 256, 7);
        else code(0xC0 + s - 280, 8);
    }
};

// The canonical codes of a set of lengths, as the format assigns them.
std::vector<unsigned> Canonical(const std::vector<unsigned>& lengths) {
    unsigned count[16] = {}, next[16] = {};
    for (unsigned l : lengths) ++count[l];
    count[0] = 0;
    for (unsigned n = 1, c = 0; n < 16; ++n) next[n] = c = (c + count[n - 1]) << 1;
    std::vector<unsigned> codes;
    for (unsigned l : lengths) codes.push_back(l ? next[l]++ : 0);
    return codes;
}

Bytes Wrap(const Bytes& deflate, const Bytes& plain) {
    Bytes s = {0x78, 0x01};
    s.insert(s.end(), deflate.begin(), deflate.end());
    unsigned long check = adler32(1, plain.data(), plain.size());
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back((unsigned char)(check >> shift));
    return s;
}

// A dynamic block's header: the code-length code's lengths (in symbol order), and
// the code-length symbols that give the literal and distance lengths, each with
// its extra bits.
struct Dynamic {
    unsigned literals, distances;
    std::vector<unsigned> codeLengthCode;  // 19 lengths, by symbol
    std::vector<std::pair<unsigned, unsigned>> lengths;
};

// A complete code-length code: 0 to 14 in four bits, 15 and 16 in five.
const std::vector<unsigned> usualCodeLengthCode = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 0, 0};

void WriteDynamic(BitWriter* w, const Dynamic& d) {
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w->put(d.literals - 257, 5);
    w->put(d.distances - 1, 5);
    w->put(19 - 4, 4);
    for (unsigned s : order) w->put(d.codeLengthCode[s], 3);
    std::vector<unsigned> codes = Canonical(d.codeLengthCode);
    for (auto [symbol, extra] : d.lengths) {
        w->code(codes[symbol], d.codeLengthCode[symbol]);
        if (symbol >= 16) w->put(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
    }
}

// Literal codes of two bits for 'a', 'b', 'c' and the end of a block, and the
// distance code given.
Dynamic ThreeLiterals(std::vector<unsigned> distanceLengths) {
    Dynamic d{257, (unsigned)distanceLengths.size(), usualCodeLengthCode, {}};
    for (unsigned s = 0; s < 257; ++s) d.lengths.push_back({s == 'a' || s == 'b' || s == 'c' || s == 256 ? 2 : 0, 0});
    for (unsigned l : distanceLengths) d.lengths.push_back({l, 0});
    return d;
}

Bytes DynamicStream(const Dynamic& d, const char* literals) {
    BitWriter w;
    w.put(1, 1);
    w.put(2, 2);
    WriteDynamic(&w, d);
    // 'a' 'b' 'c' 256 have lengths 2: codes 00, 01, 10, 11 in symbol order.
    Bytes plain;
    for (const char* p = literals; *p; ++p) {
        w.code(*p - 'a', 2);
        plain.push_back(*p);
    }
    w.code(3, 2);
    return Wrap(w.bytes, plain);
}

struct Crafted {
    const char* what;
    Bytes stream;
    long ours;  // the length, or the status
    bool zlibAccepts;
};

std::vector<Crafted> CraftedCases() {
    std::vector<Crafted> cases;
    Bytes abc = {'a', 'b', 'c'};
    {  // fixed: "ab", then three bytes from distance 2 and three from distance 1
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        w.fixedLiteral('a');
        w.fixedLiteral('b');
        w.fixedLiteral(257), w.code(1, 5);
        w.fixedLiteral(257), w.code(0, 5);
        w.fixedLiteral(256);
        cases.push_back({"fixed codes with matches", Wrap(w.bytes, {'a', 'b', 'a', 'b', 'a', 'a', 'a', 'a'}), 8, true});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        w.fixedLiteral('a');
        w.fixedLiteral(257), w.code(1, 5);  // distance 2 after one byte
        w.fixedLiteral(256);
        cases.push_back({"a distance beyond the start", Wrap(w.bytes, {'a', 'a', 'a', 'a'}), InflateDamaged, false});
    }
    for (unsigned s : {286u, 287u}) {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        w.fixedLiteral('a');
        w.fixedLiteral(s);
        cases.push_back({"a literal/length symbol no block may use", Wrap(w.bytes, {'a'}), InflateDamaged, false});
    }
    for (unsigned d : {30u, 31u}) {  // after 40000 bytes, which a distance of their bases would not pass
        BitWriter w;
        w.put(0, 1), w.put(0, 2), w.align();
        w.put(40000, 16), w.put(~40000u & 0xFFFF, 16);
        for (int i = 0; i < 40000; ++i) w.put(0, 8);
        w.put(1, 1);
        w.put(1, 2);
        w.fixedLiteral(257), w.code(d, 5), w.put(0, 14);  // a distance of 32769 or 49153
        w.fixedLiteral(256);
        cases.push_back({"a distance symbol no block may use", Wrap(w.bytes, Bytes(40003)), InflateDamaged, false});
    }
    {
        BitWriter w;
        w.put(1, 1);
        w.put(3, 2);
        cases.push_back({"the reserved block type", Wrap(w.bytes, {}), InflateDamaged, false});
    }
    {  // a stored block, then its twin with the complement off by one bit
        BitWriter w;
        w.put(0, 1), w.put(0, 2), w.align();
        w.put(3, 16), w.put(0xFFFC, 16);
        for (unsigned char c : abc) w.put(c, 8);
        w.put(1, 1), w.put(0, 2), w.align();
        w.put(0, 16), w.put(0xFFFF, 16);
        cases.push_back({"stored blocks, one empty", Wrap(w.bytes, abc), 3, true});
        BitWriter bad;
        bad.put(1, 1), bad.put(0, 2), bad.align();
        bad.put(3, 16), bad.put(0xFFFD, 16);
        for (unsigned char c : abc) bad.put(c, 8);
        cases.push_back({"a stored length and its complement differ", Wrap(bad.bytes, abc), InflateDamaged, false});
    }
    cases.push_back({"a dynamic block", DynamicStream(ThreeLiterals({1}), "abcab"), 5, true});
    cases.push_back({"no distance code at all", DynamicStream(ThreeLiterals({0}), "ab"), 2, true});
    cases.push_back(
        {"two distance codes of one bit", DynamicStream(ThreeLiterals({1, 1}), "ab"), 2, true});
    cases.push_back({"an incomplete distance code", DynamicStream(ThreeLiterals({1, 2}), "ab"), InflateDamaged, false});
    cases.push_back(
        {"an over-subscribed distance code", DynamicStream(ThreeLiterals({1, 1, 1}), "ab"), InflateDamaged, false});
    {
        Dynamic d = ThreeLiterals({1});
        d.lengths['c'].first = 0;
        cases.push_back({"an incomplete literal code", DynamicStream(d, "ab"), InflateDamaged, false});
        d.lengths['c'].first = 1;
        cases.push_back({"an over-subscribed literal code", DynamicStream(d, "ab"), InflateDamaged, false});
    }
    {
        Dynamic d = ThreeLiterals({1});
        d.codeLengthCode[17] = 4;
        cases.push_back({"an over-subscribed code-length code", DynamicStream(d, "ab"), InflateDamaged, false});
        d.codeLengthCode[17] = 0;
        d.codeLengthCode[16] = 0;
        cases.push_back({"an incomplete code-length code", DynamicStream(d, "ab"), InflateDamaged, false});
    }
    {
        Dynamic d = ThreeLiterals({1});
        d.lengths[256].first = 0;
        d.lengths['d'].first = 2;
        cases.push_back({"no end-of-block code", DynamicStream(d, "ab"), InflateDamaged, false});
    }
    {
        Dynamic d = ThreeLiterals({1});
        d.lengths.insert(d.lengths.begin(), {16, 0});
        cases.push_back({"a repeat with nothing before it", DynamicStream(d, "ab"), InflateDamaged, false});
    }
    {
        Dynamic d = ThreeLiterals({1});
        d.lengths.back() = {16, 1};  // the distance length repeated past the end of the lengths
        cases.push_back({"a repeat past the last length", DynamicStream(d, "ab"), InflateDamaged, false});
    }
    {  // the end of a block in one bit, 'a' and 'b' in two, then two distance lengths
       // of one bit: given one by one, or by repeating the end's length three times,
       // one more than there are
        for (bool repeated : {false, true}) {
            Dynamic d{257, 2, usualCodeLengthCode, {}};
            for (unsigned s = 0; s < 257; ++s) d.lengths.push_back({s == 'a' || s == 'b' ? 2 : s == 256 ? 1 : 0, 0});
            if (repeated) d.lengths.push_back({16, 0});
            else d.lengths.insert(d.lengths.end(), {{1, 0}, {1, 0}});
            BitWriter w;
            w.put(1, 1);
            w.put(2, 2);
            WriteDynamic(&w, d);
            w.code(2, 2), w.code(3, 2), w.code(0, 1);  // 'a', 'b', the end
            cases.push_back({repeated ? "a repeat one past the last length" : "lengths given one by one",
                             Wrap(w.bytes, {'a', 'b'}), repeated ? InflateDamaged : 2, !repeated});
        }
    }
    {
        Dynamic d = ThreeLiterals({1});
        d.literals = 287;
        cases.push_back({"more literal lengths than there are symbols", DynamicStream(d, "ab"), InflateDamaged, false});
    }
    Bytes good = Compress(Text(300), 9, Z_DEFAULT_STRATEGY);
    auto with = [&](size_t at, unsigned char value) {
        Bytes s = good;
        s[at] = value;
        return s;
    };
    cases.push_back({"a wrong check", with(good.size() - 1, good.back() ^ 1), InflateDamaged, false});
    // A header with the check it needs (a multiple of 31), of method and window
    // info, and flags above the check.
    auto header = [&](unsigned method, unsigned flags) {
        Bytes s = good;
        s[0] = method;
        s[1] = flags | (31 - (method << 8 | flags) % 31) % 31;
        return s;
    };
    cases.push_back({"the header of the stream zlib made, made again", header(0x78, 0xC0), 300, true});
    cases.push_back({"a method other than deflate", header(0x77, 0xC0), InflateDamaged, false});
    cases.push_back({"a window over 32 KB", header(0x88, 0xC0), InflateDamaged, false});
    cases.push_back({"a smaller window", header(0x28, 0xC0), 300, true});
    cases.push_back({"a header whose check is off", with(1, good[1] + 1), InflateDamaged, false});
    cases.push_back({"a preset dictionary", header(0x78, 0xA0), InflateDamaged, false});
    Bytes trailing = good;
    trailing.push_back(0);
    cases.push_back({"a byte after the check", trailing, InflateDamaged, true});
    cases.push_back({"no header", {}, InflateDamaged, false});
    return cases;
}

TEST(InflateStream, RefusesDamagedStreamsAsZlibDoes) {
    for (const Crafted& c : CraftedCases()) {
        SCOPED_TRACE(c.what);
        Bytes ours, zlibs;
        size_t consumed;
        int z = Zlib(c.stream, 65536, &zlibs, &consumed);
        EXPECT_EQ(z == Z_OK, c.zlibAccepts) << "zlib says " << z;
        for (Edge edge : {GuardAfter, GuardBefore}) {
            EXPECT_EQ(Ours(c.stream, 65536, &ours, edge), c.ours);
            if (c.ours >= 0) EXPECT_TRUE(ours == zlibs);
        }
    }
}

TEST(InflateStream, RefusesAStreamCutAtAnyLength) {
    for (const Packing& p : packings) {
        SCOPED_TRACE(p.what);
        Bytes plain = Text(2000), stream = Compress(plain, p.level, p.strategy), ours;
        for (size_t n = 0; n < stream.size(); ++n) {
            Bytes cut(stream.begin(), stream.begin() + n);
            ASSERT_EQ(Ours(cut, plain.size(), &ours), InflateDamaged) << "cut at " << n << " of " << stream.size();
        }
    }
}

// Valid streams with a few bytes changed: ours may never fault, and must accept
// exactly what zlib accepts (but a stream that ends before the input does), with
// the same bytes.
TEST(InflateStream, AgreesWithZlibOnMutatedStreams) {
    std::vector<Bytes> streams;
    for (const Packing& p : packings) {
        streams.push_back(Compress(Text(3000), p.level, p.strategy));
        streams.push_back(Compress(Runs(3000), p.level, p.strategy));
    }
    const size_t capacity = 16384;
    Lcg g{2026};
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes s = streams[g.next() % streams.size()];
        for (unsigned flips = 1 + g.next() % 3; flips; --flips) s[g.next() % s.size()] ^= 1 + g.next() % 255;
        Bytes ours, zlibs;
        size_t consumed;
        int z = Zlib(s, capacity, &zlibs, &consumed);
        long n = Ours(s, capacity, &ours, round % 2 ? GuardBefore : GuardAfter);
        SCOPED_TRACE("round " + std::to_string(round) + ", zlib " + std::to_string(z));
        if (z == Z_OK && consumed == s.size()) {
            ++accepted;
            ASSERT_EQ(n, (long)zlibs.size());
            ASSERT_TRUE(ours == zlibs);
        } else {
            ASSERT_LT(n, 0);
        }
    }
    // Flips in stored data and in the check's own bytes cannot all be refused.
    EXPECT_GT(accepted, 0);
}

}  // namespace
