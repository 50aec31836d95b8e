// Decryption of protected workbooks: XOR obfuscation, RC4, RC4 CryptoAPI.
//
// RC4 and CryptoAPI books written by LibreOffice and Apache POI are compared
// record by record with what msoffcrypto-tool decrypts.  No tool writes
// BIFF8 XOR books that any reader decrypts fully, so XOR fixtures are made
// here by a test-only encoder that follows the published algorithm.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/TestPaths.h"
#include "common/TestUtil.h"
#include "engine/io/ByteIO.h"
#include "engine/read/BookCrypt.h"
#include "engine/text/Unicnv.h"

using namespace LedrixR;
using namespace ledrix_test;

namespace {

// The tests encrypt or fetch a workbook stream, run it through DecryptWorkbookStream and compare
// the result record by record with a known plain stream. SyntheticStream and XorEncryptStream make
// the XOR fixtures in memory, while the peer tests get theirs from a Python script run on stored
// workbooks. SplitRecords turns both sides into Rec lists, so a mismatch is reported by record
// number and FILEPASS can be left out of the comparison. Decryption works in place, so each
// attempt with another password needs its own copy of the encrypted bytes. The remaining tests
// call CBookCrypt directly for key derivation, header checks and password limits.
struct Rec {
    std::uint16_t id;
    std::vector<std::uint8_t> data;
};

// Walks the id and length words, which stay readable in an encrypted stream because encryption
// covers record data alone. A record cut by the end of the stream ends the walk without an error,
// so callers compare the record counts before they compare contents.
std::vector<Rec> SplitRecords(const std::vector<std::uint8_t>& s) {
    std::vector<Rec> out;
    std::size_t pos = 0;
    // Four bytes must remain for the id and length words; fewer at the end are ignored.
    while (pos + 4 <= s.size()) {
        std::uint16_t id = GetU16(&s[pos]);
        std::uint16_t len = GetU16(&s[pos + 2]);
        if (pos + 4 + len > s.size()) break;
        out.push_back({id, std::vector<std::uint8_t>(s.begin() + static_cast<long>(pos) + 4,
                                                     s.begin() + static_cast<long>(pos) + 4 + len)});
        pos += 4 + len;
    }
    return out;
}

// Writes the 4-byte header and the data. The length is stored in 16 bits, so data must stay below
// 65536 bytes; the longest record made here has 3000.
void AppendRec(std::vector<std::uint8_t>& s, std::uint16_t id, const std::vector<std::uint8_t>& data) {
    TLeWriter w(s);
    w.u16(id);
    w.u16(static_cast<std::uint16_t>(data.size()));
    w.bytes(data.data(), data.size());
}

// Test-only XOR encoder: the inverse of the decryption, c = ror3(p ^ seq[i]).
void XorEncryptStream(std::vector<std::uint8_t>& s, const std::string& pw8) {
    std::uint16_t key = 0, verifier = 0;
    // ASSERT_EQ leaves the function with a plain return, which is why this helper returns void and
    // works on the stream by reference.
    ASSERT_EQ(CBookCrypt::Password_Hash_Algorithm(pw8, key, verifier), 1);
    std::uint8_t seq[16];
    // The sequence depends on the password and on the key just derived, so the hash has to come
    // first.
    CBookCrypt::Get_Key_Sequence_XOR(pw8, key, seq);
    std::size_t pos = 0;
    bool after = false;
    while (pos + 4 <= s.size()) {
        std::uint16_t id = GetU16(&s[pos]);
        std::uint16_t len = GetU16(&s[pos + 2]);
        std::size_t data = pos + 4;
        // The BIFF8 FILEPASS data is a type word, then the key at offset 2 and the verifier at
        // offset 4. Records before it, such as the BOF, stay plain; encryption starts with the
        // record after it.
        if (id == 0x002F) {
            PutU16(&s[data + 2], key);
            PutU16(&s[data + 4], verifier);
            after = true;
        } else if (after && !IsUnencryptedRecord(id)) {
            // The key index restarts for every record from its data position plus its length: data
            // at 24 with 20 bytes starts at 44 % 16 = 12.
            std::size_t index = (data + len) % 16;
            // The first 4 bytes of BOUNDSHEET hold the stream position of the sheet and stay
            // plain.
            std::size_t from = (id == 0x0085 && len > 4) ? 4 : 0;
            for (std::size_t i = 0; i < len; ++i) {
                if (i >= from) {
                    // Rotating right by 3 undoes the reader's rotation left by 3: 0x01 becomes
                    // 0x20 here and 0x01 again there. The cast drops the bits that the shift by 5
                    // pushes above the byte.
                    std::uint8_t p = s[data + i] ^ seq[index];
                    s[data + i] = static_cast<std::uint8_t>((p >> 3) | (p << 5));
                }
                // The index also moves over bytes left plain, so byte 4 of a BOUNDSHEET uses the
                // key byte four places after the start.
                index = (index + 1) % 16;
            }
        }
        pos = data + len;
    }
}

// A small plain BIFF8 stream with records of many lengths, some of them
// crossing 16-byte key positions and one over 1024 bytes.
std::vector<std::uint8_t> SyntheticStream(std::uint32_t seed) {
    // The output of mt19937 is fixed by the C++ standard, and taking remainders avoids the
    // library's own distributions, so a seed gives the same stream everywhere.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> s;
    AppendRec(s, 0x0809, {0x00, 0x06, 0x05, 0x00, 0xEC, 0x15, 0xCD, 0x07, 0xC1, 0xC0, 0, 0, 6, 3, 0, 0});
    // Type 0 stands for XOR; the zero key and verifier are placeholders that XorEncryptStream
    // fills in.
    AppendRec(s, 0x002F, {0, 0, 0, 0, 0, 0});
    AppendRec(s, 0x00E1, {0xB0, 0x04});
    // Sheet position 0x1234, options 0, name length 6, option byte 0 and the name. This is the
    // record at index 3, which the round-trip test looks up by that number.
    std::vector<std::uint8_t> bs = {0x34, 0x12, 0, 0, 0, 0, 6, 0, 'S', 'e', 'c', 'r', 'e', 't'};
    AppendRec(s, 0x0085, bs);
    for (int i = 0; i < 60; ++i) {
        // Lengths run from 0 to 39, so empty records can occur and the starting key index varies
        // from record to record.
        std::vector<std::uint8_t> d(rng() % 40);
        for (auto& b : d) b = static_cast<std::uint8_t>(rng());
        AppendRec(s, static_cast<std::uint16_t>(0x0200 + i), d);
    }
    std::vector<std::uint8_t> big(3000);
    for (auto& b : big) b = static_cast<std::uint8_t>(rng());
    AppendRec(s, 0x00FC, big);
    AppendRec(s, 0x000A, {});
    // A second substream after FILEPASS: its BOF has to stay readable in the encrypted stream,
    // while the cell record after it is encrypted.
    AppendRec(s, 0x0809, {0x00, 0x06, 0x10, 0x00});
    AppendRec(s, 0x0203, {1, 0, 2, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
    AppendRec(s, 0x000A, {});
    return s;
}

// The engine derives the key in two ways, and both must agree on 2000 random passwords. An empty
// password has no key and makes the hash return 0.
TEST(XorKey, MatrixAndShiftRegisterFormsAgree) {
    std::mt19937 rng(7);
    for (int t = 0; t < 2000; ++t) {
        // Lengths 1 to 15 cover the whole range that counts for this scheme; the characters are
        // printable ASCII, 32 to 126.
        std::string pw(1 + rng() % 15, ' ');
        for (auto& c : pw) c = static_cast<char>(32 + rng() % 95);
        std::uint16_t key = 0, verifier = 0;
        ASSERT_EQ(CBookCrypt::Password_Hash_Algorithm(pw, key, verifier), 1);
        ASSERT_EQ(key, CBookCrypt::Get_Encryption_Key_XOR(pw)) << pw;
    }
    std::uint16_t key, verifier;
    EXPECT_EQ(CBookCrypt::Password_Hash_Algorithm("", key, verifier), 0);
}

// One password pair. When otherOpens is set, the second password must give the same plain stream;
// otherwise it must be refused as wrong.
struct XorCase {
    const char* why;
    std::u16string password;  // encrypts the stream
    std::u16string other;     // also opens it (or not)
    bool otherOpens;
};

class XorRoundTrip : public ::testing::TestWithParam<XorCase> {};

TEST_P(XorRoundTrip, DecryptsWhatTheEncoderWrote) {
    const auto& c = GetParam();
    // The seed is the password length in UTF-16 units, so the five cases use streams 1, 15, 6, 20
    // and 4.
    const std::vector<std::uint8_t> plain = SyntheticStream(static_cast<std::uint32_t>(c.password.size()));
    std::vector<std::uint8_t> enc = plain;
    // The encoder gets code page 932 bytes while the reader below gets the UTF-16 text, so the
    // reader's own conversion is part of the test.
    XorEncryptStream(enc, Utf16ToCp932(c.password));
    // Without this check an encoder that changed nothing would let the comparisons below pass.
    ASSERT_NE(enc, plain);

    std::vector<std::uint8_t> dec = enc;
    ASSERT_EQ(DecryptWorkbookStream(dec, true, c.password), CRYPT_DECRYPTED) << c.why;
    // Everything but the FILEPASS key and verifier comes back.
    auto a = SplitRecords(dec), b = SplitRecords(plain);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].id, b[i].id);
        if (a[i].id != 0x002F) {
            EXPECT_EQ(a[i].data, b[i].data) << c.why << ": record " << i;
        }
    }
    // The sheet position in BOUNDSHEET is never encrypted.
    EXPECT_EQ(GetU32(SplitRecords(enc)[3].data.data()), 0x1234u);

