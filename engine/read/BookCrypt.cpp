/*
 * Decrypts the record data of a password-protected workbook stream in place, for the XOR scheme
 * and two RC4 schemes. DecryptWorkbookStream walks the records twice: first to find FILEPASS and
 * load it into a CBookCrypt, then, once the password has matched, to decrypt each later record.
 * The object moves through m_nState: 0 no usable header, 1 header parsed, 2 base hash derived, 3
 * RC4 password verified, 4 ready for records. XOR goes from 1 straight to 4, while RC4 needs
 * StreamDecrypt to get from 3 to 4. A method called in the wrong state does no work, so the order
 * of calls matters.
 */
#include "engine/read/BookCrypt.h"

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/io/ByteIO.h"
#include "engine/text/Unicnv.h"

namespace LedrixR {
namespace {

constexpr std::uint16_t kBOF = 0x0809;
constexpr std::uint16_t kFILEPASS = 0x002F;
constexpr std::uint16_t kBOUNDSHEET = 0x0085;
constexpr std::uint16_t kEOF = 0x000A;
constexpr std::size_t kMaxRecord = 8224;
constexpr std::size_t kRc4Block = 1024;

constexpr std::uint32_t kAlgRc4 = 0x6801;
constexpr std::uint32_t kAlgMd5 = 0x8003;
constexpr std::uint32_t kAlgSha1 = 0x8004;

// XOR obfuscation tables (the published InitialCode and XorMatrix): the key
// of an n-character password starts at kInitialCode[n - 1]; bit b of
// character i toggles kXorMatrix[(15 - n + i) * 7 + b].
constexpr std::uint16_t kInitialCode[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                            0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
constexpr std::uint16_t kXorMatrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF,
    0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40,
    0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A,
    0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0,
    0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10,
    0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC,
    0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};

// Fills the key sequence behind the password. Fifteen bytes are enough because the password has at
// least one byte and the sequence has 16.
constexpr std::uint8_t kXorPad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                      0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

// The shift is done in int and the cast drops the bits above 7, which the right shift has brought
// back at the bottom: 0x81 rotated by 3 gives 0x0C. n must be 1 to 7.
std::uint8_t Rol8(std::uint8_t b, int n) {
    return static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

// Writes through a volatile pointer because a compiler may drop a plain memset of memory that is
// not read again.
void SecureWipe(void* p, std::size_t n) {
    volatile auto* q = static_cast<volatile std::uint8_t*>(p);
    while (n--) *q++ = 0;
}

// Counts bytes, not characters, so a double-byte character can be cut in half at the limit.
std::string_view First15(std::string_view pw) { return pw.substr(0, std::min<std::size_t>(pw.size(), 15)); }

// Reserving the full size first keeps push_back from reallocating, which would leave password
// bytes in freed memory that the caller's wipe cannot reach.
void Utf16Le(std::u16string_view s, std::vector<std::uint8_t>& out) {
    out.clear();
    out.reserve(2 * s.size());
    for (char16_t c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

}  // namespace

// BOUNDSHEET is not listed because only its first four bytes are plain; BiffRecDecrypt treats it
// separately.
bool IsUnencryptedRecord(std::uint16_t id) {
    switch (id) {
        case 0x0809:  // BOF
        case 0x0009:  // BOF (BIFF2)
        case 0x0209:  // BOF (BIFF3)
        case 0x0409:  // BOF (BIFF4)
        case 0x002F:  // FILEPASS
        case 0x00E1:  // INTERFACEHDR
        case 0x0194:  // USREXCL
        case 0x0195:  // FILELOCK
        case 0x0196:  // RRDINFO
        case 0x0138:  // RRDHEAD
            return true;
        default:
            return false;
    }
}

// The base hash and the XOR sequence are enough to decrypt the file without the password, so they
// are wiped like the password itself.
CBookCrypt::~CBookCrypt() {
    WipePassword();
    SecureWipe(m_baseHash, sizeof m_baseHash);
    SecureWipe(m_xorSeq, sizeof m_xorSeq);
    if (!m_stream.empty()) SecureWipe(m_stream.data(), m_stream.size());
}

// The characters are overwritten before clear(), which by itself only resets the length.
void CBookCrypt::WipePassword() {
    if (!m_password.empty()) SecureWipe(m_password.data(), m_password.size() * sizeof(char16_t));
    m_password.clear();
}

// The old password goes first, so a rejected new one leaves none stored and CheckPassword then
// returns 0.
int CBookCrypt::SetPassword(std::u16string_view password) {
    WipePassword();
    if (password.empty() || password.size() >= 256) return 0;
    m_password.assign(password);
    return 1;
}

// The state drops to 0 before parsing and becomes 1 only on the success paths, so a header
// rejected half way cannot be used by CheckPassword. The first two words are the version for RC4,
// but the key and verifier for XOR.
int CBookCrypt::SetEncryptInfo(std::uint16_t type, const std::uint8_t* data, std::size_t len) {
    m_nState = 0;
    m_wType = type;
    m_wMajor = m_wMinor = 0;
    m_dwAlgId = m_dwAlgIdHash = m_dwKeySize = m_dwSaltSize = m_dwVerifierHashSize = 0;
    std::memset(m_salt, 0, sizeof m_salt);
    std::memset(m_encVerifier, 0, sizeof m_encVerifier);
    std::memset(m_encVerifierHash, 0, sizeof m_encVerifierHash);
    if (!data) len = 0;
    TLeReader r(data, len);
    m_wMajor = r.u16();
    m_wMinor = r.u16();
    if (!r.ok()) return 0;

    if (type == 0) {  // XOR obfuscation: key, verifier
        m_nState = 1;
        return 1;
    }
    if (m_wMajor == 1) {  // RC4: version, salt, verifier, verifier hash
        // 4 bytes of version and three 16-byte fields make 52; the type word has already been
        // taken off by the caller.
        if (len != 52) return 0;
        m_dwAlgId = kAlgRc4;
        m_dwAlgIdHash = kAlgMd5;
        m_dwKeySize = 128;
        m_dwSaltSize = 16;
        m_dwVerifierHashSize = 16;
        r.bytes(m_salt, 16);
        r.bytes(m_encVerifier, 16);
        r.bytes(m_encVerifierHash, 16);
        if (!r.ok()) return 0;
        m_nState = 1;
        return 1;
    }
    if (m_wMajor < 2) return 0;

    // RC4 CryptoAPI.
    //  off  size
    //    4     4  flags copy
    //    8     4  header size
    //   12     h  header: flags, size extra, algorithm, hash algorithm,
    //             key size (bits), provider type, 2 reserved, CSP name
    // 12+h     4  salt size, then salt, encrypted verifier,
    //             verifier hash size, encrypted verifier hash
    r.u32();  // flags copy
    // Held in 64 bits so that adding 12 cannot wrap: 0xFFFFFFFC + 12 would be 8 in 32 bits and
    // pass the length test. The minimum of 32 is the eight fixed 4-byte fields of the header.
    std::uint64_t headerSize = r.u32();
    if (!r.ok() || 12 + headerSize > len || headerSize < 32) return 0;
    r.u32();  // flags
    r.u32();  // size extra
    m_dwAlgId = r.u32();
    m_dwAlgIdHash = r.u32();
    m_dwKeySize = r.u32();
    // Skips what is left of the header, including the CSP name of variable length, by going to its
    // stated end.
    r.seek(static_cast<std::size_t>(12 + headerSize));
    m_dwSaltSize = r.u32();
    // This size also sets how much of the encrypted verifier is read, so the limit of 16 protects
    // both m_salt and m_encVerifier from overrun.
    if (!r.ok() || m_dwSaltSize > 16 || m_dwSaltSize == 0) return 0;
    r.bytes(m_salt, m_dwSaltSize);
    r.bytes(m_encVerifier, m_dwSaltSize);
    m_dwVerifierHashSize = r.u32();
    if (!r.ok()) return 0;
    // The size of 20 is the SHA-1 digest length, which CheckPassword compares in full, and it fits
    // the 32-byte m_encVerifierHash.
    if (m_dwAlgIdHash != kAlgSha1 || m_dwVerifierHashSize != 20) return 0;
    if (m_dwAlgId != kAlgRc4) return 0;
    // An absent key size means 40 bits, as the key derivation of the
    // CryptoAPI RC4 provider defaults to.
    if (m_dwKeySize == 0) m_dwKeySize = 40;
    // Whole bytes from 5 to 16, so MakeBlockKey can copy the key into its 16-byte buffer.
    if (m_dwKeySize % 8 != 0 || m_dwKeySize < 40 || m_dwKeySize > 128) return 0;
    r.bytes(m_encVerifierHash, m_dwVerifierHashSize);
    if (!r.ok()) return 0;
    m_nState = 1;
    return 1;
}

int CBookCrypt::SetEncryptInfoBiff5(const std::uint8_t* data, std::size_t len) {
    if (!data || len < 4) {
        m_nState = 0;
        return 0;
    }
    // Same as the BIFF8 XOR header, without the type word.
    return SetEncryptInfo(0, data, 4);
}

// The key of a block is the hash of the base hash followed by the block number in little-endian
// order. The MD5 scheme feeds 5 bytes of base hash and uses the whole digest; the SHA-1 scheme
// feeds all 20 and cuts the digest to the key size. m_baseHash must already have been filled by
// CheckPassword.
bool CBookCrypt::MakeBlockKey(std::uint32_t block, std::uint8_t key[16], std::size_t& keyLen) const {
    std::uint8_t le[4];
    PutU32(le, block);
    std::uint8_t digest[20];
    if (m_wMajor == 1) {
        md5_ctx c;
        md5_init(&c);
        md5_update(&c, 5, m_baseHash);
        md5_update(&c, 4, le);
        md5_digest(&c, 16, digest);
        std::memcpy(key, digest, 16);
        keyLen = 16;
    } else {
        sha1_ctx c;
        sha1_init(&c);
        sha1_update(&c, 20, m_baseHash);
        sha1_update(&c, 4, le);
        sha1_digest(&c, 20, digest);
        // Sizes other than 40 bits keep their own length: 56 bits gives a 7-byte key.
        std::size_t n = m_dwKeySize / 8;
        std::memset(key, 0, 16);
        std::memcpy(key, digest, n);
        // A 40-bit key is used as a 128-bit key with 11 zero bytes.
        keyLen = (n == 5) ? 16 : n;
    }
    SecureWipe(digest, sizeof digest);
    return true;
}

// XOR recomputes key and verifier from the password and compares both with the header. RC4 derives
// the base hash, decrypts the stored verifier and its hash, and checks that they belong together.
// After a mismatch the state is 1 again but the password is gone, so another try needs
// SetPassword, not a new header.
int CBookCrypt::CheckPassword() {
    if (m_nState != 1) return 0;
    if (m_password.empty()) return 0;
    if (m_wType == 0) {
        std::string pw8 = Utf16ToCp932(m_password);
        std::uint16_t key = 0, verifier = 0;
        int ok = Password_Hash_Algorithm(pw8, key, verifier);
        if (ok && key == m_wMajor && verifier == m_wMinor) {
            Get_Key_Sequence_XOR(pw8, key, m_xorSeq);
            m_nState = 4;
        }
        SecureWipe(pw8.data(), pw8.size());
        WipePassword();
        return m_nState == 4 ? 1 : 0;
    }

    std::vector<std::uint8_t> pw;
    Utf16Le(m_password, pw);
    if (m_wMajor == 1) {
        if (m_dwAlgIdHash != kAlgMd5) return 0;
        std::uint8_t h[16];
        md5_ctx c;
        md5_init(&c);
        md5_update(&c, pw.size(), pw.data());
        md5_digest(&c, 16, h);
        // Sixteen copies of the first 5 hash bytes followed by the 16 salt bytes: 16 * 21 = 336.
        // Only 5 bytes of the resulting digest are kept as the base hash.
        std::uint8_t buf[336];
        for (int i = 0; i < 16; ++i) {
            std::memcpy(buf + 21 * i, h, 5);
            std::memcpy(buf + 21 * i + 5, m_salt, 16);
        }
        md5_init(&c);
        md5_update(&c, sizeof buf, buf);
        std::uint8_t h0[16];
        md5_digest(&c, 16, h0);
        std::memcpy(m_baseHash, h0, 5);
        m_nBaseHashLen = 5;
        SecureWipe(h, sizeof h);
        SecureWipe(h0, sizeof h0);
        SecureWipe(buf, sizeof buf);
    } else if (m_wMajor >= 2 && m_wMajor <= 4) {
        // RC4 CryptoAPI: H0 = SHA-1(salt + password); no iteration count for
        // any of the versions this scheme is written with.
        if (m_dwAlgIdHash != kAlgSha1) return 0;
        sha1_ctx c;
        sha1_init(&c);
        sha1_update(&c, m_dwSaltSize, m_salt);
        sha1_update(&c, pw.size(), pw.data());
        sha1_digest(&c, 20, m_baseHash);
        m_nBaseHashLen = 20;
    } else {
        return 0;
    }
    SecureWipe(pw.data(), pw.size());
    m_nState = 2;

    std::uint8_t key[16];
    std::size_t keyLen = 0;
    MakeBlockKey(0, key, keyLen);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, keyLen, key);
    std::uint8_t verifier[16];
    std::uint8_t verifierHash[32];
    // Verifier and hash were encrypted as one run with the key of block 0. The second call must
    // continue with the same cipher state, without setting the key again, and in this order.
    arcfour_crypt(&rc4, m_dwSaltSize, verifier, m_encVerifier);
    arcfour_crypt(&rc4, m_dwVerifierHashSize, verifierHash, m_encVerifierHash);
    std::uint8_t digest[20];
    if (m_wMajor == 1) {
        md5_ctx c;
        md5_init(&c);
        md5_update(&c, m_dwSaltSize, verifier);
        md5_digest(&c, 16, digest);
    } else {
        sha1_ctx c;
        sha1_init(&c);
        sha1_update(&c, m_dwSaltSize, verifier);
        sha1_digest(&c, 20, digest);
    }
    bool match = std::memcmp(digest, verifierHash, m_dwVerifierHashSize) == 0;
    SecureWipe(key, sizeof key);
    SecureWipe(&rc4, sizeof rc4);
    SecureWipe(verifier, sizeof verifier);
    SecureWipe(verifierHash, sizeof verifierHash);
    WipePassword();
    if (!match) {
        SecureWipe(m_baseHash, sizeof m_baseHash);
        m_nState = 1;
        return 0;
    }
    m_nState = 3;
    return 1;
}

// The key stream depends on the position in the whole stream, and headers and plain records use it
// up too. Everything is therefore decrypted into a copy, where the plain parts turn to garbage,
// and BiffRecDecrypt later picks out the encrypted parts. Offset 2600, for example, is byte 552 of
// block 2. The input must start at stream offset 0.
int CBookCrypt::StreamDecrypt(const std::uint8_t* stream, std::size_t size) {
    if (m_nState != 3 || m_wType == 0) return 0;
    m_stream.assign(stream, stream + size);
    std::uint8_t key[16];
    std::size_t keyLen = 0;
    arcfour_ctx rc4;
    for (std::size_t off = 0, block = 0; off < size; off += kRc4Block, ++block) {
        MakeBlockKey(static_cast<std::uint32_t>(block), key, keyLen);
        arcfour_set_key(&rc4, keyLen, key);
        std::size_t n = std::min(kRc4Block, size - off);
        arcfour_crypt(&rc4, n, m_stream.data() + off, m_stream.data() + off);
    }
    SecureWipe(key, sizeof key);
    SecureWipe(&rc4, sizeof rc4);
    m_nState = 4;
    return 1;
}

// Returns 1 with the data untouched for exempt or empty records, and also before the state is 4,
// so the result alone does not show that anything was decrypted.
int CBookCrypt::BiffRecDecrypt(std::size_t dataOffset, std::uint16_t id, std::uint8_t* data, std::size_t len) {
    if (m_nState != 4 || IsUnencryptedRecord(id) || len == 0) return 1;
    if (m_wType == 0) {
        std::uint8_t keep[4];
        bool sheet = id == kBOUNDSHEET && len > 4;
        if (sheet) std::memcpy(keep, data, 4);
        // The whole record is decoded and the four plain bytes are put back afterwards, because
        // the start index in the key sequence depends on the full record length.
        Read_Record_XOR(data, len, m_xorSeq, dataOffset);
        if (sheet) std::memcpy(data, keep, 4);
        return 1;
    }
    // Compares by subtraction so that a large offset plus length cannot wrap around.
    if (dataOffset > m_stream.size() || len > m_stream.size() - dataOffset) return 0;
    std::size_t from = (id == kBOUNDSHEET && len > 4) ? 4 : 0;
    std::memcpy(data + from, m_stream.data() + dataOffset + from, len - from);
    return 1;
}

// The key uses the low 7 bits of each byte, the verifier all 8. For "a" (0x61, bits 0, 5 and 6)
// the key is 0xE1F0 ^ 0x1021 ^ 0x2462 ^ 0x48C4 = 0x9D77; the verifier goes 0x61, rotated 0xC2,
// with the length 0xC3, and ends as 0xCE88.
int CBookCrypt::Password_Hash_Algorithm(std::string_view password, std::uint16_t& key, std::uint16_t& verifier) {
    password = First15(password);
    std::size_t n = password.size();
    if (n == 0) return 0;
    key = kInitialCode[n - 1];
    for (std::size_t i = 0; i < n; ++i) {
        auto c = static_cast<std::uint8_t>(password[i]);
        for (int b = 0; b < 7; ++b)
            if (c & (1u << b)) key ^= kXorMatrix[(15 - n + i) * 7 + static_cast<std::size_t>(b)];
    }
    std::uint16_t v = 0;
    // Rotates within 15 bits: bit 14 comes back as bit 0, so 0x4001 becomes 0x0003.
    auto rot = [](std::uint16_t x) { return static_cast<std::uint16_t>((((x >> 14) & 1) | (x << 1)) & 0x7FFF); };
    for (std::size_t i = n; i-- > 0;) {
        v = rot(v);
        v ^= static_cast<std::uint8_t>(password[i]);
    }
    v = rot(v);
    v ^= static_cast<std::uint16_t>(n);
    v ^= 0xCE4B;
    verifier = v;
    return 1;
}

// Computes the key without the tables. Stepping base yields the matrix entries from the last
// character backwards, and stepping end yields the initial code; for "a" these are again 0x1021,
// 0x2462, 0x48C4 and 0xE1F0. Each character takes eight steps, though the mask leaves only seven
// bits that can select an entry.
std::uint16_t CBookCrypt::Get_Encryption_Key_XOR(std::string_view password) {
    password = First15(password);
    std::uint16_t base = 0x8000, end = 0xFFFF, result = 0;
    auto step = [](std::uint16_t x) {
        x = static_cast<std::uint16_t>((x << 1) | (x >> 15));
        if (x & 1) x ^= 0x1020;
        return x;
    };
    for (std::size_t i = password.size(); i-- > 0;) {
        std::uint8_t c = static_cast<std::uint8_t>(password[i]) & 0x7F;
        for (int b = 0; b < 8; ++b) {
            base = step(base);
            end = step(end);
            if (c & (1u << b)) result ^= base;
        }
    }
    return static_cast<std::uint16_t>(result ^ end);
}

// Password bytes and padding are mixed with the low key byte at even places and the high one at
// odd places, then rotated. For "a" and key 0x9D77 the first byte is 0x61 ^ 0x77 = 0x16, rotated
// to 0x58. The password must not be empty, or the padding index would run past its end;
// CheckPassword ensures this by hashing first.
void CBookCrypt::Get_Key_Sequence_XOR(std::string_view password, std::uint16_t key, std::uint8_t seq[16]) {
    password = First15(password);
    std::size_t n = password.size();
    for (std::size_t i = 0; i < n; ++i) seq[i] = static_cast<std::uint8_t>(password[i]);
    for (std::size_t i = n; i < 16; ++i) seq[i] = kXorPad[i - n];
    for (std::size_t i = 0; i < 16; ++i) {
        seq[i] ^= (i % 2 == 0) ? static_cast<std::uint8_t>(key) : static_cast<std::uint8_t>(key >> 8);
        seq[i] = Rol8(seq[i], 2);
    }
}

void CBookCrypt::Read_Record_XOR(std::uint8_t* data, std::size_t len, const std::uint8_t seq[16],
                                 std::size_t dataOffset) {
    // The start depends on where the data ends: 10 bytes at offset 100 begin at index 110 % 16 =
    // 14, then go on with 15, 0, 1.
    std::size_t index = (dataOffset + len) % 16;
    for (std::size_t i = 0; i < len; ++i) {
        data[i] = static_cast<std::uint8_t>(Rol8(data[i], 3) ^ seq[index]);
        index = (index + 1) % 16;
    }
}

// The stream is changed only in the second walk, after the password has matched, so a negative
// result leaves it as it was. A stream without FILEPASS is reported as not encrypted whatever the
// password.
int DecryptWorkbookStream(std::vector<std::uint8_t>& stream, bool bBiff8, std::u16string_view password) {
    // Find FILEPASS in the globals: it follows BOF and comes before the
    // globals' EOF.
    std::size_t pos = 0;
    std::size_t dataStart = 0;
    bool found = false;
    CBookCrypt crypt;
    while (pos + 4 <= stream.size()) {
        std::uint16_t id = GetU16(&stream[pos]);
        std::uint16_t len = GetU16(&stream[pos + 2]);
        std::size_t data = pos + 4;
        if (len > kMaxRecord || data + len > stream.size()) break;
        if (id == kFILEPASS) {
            int ok;
            // Four bytes cannot hold a type word as well as key and verifier, so a BIFF8 record of
            // this length is read in the BIFF5 form.
            if (!bBiff8 || len == 4) {
                // BIFF5 FILEPASS: key and verifier without a type word.
                ok = crypt.SetEncryptInfoBiff5(&stream[data], len);
            } else {
                ok = len >= 2 ? crypt.SetEncryptInfo(GetU16(&stream[data]), &stream[data + 2], len - 2u) : 0;
            }
            if (!ok) return CRYPT_E_FORMAT;
            found = true;
            dataStart = data + len;
            break;
        }
        // The BOF at offset 0 opens the globals; a later one belongs to another substream, where
        // FILEPASS is not looked for.
        if (id == kEOF || (pos > 0 && id == kBOF)) break;
        pos = data + len;
    }
    if (!found) return CRYPT_NOT_ENCRYPTED;
    if (password.empty()) return CRYPT_E_NOPASSWORD;
    if (!crypt.SetPassword(password) || !crypt.CheckPassword()) return CRYPT_E_PASSWORD;
    // Must come before the loop below, which overwrites the encrypted bytes this call copies from.
    if (crypt.IsRc4() && !crypt.StreamDecrypt(stream.data(), stream.size())) return CRYPT_E_PASSWORD;

    pos = dataStart;
    while (pos + 4 <= stream.size()) {
        std::uint16_t id = GetU16(&stream[pos]);
        std::uint16_t len = GetU16(&stream[pos + 2]);
        std::size_t data = pos + 4;
        // A last record cut off by the end of the stream is clipped to the bytes present, which
        // also ends the loop.
        std::size_t n = std::min<std::size_t>(len, stream.size() - data);
        crypt.BiffRecDecrypt(data, id, stream.data() + data, n);
        pos = data + n;
    }
    return CRYPT_DECRYPTED;
}

}  // namespace LedrixR
