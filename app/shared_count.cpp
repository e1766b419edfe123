#include "shared_count.h"

namespace {

SharedCount Number(unsigned long long uses) {
    return {true, uses > SaturatedCount ? SaturatedCount : (DWORD)uses};
}

const SharedCount Foreign = {false, 1};

// A registry value's bytes as the number they hold, or a number as its bytes: the
// registry's numbers are little-endian, as this processor's are. The data need not
// be aligned.
template <typename T>
T Stored(const BYTE* data) {
    T value;
    CopyMemory(&value, data, sizeof value);
    return value;
}

template <typename T>
DWORD Store(T value, BYTE* out) {
    CopyMemory(out, &value, sizeof value);
    return sizeof value;
}

// Digits only, up to the first terminator or the end of the data; larger than a
// DWORD saturates.
SharedCount Decimal(const BYTE* data, DWORD size) {
    const WCHAR* text = (const WCHAR*)data;
    DWORD chars = size / sizeof(WCHAR);
    DWORD uses = 0, digits = 0;
    for (; digits < chars && text[digits]; ++digits) {
        WCHAR c = text[digits];
        if (c < L'0' || c > L'9') return Foreign;
        // Once saturated it stays so: every later digit overflows again.
        if (__builtin_mul_overflow(uses, 10u, &uses) || __builtin_add_overflow(uses, (DWORD)(c - L'0'), &uses))
            uses = SaturatedCount;
    }
    return digits ? Number(uses) : Foreign;
}

}  // namespace

SharedCount ReadSharedCount(bool found, DWORD type, const BYTE* data, DWORD size) {
    if (!found) return {true, 0};
    switch (type) {
    case REG_DWORD: return size == 4 ? Number(Stored<DWORD>(data)) : Foreign;
    case REG_DWORD_BIG_ENDIAN: return size == 4 ? Number(__builtin_bswap32(Stored<DWORD>(data))) : Foreign;
    case REG_QWORD: return size == 8 ? Number(Stored<unsigned long long>(data)) : Foreign;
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
    case REG_DWORD_BIG_ENDIAN: return Store(__builtin_bswap32(uses), out);
    case REG_QWORD: return Store((unsigned long long)uses, out);
    case REG_SZ:
    case REG_EXPAND_SZ:
        return (DWORD)(wsprintfW((WCHAR*)out, L"%lu", uses) + 1) * sizeof(WCHAR);
    }
    return Store(uses, out);
}