    std::vector<std::uint8_t> dec2 = enc;
    int r = DecryptWorkbookStream(dec2, true, c.other);
    if (c.otherOpens) {
        EXPECT_EQ(r, CRYPT_DECRYPTED) << c.why;
        // The whole streams are compared here, FILEPASS included, since both began as the same
        // encrypted bytes.
        EXPECT_EQ(dec2, dec);
    } else {
        EXPECT_EQ(r, CRYPT_E_PASSWORD) << c.why;
    }
    std::vector<std::uint8_t> dec3 = enc;
    // A missing password has its own result code, so a caller can tell it from a wrong one.
    EXPECT_EQ(DecryptWorkbookStream(dec3, true, u""), CRYPT_E_NOPASSWORD);
}

// The 15-character pair differs in its last letter alone, which shows that byte 15 still counts.
// In the 20-character case the other password is exactly the first 15, so bytes 16 to 20 must have
// no effect.
INSTANTIATE_TEST_SUITE_P(
    Passwords, XorRoundTrip,
    ::testing::Values(XorCase{"one character", u"a", u"b", false},
                      XorCase{"fifteen characters", u"abcdefghijklmno", u"abcdefghijklmnp", false},
                      XorCase{"case matters", u"Secret", u"secret", false},
                      XorCase{"only the first 15 bytes count", u"abcdefghijklmnopqrst", u"abcdefghijklmno", true},
                      XorCase{"Japanese password goes through code page 932", u"秘密の鍵", u"秘密の錠", false}));

