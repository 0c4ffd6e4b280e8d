// Fernet and URL-safe base64: the published acceptance vectors (fernet/spec, commit 20dead4, copied
// to tests/data/fernet/) plus the strictness and time rules of this client.

#include "service/fernet.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <openssl/hmac.h>

#include <limits>

using namespace vantrel;

namespace {

// The good key that bad_keys() measures its rows against: "standard alphabet", "unpadded" and
// "space inside" are this text with one thing changed, so a refusal there can be put down to that
// change alone.
const char KEY[] = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";

// Reads from the source tree, so the working directory does not matter. A file that cannot be
// opened ends the whole run through qFatal(); one that does not parse as JSON gives an empty array
// instead, which generate_vector() checks for.
QJsonArray vectors(const char *file)
{
    QFile f(QStringLiteral(VANTREL_SOURCE_DIR "/tests/data/fernet/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", file);
    return QJsonDocument::fromJson(f.readAll()).array();
}

// Takes an ISO 8601 text and honours its zone offset: "1970-01-01T00:01:00Z" gives 60, and
// "1970-01-01T01:01:00+01:00" gives 60 too.
std::uint64_t unix_time(const QJsonValue &iso)
{
    return static_cast<std::uint64_t>(QDateTime::fromString(iso.toString(), Qt::ISODate).toSecsSinceEpoch());
}

std::string str(const QJsonValue &v)
{
    return v.toString().toStdString();
}

// Re-signs decoded token bytes with the key's signing half, so a check other than the HMAC must catch them.
std::string resigned(std::string data, const std::string &key_text)
{
    // Dereferenced without a check, so key_text must be a valid key. The decoded key is two
    // halves: the first 16 bytes sign, the last 16 encrypt.
    const std::string key = *fernet_key_bytes(key_text);
    // The last 32 bytes are dropped unread, whatever they hold. A caller may leave a stale MAC or
    // mere filler there, but the data must be at least that long.
    data.resize(data.size() - 32);
    unsigned char mac[32];
    unsigned int len = 0;
    // The HMAC runs over everything before it: version, timestamp, IV and ciphertext. SHA-256
    // yields 32 bytes, which is why the buffer, the cut above and the append below agree on that
    // number.
    HMAC(EVP_sha256(), key.data(), 16, reinterpret_cast<const unsigned char *>(data.data()), data.size(), mac, &len);
    data.append(reinterpret_cast<const char *>(mac), 32);
    return base64url_encode(data);
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot named like a test plus "_data" fills the table first, and the test then runs once for each
// row, so columns and QFETCH names and types must match.
class TestFernet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void published_vectors_data();
    void published_vectors();
    void generate_vector();
    void base64url_data();
    void base64url();
    void round_trip_data();
    void round_trip();
    void rejects_well_signed_but_malformed_data();
    void rejects_well_signed_but_malformed();
    void any_altered_byte_is_rejected();
    void bad_keys_data();
    void bad_keys();
    void generated_keys();
};

void TestFernet::published_vectors_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("plaintext");

    for (const auto &v : vectors("verify.json")) {
        const QJsonObject o = v.toObject();
        QTest::newRow("verify") << o[QLatin1String("token")].toString() << o[QLatin1String("secret")].toString() << true
                                << o[QLatin1String("src")].toString().toUtf8();
    }
    // Rows from this file expect refusal, except the clock-only ones. Those expect the token to
    // open, and since the plaintext column is an empty QByteArray here, to open to an empty text.
    for (const auto &v : vectors("invalid.json")) {
        const QJsonObject o = v.toObject();
        const QString desc = o[QLatin1String("desc")].toString();
        // Invalid only because of a clock or time-to-live check, which this client never applies.
        const bool clock_only = desc.startsWith(QLatin1String("far-future TS")) || desc == QLatin1String("expired TTL");
        QTest::newRow(desc.toUtf8().constData()) << o[QLatin1String("token")].toString()
                                                 << o[QLatin1String("secret")].toString() << clock_only << QByteArray();
    }
}

void TestFernet::published_vectors()
{
    QFETCH(QString, token);
    QFETCH(QString, secret);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, plaintext);

    // The reason starts as None, so the accepted rows also show that success does not leave an
    // error behind. A refused token must report InvalidToken and not BadKey, which proves that the
    // key itself was accepted.
    FernetError why = FernetError::None;
    const auto plain = fernet_open(token.toStdString(), secret.toStdString(), &why);
    QCOMPARE(plain.has_value(), accepted);
    if (accepted) {
        QCOMPARE(QByteArray::fromStdString(*plain), plaintext);
        QCOMPARE(why, FernetError::None);
    } else {
        QCOMPARE(why, FernetError::InvalidToken);
    }
}

