#include "shared_count.h"

namespace {

SharedCount Number(unsigned long long uses) {
    return {true, uses > SaturatedCount ? SaturatedCount : (DWORD)uses};
}

const SharedCount Foreign = {false, 1};

// Digits only, up to the first terminator or the end of the data; larger than a
// DWORD saturates.
SharedCount Decimal(const BYTE* data, DWORD size) {
    const WCHAR* text = (const WCHAR*)data;
    DWORD chars = size / sizeof(WCHAR);
    unsigned long long uses = 0;
    DWORD digits = 0;
    for (; digits < chars && text[digits]; ++digits) {
        WCHAR c = text[digits];
        if (c < L'0' || c > L'9') return Foreign;
        uses = uses * 10 + (c - L'0');
        if (uses > SaturatedCount) uses = (unsigned long long)SaturatedCount + 1;
    }
    return digits ? Number(uses) : Foreign;
}

}  // namespace

SharedCount ReadSharedCount(bool found, DWORD type, const BYTE* data, DWORD size) {
    if (!found) return {true, 0};
    switch (type) {
    case REG_DWORD:
        return size == 4 ? Number(data[0] | data[1] << 8 | data[2] << 16 | (DWORD)data[3] << 24) : Foreign;
    case REG_DWORD_BIG_ENDIAN:
        return size == 4 ? Number(data[3] | data[2] << 8 | data[1] << 16 | (DWORD)data[0] << 24) : Foreign;
    case REG_QWORD: {
        if (size != 8) return Foreign;
        unsigned long long uses = 0;
        for (int i = 7; i >= 0; --i) uses = uses << 8 | data[i];
        return Number(uses);
    }
    case REG_SZ:
    case REG_EXPAND_SZ:
        return Decimal(data, size);
    }
    return Foreign;
}

DWORD IncrementedCount(DWORD uses) {
    return uses == SaturatedCount ? uses : uses + 1;
}

SharedRelease ReleaseSharedCount(SharedCount count) {
    if (!count.number || count.uses == 0 || count.uses == SaturatedCount) return {ReleaseKeep, count.uses};
    if (count.uses == 1) return {ReleaseLastUse, 0};
    return {ReleaseStore, count.uses - 1};
}

DWORD EncodeSharedCount(DWORD type, DWORD uses, BYTE* out) {
    switch (type) {
    case REG_DWORD_BIG_ENDIAN:
        for (int i = 0; i < 4; ++i) out[i] = (BYTE)(uses >> (24 - 8 * i));
        return 4;
    case REG_QWORD:
        for (int i = 0; i < 8; ++i) out[i] = i < 4 ? (BYTE)(uses >> (8 * i)) : 0;
        return 8;
    case REG_SZ:
    case REG_EXPAND_SZ:
        return (DWORD)(wsprintfW((WCHAR*)out, L"%lu", uses) + 1) * sizeof(WCHAR);
    }
    for (int i = 0; i < 4; ++i) out[i] = (BYTE)(uses >> (8 * i));
    return 4;
}