TEST(XorKey, KeyPositionDependsOnOffsetPlusLength) {
    // The same plaintext at the same position decrypts differently when the
    // record length differs: the key index starts at (offset + length) % 16.
    std::uint8_t seq[16];
    // The key is an arbitrary value; the test needs a sequence, not a matching password.
    CBookCrypt::Get_Key_Sequence_XOR("pw", 0x1234, seq);
    std::uint8_t a[4] = {1, 2, 3, 4}, b[5] = {1, 2, 3, 4, 0};
    // At offset 100 the 4-byte record starts at 104 % 16 = 8 and the 5-byte one at 105 % 16 = 9,
    // so equal input bytes meet different key bytes.
    CBookCrypt::Read_Record_XOR(a, 4, seq, 100);
    CBookCrypt::Read_Record_XOR(b, 5, seq, 100);
    EXPECT_NE(std::vector<std::uint8_t>(a, a + 4), std::vector<std::uint8_t>(b, b + 4));
}

struct PeerCase {
    const char* file;
    const char16_t* password;
    const char* scheme;
};

class PeerDecryption : public ::testing::TestWithParam<PeerCase> {};

// Our decryption of each record equals msoffcrypto-tool's.
TEST_P(PeerDecryption, RecordsEqualIndependentDecryptor) {
    // The script is run twice on the same workbook: without a password it gives the stream as
    // stored, with one it gives the reference decryption.
    const auto& c = GetParam();
    TempDir tmp;
    std::string src = PeersDir() + "/" + c.file;
    std::string tool = SourceDir() + "/tests/read/tools/workbook_stream.py";
    std::string pw8 = Utf16ToUtf8(c.password);
    ASSERT_EQ(RunCommand(SystemPython() + " " + ShellQuote(tool) + " " + ShellQuote(src) + " " + tmp.file("enc.bin")).exitCode,
              0);
    ASSERT_EQ(RunCommand(SystemPython() + " " + ShellQuote(tool) + " " + ShellQuote(src) + " " + tmp.file("dec.bin") + " " +
                  ShellQuote(pw8))
                  .exitCode,
              0);
    std::vector<std::uint8_t> enc = ReadFile(tmp.file("enc.bin"));
    std::vector<std::uint8_t> ref = ReadFile(tmp.file("dec.bin"));
    ASSERT_GT(enc.size(), 4096u) << "records must cross many 1024-byte blocks";

    std::vector<std::uint8_t> ours = enc;
    ASSERT_EQ(DecryptWorkbookStream(ours, true, c.password), CRYPT_DECRYPTED) << c.scheme;
    auto a = SplitRecords(ours), b = SplitRecords(ref);
    ASSERT_EQ(a.size(), b.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id == 0x002F) continue;  // msoffcrypto blanks FILEPASS
        ASSERT_EQ(a[i].id, b[i].id) << "record " << i;
        ASSERT_EQ(a[i].data, b[i].data) << c.file << ": record " << i << " id " << a[i].id;
        ++compared;
    }
    // Guards against a pass that compared next to nothing, for example after both streams were
    // split too early.
    EXPECT_GT(compared, 100u);

    std::vector<std::uint8_t> wrong = enc;
    // One added character is enough to make the password wrong, so the verifier check must refuse
    // it.
    EXPECT_EQ(DecryptWorkbookStream(wrong, true, std::u16string(c.password) + u"x"), CRYPT_E_PASSWORD);
    std::vector<std::uint8_t> none = enc;
    EXPECT_EQ(DecryptWorkbookStream(none, true, u""), CRYPT_E_NOPASSWORD);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PeerDecryption,
                         ::testing::Values(PeerCase{"lo-pass-a.xls", u"lo-Pass-7", "RC4 1.1 by LibreOffice"},
                                           PeerCase{"poi-rc4-a.xls", u"rc4-Pass2", "RC4 1.1 by POI"},
                                           PeerCase{"poi-cryptoapi-a.xls", u"capi-Pass3", "CryptoAPI 4.2 by POI"},
                                           PeerCase{"poi-cryptoapi2-a.xls", u"capi2-Pass4", "CryptoAPI 2.2"}));

