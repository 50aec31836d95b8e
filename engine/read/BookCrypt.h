// Decryption of password-protected workbooks.
//
// A protected workbook carries FILEPASS (0x002F) in its globals; the data of
// every later record is encrypted, except BOF, FILEPASS, INTERFACEHDR,
// USREXCL, FILELOCK, RRDINFO and RRDHEAD, and the first four bytes of
// BOUNDSHEET (the sheet's stream position).  Record headers are never
// encrypted.  Three schemes exist:
//
//   FILEPASS type 0              XOR obfuscation: 16-bit key and verifier
//   type 1, version 1.1          RC4 with an MD5-derived key, re-keyed every
//                                1024 bytes of the stream
//   type 1, version 2.2/3.2/4.2  RC4 CryptoAPI: SHA-1-derived key, re-keyed
//                                every 1024 bytes
//
// BIFF5 FILEPASS has no type word: 4 bytes, XOR key and verifier.
//
// Only decryption exists; nothing is ever encrypted.  The caller's password
// is held only until the check has derived the keys, then wiped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace LedrixR {

// Results of DecryptWorkbookStream.
enum : int {
    CRYPT_NOT_ENCRYPTED = 0,  // no FILEPASS: the stream is plain
    CRYPT_DECRYPTED = 1,      // FILEPASS found and the stream decrypted in place
    CRYPT_E_NOPASSWORD = -1,  // encrypted, and no password was given
    CRYPT_E_PASSWORD = -2,    // the password does not match the file
    CRYPT_E_FORMAT = -3,      // FILEPASS malformed or of an unknown scheme
};

// Record identifiers whose data is never encrypted.
bool IsUnencryptedRecord(std::uint16_t id);

class CBookCrypt {
public:
    CBookCrypt() = default;
    ~CBookCrypt();
    CBookCrypt(const CBookCrypt&) = delete;
    CBookCrypt& operator=(const CBookCrypt&) = delete;

    // 1 when stored; 0 for an empty password or one of 256 units or more.
    int SetPassword(std::u16string_view password);
    // Parses FILEPASS.  BIFF8: type is the first data word and data the rest
    // of the record.  1 when the header is usable.
    int SetEncryptInfo(std::uint16_t type, const std::uint8_t* data, std::size_t len);
    // BIFF5 FILEPASS (4 bytes: XOR key, verifier).
    int SetEncryptInfoBiff5(const std::uint8_t* data, std::size_t len);
    // 1 when the password matches; the keys are then derived and the
    // password wiped.
    int CheckPassword();
    // RC4 schemes: decrypts a copy of the whole stream (the caller passes the
    // stream bytes) block by block; record data is taken from it later.
    int StreamDecrypt(const std::uint8_t* stream, std::size_t size);
    // Decrypts one record's data in place; dataOffset is the stream offset of
    // the data (after the 4-byte header).  Returns 1, or 0 when the record
    // lies outside the decrypted stream.
    int BiffRecDecrypt(std::size_t dataOffset, std::uint16_t id, std::uint8_t* data, std::size_t len);
    bool IsDecryptDone() const { return m_nState == 4; }
    bool IsRc4() const { return m_wType != 0; }

    // XOR obfuscation helpers (8-bit password, first 15 bytes used).
    static int Password_Hash_Algorithm(std::string_view password, std::uint16_t& key, std::uint16_t& verifier);
    static std::uint16_t Get_Encryption_Key_XOR(std::string_view password);
    static void Get_Key_Sequence_XOR(std::string_view password, std::uint16_t key, std::uint8_t seq[16]);
    static void Read_Record_XOR(std::uint8_t* data, std::size_t len, const std::uint8_t seq[16],
                                std::size_t dataOffset);

private:
    bool MakeBlockKey(std::uint32_t block, std::uint8_t key[16], std::size_t& keyLen) const;
    void WipePassword();

    std::uint16_t m_wType = 0;
    std::uint16_t m_wMajor = 0;  // XOR: the key word
    std::uint16_t m_wMinor = 0;  // XOR: the verifier word
    std::uint32_t m_dwAlgId = 0;
    std::uint32_t m_dwAlgIdHash = 0;
    std::uint32_t m_dwKeySize = 0;  // bits
    std::uint32_t m_dwSaltSize = 0;
    std::uint32_t m_dwVerifierHashSize = 0;
    std::uint8_t m_salt[16] = {};
    std::uint8_t m_encVerifier[16] = {};
    std::uint8_t m_encVerifierHash[32] = {};
    std::u16string m_password;
    std::uint8_t m_baseHash[20] = {};
    std::size_t m_nBaseHashLen = 0;
    int m_nState = 0;
    std::vector<std::uint8_t> m_stream;  // RC4: the decrypted stream
    std::uint8_t m_xorSeq[16] = {};
};

// Decrypts a whole workbook stream in place: finds FILEPASS in the globals
// and decrypts every later record's data (headers and exempt records stay as
// stored).  The FILEPASS record itself is left in the stream; readers skip
// it and the template writer drops it.
int DecryptWorkbookStream(std::vector<std::uint8_t>& stream, bool bBiff8, std::u16string_view password);

}  // namespace LedrixR
