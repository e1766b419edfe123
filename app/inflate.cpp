// Deflate data in a zlib wrapper, decoded in one pass into one buffer: the output
// is its own window, so a match copies from what this call has written.
#include "inflate.h"
#include "zlib_adler32.h"

namespace {

// Codes of up to LookupBits bits decode in one table step; longer ones (rare in
// literal data) from the counts, a bit at a time.
const unsigned LookupBits = 10;
const unsigned LookupSize = 1u << LookupBits;
const unsigned LookupMask = LookupSize - 1;
const unsigned MaxCodeBits = 15;
const unsigned EntryLengthBits = 4;  // a lookup entry: symbol << 4 | code length; 0: not in the table
const unsigned EntryLengthMask = (1u << EntryLengthBits) - 1;

const unsigned LiteralSymbols = 288;  // the fixed code's; 286 and 287 are never valid
const unsigned DistanceSymbols = 32;  // the fixed code's; 30 and 31 are never valid
const unsigned LiteralsInUse = 286;   // the most a dynamic block may describe
const unsigned DistancesInUse = 30;
const unsigned CodeLengthSymbols = 19;
const int EndOfBlock = 256;
const int FirstLength = 257;
const int LastLength = 285;
const unsigned CopyStep = 16;  // bytes a match copies a step, four at a time

const unsigned StoredBlock = 0, FixedBlock = 1, DynamicBlock = 2;
const unsigned CheckBytes = 4;
const unsigned MethodDeflate = 8, LargestWindowInfo = 7;  // a window of 2^(7 + 8) bytes
const unsigned PresetDictionary = 0x20;
const unsigned HeaderModulus = 31;

// The order in which a dynamic block gives the code lengths of its code-length code.
const unsigned char codeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The input as a little-endian stream of bits, the next in bit 0 of hold.
struct BitReader {
    const unsigned char* in;
    const unsigned char* end;
    unsigned long hold;
    unsigned count;  // bits loaded into hold
    unsigned past;   // of them, zero bits loaded past the end: the last ones loaded
};

// The symbols' loop has Refill, Take and Decode inlined; elsewhere they are called.
#define HOT __attribute__((always_inline)) inline
#define COLD __attribute__((noinline))

COLD bool RefillNearEnd(BitReader* r) {
    bool sound = r->count >= r->past;
    for (; r->count < 24; r->count += 8) {
        if (r->in < r->end) r->hold |= (unsigned long)*r->in++ << r->count;
        else r->past += 8;
    }
    return sound;
}

// At least 24 bits loaded after it. Past the end of the input it loads zeros, so that
// decoding needs no test of the end; a stream that used one is damaged, which this
// tells, too late by at most what was decoded since the previous call: false. That
// stays so (the zeros loaded are counted), so a caller may leave it to a later call.
HOT bool Refill(BitReader* r) {
    if (r->end - r->in < 4) return RefillNearEnd(r);
    unsigned long next;
    __builtin_memcpy(&next, r->in, 4);
    // Whole bytes only count; the next byte's bits above them are loaded again alike.
    r->hold |= next << r->count;
    r->in += (31 - r->count) >> 3;
    r->count |= 24;
    return true;
}

HOT unsigned Take(BitReader* r, unsigned bits) {
    unsigned value = r->hold & ((1u << bits) - 1);
    r->hold >>= bits;
    r->count -= bits;
    return value;
}

// Whether the stream ran past its end.
inline bool Overrun(const BitReader* r) { return r->count < r->past; }

// Bits of the headers, out of the way of the symbols' loop; running past the end
// is left to the next test of it.
COLD unsigned NextBits(BitReader* r, unsigned bits) {
    Refill(r);
    return Take(r, bits);
}

// To the next byte boundary; false when that is past the end.
bool AlignToByte(BitReader* r) {
    if (Overrun(r)) return false;
    Take(r, r->count & 7);
    return true;
}

// A canonical Huffman code: symbols of the same length have consecutive codes,
// in the order of the symbols.
struct Code {
    unsigned short lookup[LookupSize];
    unsigned short count[MaxCodeBits + 1];
    unsigned short symbols[LiteralSymbols];  // by code, for codes longer than the lookup
};

// single: a set with one code of one bit, or none, is allowed (the literal and
// distance codes; zlib allows it). Any other set must be complete, and none may be
// over-subscribed.
bool BuildCode(Code* c, const unsigned char* lengths, unsigned symbols, bool single) {
    for (unsigned n = 0; n <= MaxCodeBits; ++n) c->count[n] = 0;
    for (unsigned s = 0; s < symbols; ++s) ++c->count[lengths[s]];
    c->count[0] = 0;
    int left = 1;  // codes still free at the length reached
    for (unsigned n = 1; n <= MaxCodeBits; ++n) {
        left = (left << 1) - c->count[n];
        if (left < 0) return false;
    }
    const int none = 1 << MaxCodeBits, oneBit = none >> 1;
    if (left && !(single && (left == none || (left == oneBit && c->count[1] == 1)))) return false;

    unsigned short next[MaxCodeBits + 1], offset[MaxCodeBits + 1];
    unsigned code = 0, index = 0;
    for (unsigned n = 1; n <= MaxCodeBits; ++n) {
        code = (code + c->count[n - 1]) << 1;
        next[n] = code;
        offset[n] = index;
        index += c->count[n];
    }
    for (unsigned i = 0; i < LookupSize; ++i) c->lookup[i] = 0;
    for (unsigned s = 0; s < symbols; ++s) {
        unsigned n = lengths[s];
        if (!n) continue;
        c->symbols[offset[n]++] = s;
        unsigned value = next[n]++;
        if (n > LookupBits) continue;
        // The stream sends a code's first bit first: its index has the bits reversed.
        unsigned reversed = 0;
        for (unsigned b = 0; b < n; ++b, value >>= 1) reversed = reversed << 1 | (value & 1);
        for (unsigned i = reversed; i < LookupSize; i += 1u << n) c->lookup[i] = s << EntryLengthBits | n;
    }
    return true;
}

// A code not in the lookup: walked from the counts, the codes of each length
// following those of the one before. -1 for bits that are no code of the set.
int DecodeLong(BitReader* r, const Code* c) {
    unsigned long hold = r->hold;
    int code = 0, first = 0, index = 0;
    for (unsigned n = 1; n <= MaxCodeBits; ++n) {
        code |= hold & 1;
        hold >>= 1;
        int count = c->count[n];
        if (code - first < count) {
            r->hold = hold;
            r->count -= n;
            return c->symbols[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// Needs 15 bits loaded.
HOT int Decode(BitReader* r, const Code* c) {
    unsigned entry = c->lookup[r->hold & LookupMask];
    if (!entry) return DecodeLong(r, c);
    unsigned bits = entry & EntryLengthMask;
    r->hold >>= bits;
    r->count -= bits;
    return entry >> EntryLengthBits;
}

COLD int NextSymbol(BitReader* r, const Code* c) {
    NextBits(r, 0);
    return Decode(r, c);
}

// Lengths 3 to 258 and distances 1 to 32768: a base and extra bits by symbol,
// in groups of four (lengths) or two (distances) with one extra bit more each.
// A length's two come from tables: worked out, their two exceptions are a branch
// at each match that the processor often guesses wrong (the tables decode 4% faster).
const unsigned char lengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const unsigned short lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline unsigned DistanceExtraBits(unsigned d) { return d < 4 ? 0 : (d >> 1) - 1; }
inline unsigned DistanceBase(unsigned d) { return d < 4 ? d + 1 : ((2 + (d & 1)) << ((d >> 1) - 1)) + 1; }

// Four bytes of a match, read before they are written.
HOT void CopyFour(unsigned char* to, const unsigned char* from) {
    unsigned v;
    __builtin_memcpy(&v, from, 4);
    __builtin_memcpy(to, &v, 4);
}

struct Inflater {
    BitReader bits;
    unsigned char* start;
    unsigned char* out;
    unsigned char* end;
    Code literals, distances;  // distances holds the code-length code while a block's codes are read
    unsigned char lengths[LiteralSymbols + DistanceSymbols];
};

Inflater inflater;

// No room for the next byte: too large, unless the bits that asked for it lay past the input.
long Full(const Inflater* f) { return Overrun(&f->bits) ? InflateDamaged : InflateTooLarge; }

long CopyStored(Inflater* f) {
    BitReader* r = &f->bits;
    if (!AlignToByte(r)) return InflateDamaged;
    // The whole bytes loaded go back to the input.
    r->in -= (r->count - r->past) >> 3;
    r->hold = r->count = r->past = 0;
    if (r->end - r->in < 4) return InflateDamaged;
    // The length and its complement, little-endian as this processor reads them.
    unsigned header;
    __builtin_memcpy(&header, r->in, sizeof header);
    unsigned length = header & 0xFFFF;
    r->in += 4;
    if (length != (~header >> 16)) return InflateDamaged;
    if ((unsigned long)(r->end - r->in) < length) return InflateDamaged;
    if ((unsigned long)(f->end - f->out) < length) return InflateTooLarge;
    CopyMemory(f->out, r->in, length);
    f->out += length;
    r->in += length;
    return 0;
}

bool BuildFixedCodes(Inflater* f) {
    unsigned char* l = f->lengths;
    for (unsigned s = 0; s < LiteralSymbols; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    for (unsigned s = 0; s < DistanceSymbols; ++s) l[LiteralSymbols + s] = 5;
    return BuildCode(&f->literals, l, LiteralSymbols, false) &&
           BuildCode(&f->distances, l + LiteralSymbols, DistanceSymbols, false);
}

// A dynamic block's header: the code-length code, then the lengths of both codes
// through it, the literal and the distance lengths as one run.
bool ReadDynamicCodes(Inflater* f) {
    BitReader* r = &f->bits;
    unsigned literals = NextBits(r, 5) + FirstLength, distances = NextBits(r, 5) + 1, given = NextBits(r, 4) + 4;
    if (literals > LiteralsInUse || distances > DistancesInUse) return false;
    unsigned char* l = f->lengths;
    for (unsigned i = 0; i < CodeLengthSymbols; ++i) l[i] = 0;
    for (unsigned i = 0; i < given; ++i) l[codeLengthOrder[i]] = NextBits(r, 3);
    if (!BuildCode(&f->distances, l, CodeLengthSymbols, false)) return false;
    const unsigned total = literals + distances;
    for (unsigned n = 0; n < total;) {
        int s = NextSymbol(r, &f->distances);
        if (s < 0) return false;
        if (s < 16) {
            l[n++] = s;
            continue;
        }
        // 16: the previous length 3 to 6 times; 17 and 18: zeros, 3 to 10 and 11 to 138 times.
        unsigned value = 0, times;
        if (s == 16) {
            if (!n) return false;
            value = l[n - 1];
            times = 3 + NextBits(r, 2);
        } else if (s == 17) {
            times = 3 + NextBits(r, 3);
        } else {
            times = 11 + NextBits(r, 7);
        }
        if (times > total - n) return false;
        while (times--) l[n++] = value;
    }
    // A literal code without the end of a block needs no test: its block never
    // ends, and the end of the input refuses it.
    return BuildCode(&f->literals, l, literals, true) && BuildCode(&f->distances, l + literals, distances, true);
}

long InflateCodes(Inflater* f) {
    BitReader* r = &f->bits;
    unsigned char* out = f->out;
    for (;;) {
        if (!Refill(r)) return InflateDamaged;
        unsigned s = Decode(r, &f->literals);  // -1 as unsigned: beyond every valid symbol
        if (s < (unsigned)EndOfBlock) {
            if (out == f->end) return Full(f);
            *out++ = s;
            continue;
        }
        if (s == (unsigned)EndOfBlock) break;
        if (s > (unsigned)LastLength) return InflateDamaged;
        s -= FirstLength;
        unsigned length = lengthBase[s] + Take(r, lengthExtraBits[s]);
        if (!Refill(r)) return InflateDamaged;
        unsigned d = Decode(r, &f->distances);
        if (d >= DistancesInUse) return InflateDamaged;
        // A long code and many extra bits may need more than the 24 bits loaded.
        unsigned extra = DistanceExtraBits(d);
        unsigned long distance = DistanceBase(d) + (r->count < extra ? NextBits(r, extra) : Take(r, extra));
        if (distance > (unsigned long)(out - f->start)) return InflateDamaged;
        if (length > (unsigned long)(f->end - out)) {
            f->out = out;
            return Full(f);
        }
        const unsigned char* from = out - distance;
        unsigned char* stop = out + length;
        // A step of sixteen bytes, four at a time, where each four read only bytes written
        // before (a distance of 4 or more) and the buffer has room for the last step's
        // overrun. Most matches take one step.
        if (distance >= 4 && f->end - stop >= (long)CopyStep - 1) {
            do {
#pragma GCC unroll 4
                for (unsigned k = 0; k < CopyStep; k += 4) CopyFour(out + k, from + k);
                out += CopyStep;
                from += CopyStep;
            } while (out < stop);
            out = stop;
        } else {
            do *out++ = *from++;
            while (--length);
        }
    }
    f->out = out;
    return 0;
}

long InflateBlocks(Inflater* f) {
    BitReader* r = &f->bits;
    unsigned last;
    do {
        unsigned header = NextBits(r, 3), kind = header >> 1;
        last = header & 1;
        long status;
        if (kind == StoredBlock) status = CopyStored(f);
        else if (kind == FixedBlock) status = BuildFixedCodes(f) ? InflateCodes(f) : InflateDamaged;
        else if (kind == DynamicBlock) status = ReadDynamicCodes(f) ? InflateCodes(f) : InflateDamaged;
        else status = InflateDamaged;
        if (status) return status;
    } while (!last);
    return 0;
}

}  // namespace

long InflateStream(const unsigned char* in, unsigned long inBytes, unsigned char* out, unsigned long outBytes) {
    if (inBytes < 2) return InflateDamaged;
    unsigned method = in[0], flags = in[1];
    if ((method & 15) != MethodDeflate || method >> 4 > LargestWindowInfo || (flags & PresetDictionary) ||
        (method << 8 | flags) % HeaderModulus)
        return InflateDamaged;
    Inflater* f = &inflater;
    QCI_THROUGH_REGISTER(f);
    f->bits = BitReader{in + 2, in + inBytes, 0, 0, 0};
    f->start = f->out = out;
    f->end = out + outBytes;
    long status = InflateBlocks(f);
    if (status) return status;

    // The check, most significant byte first, and nothing after it.
    BitReader* r = &f->bits;
    if (!AlignToByte(r)) return InflateDamaged;
    unsigned long check = 0;
    for (unsigned i = 0; i < CheckBytes; ++i) check = check << 8 | NextBits(r, 8);
    if (Overrun(r) || r->count != r->past || r->in != r->end) return InflateDamaged;
    unsigned long length = f->out - out;
    if (adler32(1, out, length) != check) return InflateDamaged;
    return length;
}