// Result codes alone are compared, because the records of this book are not expected to decrypt
// fully.
TEST(PeerXor, PoiXorBookChecksTheRightPassword) {
    // POI's XOR book: the FILEPASS key and verifier agree with the password
    // (LibreOffice accepts it too); a wrong one is refused.
    TempDir tmp;
    std::string tool = SourceDir() + "/tests/read/tools/workbook_stream.py";
    ASSERT_EQ(RunCommand(SystemPython() + " " + ShellQuote(tool) + " " + ShellQuote(PeersDir() + "/poi-xor-a.xls") + " " +
                  tmp.file("x.bin"))
                  .exitCode,
              0);
    std::vector<std::uint8_t> enc = ReadFile(tmp.file("x.bin"));
    std::vector<std::uint8_t> a = enc, b = enc;
    EXPECT_EQ(DecryptWorkbookStream(a, true, u"xor-Pass1"), CRYPT_DECRYPTED);
    EXPECT_EQ(DecryptWorkbookStream(b, true, u"xor-Pass2"), CRYPT_E_PASSWORD);
}

// Our XOR encoder, checked by an independent decryptor: a LibreOffice book
// gets FILEPASS in place of INTERFACEHDR/MMS/INTERFACEEND (the stream keeps
// its size), the rest is XOR-encrypted, and LibreOffice must open it with
// the password and show the same text as for the plain book.
TEST(XorInterop, LibreOfficeOpensOurXorFixture) {
    if (!HaveProgram("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    const std::string plain = PeersDir() + "/lo-format-a.xls";
    TempDir tmp;
    std::string tool = SourceDir() + "/tests/read/tools/workbook_stream.py";
    ASSERT_EQ(RunCommand(SystemPython() + " " + ShellQuote(tool) + " " + ShellQuote(plain) + " " + tmp.file("p.bin")).exitCode, 0);
    std::vector<std::uint8_t> s = ReadFile(tmp.file("p.bin"));
    // BOF(20) E1(6) C1(6) E2(4)  ->  BOF(20) FILEPASS(10) E1(6)
    ASSERT_EQ(GetU16(&s[20]), 0x00E1);
    // The offsets follow from the record sizes: 20 + 6 = 26 and 26 + 6 = 32. Another layout would
    // make the patch below overwrite something else.
    ASSERT_EQ(GetU16(&s[26]), 0x00C1);
    ASSERT_EQ(GetU16(&s[32]), 0x00E2);
    // FILEPASS takes 4 + 6 bytes and the new INTERFACEHDR 4 + 2, together 16, the same as the 6 +
    // 6 + 4 they replace. Everything from offset 36 on stays in place, so the sheet positions in
    // BOUNDSHEET remain valid.
    const std::uint8_t patch[16] = {0x2F, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0xE1, 0, 2, 0, 0xB0, 0x04};
    std::copy(patch, patch + 16, s.begin() + 20);
    // The reference is taken after the patch, so it has the same records as the encrypted stream.
    const std::vector<std::uint8_t> plainStream = s;
    const std::u16string password = u"Fifteen-chars-X";
    XorEncryptStream(s, Utf16ToCp932(password));
    WriteFile(tmp.file("x.bin"), s);

    // Our own reader goes first, so an encoding mistake shows up before LibreOffice is started.
    std::vector<std::uint8_t> ours = s;
    ASSERT_EQ(DecryptWorkbookStream(ours, true, password), CRYPT_DECRYPTED);
    auto a = SplitRecords(ours), b = SplitRecords(plainStream);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != 0x002F) {
            ASSERT_EQ(a[i].data, b[i].data) << i;
        }
    }

    std::string lo = SourceDir() + "/tests/read/tools/lo_xor_open.py";
    auto r = RunCommand(SystemPython() + " " + ShellQuote(lo) + " " + ShellQuote(plain) + " " + tmp.file("x.bin") + " " +
                        ShellQuote(Utf16ToUtf8(password)) + " " + tmp.file("lo"));
    ASSERT_EQ(r.exitCode, 0) << "LibreOffice refused the XOR book";
    for (int sheet = 0; sheet < 3; ++sheet) {
        std::string csv = "/lo-format-a.xls.sheet" + std::to_string(sheet) + ".csv";
        auto want = ReadFile(PeersDir() + csv);
        auto got = ReadFile(tmp.file("lo/sheet" + std::to_string(sheet) + ".csv"));
        EXPECT_EQ(std::string(got.begin(), got.end()), std::string(want.begin(), want.end())) << "sheet " << sheet;
    }
    auto wrong = RunCommand(SystemPython() + " " + ShellQuote(lo) + " " + ShellQuote(plain) + " " + tmp.file("x.bin") +
                            " wrong-password " + tmp.file("lo2"));
    // The exact code 3 is required, so a script that failed in some other way does not count as a
    // refusal.
    EXPECT_EQ(wrong.exitCode, 3) << "LibreOffice must refuse a wrong password";
}

