/* zlib's stream check, under zlib's own name and signature: the one Adler-32 of
   the program, which the tests' build of zlib takes too. */
#pragma once

#ifdef __cplusplus
extern "C"
#endif
unsigned long adler32(unsigned long adler, const unsigned char* buf, unsigned len);