// With the time and the IV both given, sealing has nothing random left in it, so the whole token
// can be compared with the published text.
void TestFernet::generate_vector()
{
    const QJsonArray all = vectors("generate.json");
    QVERIFY(!all.isEmpty());
    for (const auto &v : all) {
        const QJsonObject o = v.toObject();
        std::string iv;
        // The vector file holds the IV as an array of numbers. Values from 128 up become negative
        // where char is signed, but the byte stored is the same.
        for (const auto &b : o[QLatin1String("iv")].toArray())
            iv.push_back(static_cast<char>(b.toInt()));
        const std::string token = fernet_seal(str(o[QLatin1String("src")]), str(o[QLatin1String("secret")]),
                                              unix_time(o[QLatin1String("now")]), iv);
        QCOMPARE(QString::fromStdString(token), o[QLatin1String("token")].toString());
    }
}

void TestFernet::base64url_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray("") << true << QByteArray();
    QTest::newRow("no fill") << QByteArray("Zm9v") << true << QByteArray("foo");
    QTest::newRow("one fill") << QByteArray("Zm8=") << true << QByteArray("fo");
    QTest::newRow("two fill") << QByteArray("Zg==") << true << QByteArray("f");
    // Uses both characters in which this alphabet differs from the standard one. The values 62,
    // 63, 62, 63 make the bits 111110 111111 111110 111111, regrouped as fb ff bf.
    QTest::newRow("url alphabet") << QByteArray("-_-_") << true << QByteArray::fromHex("fbffbf");
    QTest::newRow("plus") << QByteArray("+_-_") << false << QByteArray();
    QTest::newRow("slash") << QByteArray("-/-_") << false << QByteArray();
    QTest::newRow("space inside") << QByteArray("Zm9v Zm9v") << false << QByteArray();
    QTest::newRow("line break inside") << QByteArray("Zm9v\nZm9v") << false << QByteArray();
    QTest::newRow("junk") << QByteArray("Zm9%") << false << QByteArray();
    // The length is given because the constructor would otherwise stop at the nul and test the
    // three characters "Zm9" instead.
    QTest::newRow("nul byte") << QByteArray("Zm9\0", 4) << false << QByteArray();
    QTest::newRow("high byte") << QByteArray("Zm9\xc3") << false << QByteArray();
    QTest::newRow("missing fill") << QByteArray("Zg") << false << QByteArray();
    QTest::newRow("three fill") << QByteArray("Z===") << false << QByteArray();
    QTest::newRow("only fill") << QByteArray("====") << false << QByteArray();
    // Fill may stand only at the very end. Both halves of this row are valid by themselves, so a
    // decoder that worked group by group without remembering the fill would accept it.
    QTest::newRow("fill in the middle") << QByteArray("Zg==Zm9v") << false << QByteArray();
    QTest::newRow("data after fill") << QByteArray("Zm8=Zg==") << false << QByteArray();
    QTest::newRow("fill then letter") << QByteArray("Zm=v") << false << QByteArray();
    // One byte needs 8 of the 12 bits in two characters, and the other 4 must be zero. "Zg" ends
    // in 100000, "Zh" in 100001; both would give "f" if the leftover bits were ignored.
    QTest::newRow("leftover bits set") << QByteArray("Zh==") << false << QByteArray();
    // The same rule with two leftover bits: "Zm8=" ends in 111100 and is "fo", while "Zm9=" ends
    // in 111101 and must be refused.
    QTest::newRow("leftover bits set, one fill") << QByteArray("Zm9=") << false << QByteArray();
    QTest::newRow("surrounding space") << QByteArray(" Zm9v") << false << QByteArray();
}

void TestFernet::base64url()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);

    // The view is built with an explicit size so that the "nul byte" row reaches the decoder
    // whole.
    const auto decoded = base64url_decode(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    QCOMPARE(decoded.has_value(), valid);
    if (valid) {
        QCOMPARE(QByteArray::fromStdString(*decoded), bytes);
        // Encoding the result must give back the very same text. Together with the refusals this
        // holds the decoder to one spelling for each byte string.
        QCOMPARE(QByteArray::fromStdString(base64url_encode(*decoded)), text);
    }
}