std::vector<std::uint8_t> CryptoApiFilepass(std::uint32_t headerSize, std::uint32_t saltSize, std::uint32_t hashSize,
                                            std::uint32_t keyBits) {
    // Builds the FILEPASS data that follows the type word. The arguments set the size fields
    // alone, while the bytes present are the same 112 each time, so a wrong size contradicts the
    // data.
    std::vector<std::uint8_t> d;
    TLeWriter w(d);
    w.u16(4);  // major
    w.u16(2);  // minor
    w.u32(0x24);
    w.u32(headerSize);
    w.u32(0x24);
    w.u32(0);
    w.u32(0x6801);
    w.u32(0x8004);
    w.u32(keyBits);
    w.u32(1);
    w.u32(0);
    w.u32(0);
    // The provider name takes 6 bytes and its terminator 2, which with the 32 fixed bytes gives
    // the header size of 40. The salt size then sits at offset 12 + 40 = 52.
    w.utf16(u"CSP");
    w.u16(0);
    while (d.size() < 12 + 32 + 8) w.u8(0);
    w.u32(saltSize);
    w.zeros(16);
    w.zeros(16);
    w.u32(hashSize);
    w.zeros(20);
    return d;
}

TEST(FilepassHeader, MalformedHeadersAreRefused) {
    struct Case {
        const char* why;
        std::uint16_t type;
        std::vector<std::uint8_t> data;
        int expect;
    };
    // The 52 bytes of an RC4 header are a 4-byte version and three 16-byte fields. Bytes 0 and 2
    // hold the major and minor version, here 1.1.
    std::vector<std::uint8_t> rc4short(40, 0);
    rc4short[0] = 1;
    rc4short[2] = 1;
    std::vector<std::uint8_t> rc4ok(52, 0);
    rc4ok[0] = 1;
    rc4ok[2] = 1;
    std::vector<std::uint8_t> major0(52, 0);
    // In 32 bits, 0xFFFFFFF8 + 12 wraps to 4 and would look like a small offset, so the size must
    // be checked before it is added. A 44-bit key would be 5.5 bytes.
    const Case cases[] = {
        {"RC4 data must be 52 bytes", 1, rc4short, 0},
        {"a well-formed RC4 header", 1, rc4ok, 1},
        {"major version 0", 1, major0, 0},
        {"a well-formed CryptoAPI header", 1, CryptoApiFilepass(40, 16, 20, 128), 1},
        {"key size 0 means 40 bits", 1, CryptoApiFilepass(40, 16, 20, 0), 1},
        {"header size that overflows 32 bits when offset", 1, CryptoApiFilepass(0xFFFFFFF8u, 16, 20, 128), 0},
        {"header past the record", 1, CryptoApiFilepass(4000, 16, 20, 128), 0},
        {"salt larger than 16 bytes", 1, CryptoApiFilepass(40, 17, 20, 128), 0},
        {"SHA-1 verifier hash must be 20 bytes", 1, CryptoApiFilepass(40, 16, 16, 128), 0},
        {"key size above 128 bits", 1, CryptoApiFilepass(40, 16, 20, 256), 0},
        {"key size not a whole number of bytes", 1, CryptoApiFilepass(40, 16, 20, 44), 0},
        {"truncated XOR header", 0, {1, 2}, 0},
    };
    for (const auto& c : cases) {
        CBookCrypt crypt;
        EXPECT_EQ(crypt.SetEncryptInfo(c.type, c.data.data(), c.data.size()), c.expect) << c.why;
    }
    // A truncated CryptoAPI record at every length never reads past its end.
    auto full = CryptoApiFilepass(40, 16, 20, 128);
    // Every cut from 0 to 111 bytes must be refused, since the last field of the header ends
    // exactly at byte 112.
    for (std::size_t n = 0; n < full.size(); ++n) {
        CBookCrypt crypt;
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_EQ(crypt.SetEncryptInfo(1, cut.data(), cut.size()), 0) << n;
    }
}

