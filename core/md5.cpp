/* MD5 (RFC 1321) and the file digests built on it. */
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "core/device_io.h"
#include "core/log.h"
#include "core/utils.h"

namespace {

// One additive constant per step, indexed by i in transform.
constexpr uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Left rotation per step: four amounts repeat within each group of 16. They all lie between 4 and
// 23, which rotl relies on, since a count of 0 would make it shift a 32-bit value by 32, undefined
// in C++.
constexpr uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Built byte by byte, so neither host byte order nor the alignment of b matters. The casts come
// before the shifts to keep the top byte out of a signed int's sign bit.
uint32_t get_le32(const uint8_t *b, size_t off) {
    return (uint32_t)b[off] | (uint32_t)b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 |
           (uint32_t)b[off + 3] << 24;
}

void put_le32(uint8_t *b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = (uint8_t)(v >> (8 * i));
}

void transform(uint32_t st[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = get_le32(block, (size_t)i * 4);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    // Each group of 16 steps mixes b, c and d differently and visits all 16 message words once in
    // its own order. Step 17, for instance, takes word (5 * 17 + 1) % 16 = 6.
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The four words change roles: d moves to a, c to d, b to c. The new b still needs the old
        // a, so a is overwritten last.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kK[i] + m[g], kShift[i]);
        a = t;
    }
    // Adding to the previous state, not replacing it, chains this block to those before it.
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

/* Digest of a whole file read in pieces of `piece` bytes: 1, 0 when unopenable, -1 on a
 * read error. */
int digest_file(const char *path, size_t piece, uint8_t digest[16]) {
    int fd = iot_open_device(path, O_RDONLY);
    if (fd < 0)
        return 0;
    psMd5_t md;
    psMd5Init(&md);
    uint8_t buf[1024];
    // The clamp keeps read inside buf whatever size the caller asks for.
    if (piece > sizeof buf)
        piece = sizeof buf;
    ssize_t n;
    while ((n = read(fd, buf, piece)) > 0)
        psMd5Update(&md, buf, (uint32_t)n);
    close(fd);
    // The loop ends with 0 at end of file and a negative count on error; on error digest stays
    // unwritten.
    if (n < 0)
        return -1;
    psMd5Final(&md, digest);
    return 1;
}

} // namespace

extern "C" {

void psMd5Init(psMd5_t *md) {
    if (!md)
        return;
    md->state[0] = 0x67452301;
    md->state[1] = 0xefcdab89;
    md->state[2] = 0x98badcfe;
    md->state[3] = 0x10325476;
    md->length = 0;
    memset(md->buf, 0, sizeof md->buf);
}

void psMd5Update(psMd5_t *md, const unsigned char *buf, uint32_t len) {
    if (!md || (!buf && len))
        return;
    // The fill level of buf is derived from length, which counts bits. After 100 bytes length is
    // 800, so 36 bytes are waiting.
    size_t used = (size_t)((md->length / 8) % 64);
    md->length += (uint64_t)len * 8;
    while (len > 0) {
        // With 36 bytes waiting and 50 arriving, 28 complete the block and are hashed, and the
        // other 22 stay in buf for the next call.
        size_t take = 64 - used < len ? 64 - used : len;
        memcpy(md->buf + used, buf, take);
        used += take;
        buf += take;
        len -= (uint32_t)take;
        if (used == 64) {
            transform(md->state, md->buf);
            used = 0;
        }
    }
}

int32_t psMd5Final(psMd5_t *md, unsigned char *hash) {
    if (!md || !hash)
        return 0;
    const uint64_t bits = md->length;
    size_t used = (size_t)((bits / 8) % 64);
    // There is room for this byte because psMd5Update hashes a block as soon as it fills, leaving
    // at most 63 bytes.
    md->buf[used++] = 0x80;
    // The bit count occupies bytes 56 to 63. With 55 waiting bytes the marker brings used to 56
    // and one block suffices; with 56 it reaches 57, so this block is zero-filled and hashed and
    // the count goes into another.
    if (used > 56) {
        memset(md->buf + used, 0, 64 - used);
        transform(md->state, md->buf);
        used = 0;
    }
    memset(md->buf + used, 0, 56 - used);
    put_le32(md->buf, 56, (uint32_t)bits);
    put_le32(md->buf, 60, (uint32_t)(bits >> 32));
    transform(md->state, md->buf);
    for (int i = 0; i < 4; ++i)
        put_le32(hash, (size_t)i * 4, md->state[i]);
    // Clears the buffered message tail and leaves the context ready for a new message.
    psMd5Init(md);
    return 16;
}

int get_file_md5(const char *path, uint8_t digest[16]) {
    if (!digest)
        return 0;
    // The piece size affects only the number of reads, not the digest.
    int r = digest_file(path, 128, digest);
    if (r == 0)
        mlog(0, "%d:%s - open %s failed\n", __LINE__, __func__, path ? path : "(null)");
    return r == 1 ? 1 : 0;
}

int compute_file_md5(const char *path, char hex[33]) {
    if (!hex)
        return 0;
    uint8_t digest[16];
    int r = digest_file(path, 1024, digest);
    if (r == 0) {
        printf("open error\n");
        return 0;
    }
    if (r < 0) {
        printf("read error\n");
        return 0;
    }
    decode_16to32(digest, hex);
    hex[32] = '\0';
    return 1;
}

} // extern "C"
