// The payloads' decoder: one zlib stream (its two-byte header, deflate data, its
// Adler-32) inflated in one call into a buffer the caller gives.
#pragma once

// What InflateStream returns instead of a length.
enum InflateStatus : long {
    InflateDamaged = -1,   // not a whole stream, a fault in it, a wrong check or bytes after it
    InflateTooLarge = -2,  // a sound stream, as far as it went, with more than outBytes in it
};

// The inflated length, or a status. Reads only within in[0, inBytes) and writes
// only within out[0, outBytes), whatever the bytes (up to fifteen bytes after the
// length returned may change as well); the stream must end exactly at inBytes.
// Not reentrant: its tables are static (the worker inflates one
// payload at a time).
long InflateStream(const unsigned char* in, unsigned long inBytes, unsigned char* out, unsigned long outBytes);
