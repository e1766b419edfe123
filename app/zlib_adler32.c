/* The streams' check (zlib's Adler-32) in place of zlib's own, which unrolls its
   loop sixteen times for speed in 700 bytes: this plain loop is a tenth of that
   and costs about a millisecond more over the three payloads. */
#include "zlib_adler32.h"

#define ADLER_BASE 65521U /* the largest prime below 65536 */
#define ADLER_RUN 5552U   /* the most bytes whose sums stay within 32 bits */

unsigned long adler32(unsigned long adler, const unsigned char* buf, unsigned len) {
    unsigned long a = adler & 0xFFFF, b = adler >> 16;
    if (!buf) return 1;
    while (len) {
        unsigned run = len < ADLER_RUN ? len : ADLER_RUN;
        len -= run;
        while (run--) {
            a += *buf++;
            b += a;
        }
        a %= ADLER_BASE;
        b %= ADLER_BASE;
    }
    return b << 16 | a;
}