// The longest password accepted has 255 characters; 256 and none at all are both refused.
TEST(FilepassHeader, PasswordLimits) {
    CBookCrypt crypt;
    EXPECT_EQ(crypt.SetPassword(u""), 0);
    EXPECT_EQ(crypt.SetPassword(std::u16string(256, u'a')), 0);
    EXPECT_EQ(crypt.SetPassword(std::u16string(255, u'a')), 1);
}

TEST(Biff5Filepass, FourByteHeaderIsXor) {
    // BIFF5 FILEPASS has no type word: key and verifier only.
    std::vector<std::uint8_t> s;
    AppendRec(s, 0x0809, {0x00, 0x05, 0x05, 0x00, 0, 0, 0, 0});
    AppendRec(s, 0x002F, {0, 0, 0, 0});
    AppendRec(s, 0x0031, {0xC8, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 5, 'A', 'r', 'i', 'a', 'l'});
    AppendRec(s, 0x000A, {});
    // Taken before the key and verifier are written, which does no harm because the FONT data
    // alone is compared.
    std::vector<std::uint8_t> plain = s;
    std::uint16_t key, verifier;
    CBookCrypt::Password_Hash_Algorithm("pw5", key, verifier);
    std::uint8_t seq[16];
    CBookCrypt::Get_Key_Sequence_XOR("pw5", key, seq);
    // BOF takes bytes 0-11, FILEPASS data is at 16, FONT data at 24.
    PutU16(&s[16], key);
    PutU16(&s[18], verifier);
    std::size_t data = 24;
    // Encrypted by hand, because XorEncryptStream writes the key behind a type word that BIFF5
    // lacks. The index starts at (24 + 20) % 16 = 12.
    std::size_t len = 20, index = (data + len) % 16;
    for (std::size_t i = 0; i < len; ++i) {
        std::uint8_t p = s[data + i] ^ seq[index];
        s[data + i] = static_cast<std::uint8_t>((p >> 3) | (p << 5));
        index = (index + 1) % 16;
    }
    ASSERT_EQ(DecryptWorkbookStream(s, false, u"pw5"), CRYPT_DECRYPTED);
    EXPECT_TRUE(std::equal(s.begin() + static_cast<long>(data), s.begin() + static_cast<long>(data + len),
                           plain.begin() + static_cast<long>(data)));
}

}  // namespace