void TestFernet::round_trip_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<quint64>("timestamp");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("suffix");

    // The sizes lie around the 16-byte AES block. PKCS7 always adds fill: 0 bytes become 16, 15
    // become 16, 16 become 32 and 17 become 32.
    QTest::newRow("empty, time 0") << 0 << quint64(0) << QByteArray() << QByteArray();
    QTest::newRow("one block less one") << 15 << quint64(1) << QByteArray() << QByteArray();
    QTest::newRow("exactly one block") << 16 << quint64(1700000000) << QByteArray() << QByteArray();
    // Sets all eight timestamp bytes to 0xff, which would show a timestamp cut to 32 bits or read
    // as signed, and also that opening does not refuse a time that lies ahead.
    QTest::newRow("far future") << 17 << std::numeric_limits<quint64>::max() << QByteArray() << QByteArray();
    QTest::newRow("line break after") << 1000 << quint64(1700000000) << QByteArray() << QByteArray("\n");
    QTest::newRow("white space around") << 100 << quint64(5) << QByteArray(" \t\r\n") << QByteArray("\r\n  ");
}

void TestFernet::round_trip()
{
    QFETCH(int, size);
    QFETCH(quint64, timestamp);
    QFETCH(QByteArray, prefix);
    QFETCH(QByteArray, suffix);

    std::string plain;
    // The factor 37 is odd, so the pattern passes through all 256 byte values before it repeats.
    // The 1000-byte row therefore contains nul and high bytes, which text handling would damage.
    for (int i = 0; i < size; ++i)
        plain.push_back(static_cast<char>(i * 37 + 11));
    const std::string key = fernet_generate_key();
    const std::string token = fernet_seal(plain, key, timestamp);
    const auto raw = base64url_decode(token);
    QVERIFY(raw);
    // The timestamp is written big-endian right after the version byte.
    std::uint64_t written = 0;
    // Offset 0 is the version, offsets 1 to 8 the timestamp. For 1700000000 the bytes are 00 00 00
    // 00 65 53 f1 00, and shifting them in from the left rebuilds 0x6553f100.
    for (int i = 1; i <= 8; ++i)
        written = (written << 8) | static_cast<unsigned char>((*raw)[static_cast<std::size_t>(i)]);
    QCOMPARE(written, timestamp);

    const std::string wrapped = prefix.toStdString() + token + suffix.toStdString();
    // White space around the key must be dropped as well, in every row, whatever surrounds the
    // token.
    const std::string key_wrapped = "\n " + key + " \n";
    const auto opened = fernet_open(wrapped, key_wrapped);
    QVERIFY(opened);
    QCOMPARE(*opened, plain);
    // Two seals of the same text differ (random IV) and both open.
    const std::string again = fernet_seal(plain, key, timestamp);
    QVERIFY(again != token);
    QCOMPARE(*fernet_open(again, key), plain);
}

void TestFernet::rejects_well_signed_but_malformed_data()
{
    QTest::addColumn<int>("what");
    QTest::newRow("version 0x81") << 0;
    QTest::newRow("ciphertext not whole blocks") << 1;
    QTest::newRow("no ciphertext") << 2;
    QTest::newRow("bad PKCS7 fill") << 3;
}

// Starts from a real token, damages one part of the decoded bytes and signs the result again. The
// HMAC then matches, so the refusal has to come from the check of that part.
void TestFernet::rejects_well_signed_but_malformed()
{
    QFETCH(int, what);
    const std::string key = fernet_generate_key();
    // The text is 19 bytes, so the ciphertext is 32 and the raw token 1 + 8 + 16 + 32 + 32 = 89
    // bytes. The offsets below rest on this layout.
    std::string raw = *base64url_decode(fernet_seal("some plaintext here", key, 42));
    switch (what) {
    case 0:
        // The version byte of a Fernet token is 0x80, so this is off by a single bit.
        raw[0] = static_cast<char>(0x81);
        break;
    case 1:
        // Goes in just before the 32-byte MAC, which makes the ciphertext 33 bytes long, no
        // multiple of 16.
        raw.insert(raw.begin() + static_cast<std::ptrdiff_t>(raw.size() - 32), 'x');
        break;
    case 2:
        // Keeps the 25 bytes of version, timestamp and IV and the 32 of the MAC. Even an empty
        // text has one block of fill, so a token without ciphertext cannot be genuine.
        raw.erase(25, raw.size() - 25 - 32);
        break;
    case 3: {
        // Encrypt a last block whose fill bytes disagree, by sealing raw blocks without padding.
        const std::string kb = *fernet_key_bytes(key);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        // Uses the encrypting half of the key and the token's own IV, found at offset 9, so that
        // decryption gives back exactly the block chosen below.
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char *>(kb.data()) + 16,
                           reinterpret_cast<const unsigned char *>(raw.data()) + 9);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        // The last byte claims three fill bytes, but the middle one is 2. A check that looked at
        // the last byte alone would accept this and return thirteen letters.
        const std::string block = std::string(13, 'a') + "\x03\x02\x03";
        unsigned char out[16];
        int n = 0;
        EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char *>(block.data()), 16);
        EVP_CIPHER_CTX_free(ctx);
        // The 32 zero bytes only hold the place of the MAC; resigned() cuts them off and appends
        // the real one.
        raw = raw.substr(0, 25) + std::string(reinterpret_cast<const char *>(out), 16) + std::string(32, '\0');
        break;
    }
    default:
        QFAIL("unknown case");
    }
    FernetError why = FernetError::None;
    QVERIFY(!fernet_open(resigned(raw, key), key, &why));
    QCOMPARE(why, FernetError::InvalidToken);
}

