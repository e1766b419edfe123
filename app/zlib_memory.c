/* zlib's allocator (its MY_ZCALLOC hook) on the process heap through the same
   calls as the rest of the installer, so that nothing needs the C runtime's
   malloc. Like zlib's own, it takes the product unchecked: inflate asks for a
   few small blocks only. */
#include <windows.h>
#include "zutil.h"

voidpf ZLIB_INTERNAL zcalloc(voidpf opaque, unsigned items, unsigned size) {
    (void)opaque;
    return (voidpf)LocalAlloc(LMEM_FIXED, (SIZE_T)items * size);
}

void ZLIB_INTERNAL zcfree(voidpf opaque, voidpf ptr) {
    (void)opaque;
    LocalFree((HLOCAL)ptr);
}