void TestFernet::any_altered_byte_is_rejected()
{
    const std::string key = fernet_generate_key();
    // 40 bytes of text make 48 of ciphertext and 105 in all, so size - 40 is offset 65, well
    // inside the ciphertext (25 to 72), and size - 1 is the last byte of the MAC.
    const std::string raw = *base64url_decode(fernet_seal(std::string(40, 'z'), key, 7));
    // Version, timestamp, IV, ciphertext and MAC each covered.
    for (const std::size_t pos :
         {std::size_t(0), std::size_t(3), std::size_t(12), std::size_t(30), raw.size() - 40, raw.size() - 1}) {
        std::string altered = raw;
        // Flipping a bit always changes the byte, where writing a fixed value might not. The bytes
        // are then encoded afresh, so the text stays valid base64 and the refusal cannot come from
        // the decoder.
        altered[pos] = static_cast<char>(altered[pos] ^ 0x01);
        FernetError why = FernetError::None;
        QVERIFY2(!fernet_open(base64url_encode(altered), key, &why), qPrintable(QString::number(pos)));
        QCOMPARE(why, FernetError::InvalidToken);
    }
    const std::string other_key = fernet_generate_key();
    // The token is unaltered here; a valid but different key is reason enough to refuse it.
    QVERIFY(!fernet_open(base64url_encode(raw), other_key));
}

void TestFernet::bad_keys_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("empty") << QByteArray("");
    // 31, 32 and 33 bytes all encode to 44 characters and differ only in their fill. The length of
    // the text cannot tell them apart; the decoded length must be checked.
    QTest::newRow("31 bytes") << QByteArray::fromStdString(base64url_encode(std::string(31, 'k')));
    QTest::newRow("33 bytes") << QByteArray::fromStdString(base64url_encode(std::string(33, 'k')));
    QTest::newRow("standard alphabet") << QByteArray("cw/0x689RpI+jtRR7oE8h/eQsKImvJapLeSbXpwF4e4=");
    QTest::newRow("unpadded") << QByteArray("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4");
    QTest::newRow("space inside") << QByteArray("cw_0x689RpI-jtRR7oE8h _eQsKImvJapLeSbXpwF4e4=");
}

void TestFernet::bad_keys()
{
    QFETCH(QByteArray, key);
    QVERIFY(!fernet_key_bytes(key.toStdString()));
    FernetError why = FernetError::None;
    // The token is a published good one, so the key is the only thing wrong and the reason must be
    // BadKey.
    const auto token = vectors("verify.json").at(0).toObject()[QLatin1String("token")].toString().toStdString();
    QVERIFY(!fernet_open(token, key.toStdString(), &why));
    QCOMPARE(why, FernetError::BadKey);
    // The counterpart to the refusals: a sound key passes even with white space around it.
    QVERIFY(fernet_key_bytes(std::string(" ") + KEY + "\n"));
}

void TestFernet::generated_keys()
{
    const std::string a = fernet_generate_key();
    const std::string b = fernet_generate_key();
    // 32 bytes make 11 groups of 4 characters, the last with one fill character.
    QCOMPARE(a.size(), std::size_t(44));
    QVERIFY(fernet_key_bytes(a));
    QVERIFY(a != b);
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFernet)
#include "tst_fernet.moc"
