// Record files: the on-disk layout (checked by decrypting with OpenSSL directly, not with the host's
// own routine), every opening failure, the three record commands, and crash safety of replacements.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <random>
#include <atomic>
#include <set>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "host/dispatcher.hpp"
#include "host/record_crypto.hpp"
#include "host/record_file.hpp"
#include "test_dir.hpp"

namespace lumora::host {
namespace {

using nlohmann::json;
using testing::TempDir;

// The tests compare with rfind(prefix, 0) == 0, which is true just when the message starts with
// this text. The detail after the colon may therefore vary.
const char kDecryptPrefix[] =
    "failed to decrypt scan json (wrong SCAN_JSON_ENCRYPTION_SECRET, or the file is corrupted): ";
// The three escaped bytes are an em dash in UTF-8. The space after \x94 matters: a hex escape runs
// on for as long as hex digits follow.
const char kTooShort[] = "stored scan json is too short to be valid \xE2\x80\x94 missing nonce";

// The passphrase a build uses unless it is configured otherwise; records of such builds must open.
RecordKey default_key() {
    // SHA256 writes 32 bytes straight into the array, so RecordKey has to hold at least that many.
    // The hash is taken here with OpenSSL and not with record_key_from_passphrase, so a mistake in
    // the host's derivation cannot hide itself.
    RecordKey key{};
    const std::string passphrase = "tallow-spring-04";
    SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), key.data());
    return key;
}

// An independent reading of the layout nonce | ciphertext | tag with AES-256-GCM.
std::optional<std::string> openssl_open(const std::string& file, const RecordKey& key) {
    // 28 is the 12-byte nonce plus the 16-byte tag. A shorter file would make n below negative,
    // and the tag pointer would fall inside the nonce.
    if (file.size() < 28) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const int n = static_cast<int>(file.size() - 28);
    // GCM adds no padding, so the plaintext is exactly as long as the ciphertext. A record of an
    // empty text has n = 0 and still carries a tag to verify.
    std::string plain(static_cast<std::size_t>(n), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The order is fixed: the expected tag must be set before EVP_DecryptFinal_ex, which is the
    // call that compares it. Until then the decrypted bytes are unverified. The nonce length is
    // not set because 12 bytes is OpenSSL's default for GCM, and the && chain stops at the first
    // step that fails.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), bytes) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + 12, n) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(bytes + 12 + n)) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    // The context is freed before the result is looked at, so the failing return does not leak it.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return plain;
}

// Each test gets its own state, dispatcher and folder. The dispatcher is built from state and
// events, so both must stay declared before it.
class RecordFiles : public ::testing::Test {
protected:
    ManagedState state;
    NullEventSink events;
    Dispatcher dispatcher{state, events};
    TempDir dir;

    // Goes through the dispatcher by command name and waits for the answer, so a file written by
    // one call is there for the next statement.
    Answer call(const char* name, json args) { return dispatcher.call_and_wait(name, args); }
};

TEST_F(RecordFiles, LayoutIsNonceCiphertextTagUnderTheSha256Key) {
    // write_json takes no key, so the file is sealed under the build's own one. With another
    // passphrase openssl_open could not read it, and the test would fail without a fault in the
    // layout.
    if (build_record_key() != default_key()) GTEST_SKIP() << "built with a non-default passphrase";
    const std::string path = dir / "sheet.bkl";
    const std::string text = R"({"stem":"sheet","result":{"roll":"0042"}})";
    ASSERT_TRUE(call("write_json", {{"path", path}, {"json", text}}).ok());
    const std::string first = testing::read_file(path);
    // The text is 41 bytes long, so the file must have 12 + 41 + 16 = 69.
    EXPECT_EQ(first.size(), text.size() + 28);
    // A failed decryption gives nullopt, which is unequal to any string, so this one comparison
    // checks both the tag and the text.
    EXPECT_EQ(openssl_open(first, default_key()), text);

    // A second write of the same text uses a fresh nonce: a different file that opens the same.
    ASSERT_TRUE(call("write_json", {{"path", path}, {"json", text}}).ok());
    const std::string second = testing::read_file(path);
    // The first 12 bytes are the nonce. GCM loses its protection when a nonce is used twice under
    // one key, so even the same text needs a new one.
    EXPECT_NE(first.substr(0, 12), second.substr(0, 12));
    EXPECT_NE(first, second);
    EXPECT_EQ(openssl_open(second, default_key()), text);
    EXPECT_EQ(*call("read_json", {{"path", path}}), text);
    // The record is written under the .tmp name and then renamed, so after a success nothing is
    // left at that name.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(RecordFiles, OpeningFailuresHaveTheirMessages) {
    const RecordKey key = record_key_from_passphrase("a test passphrase");
    // Seven bytes of text give a sealed record of 35 bytes, which the truncated and extended cases
    // below start from.
    const std::string sealed = *seal_record("{\"a\":1}", key);
    // The message changes at 12 bytes: 11 cannot hold a nonce, while 12 to 27 can but lack a full
    // tag, and that counts as a failed decryption. Cutting or adding a byte shifts which 16 bytes
    // are taken as the tag. The last case decrypts well and fails afterwards, because \xC3 needs a
    // continuation byte and \x28 is a plain parenthesis.
    const struct { const char* what; std::string bytes; std::string message_start; } cases[] = {
        {"empty file", "", kTooShort},
        {"11 bytes", std::string(11, 'x'), kTooShort},
        {"exactly the nonce", std::string(12, 'x'), kDecryptPrefix},
        {"one byte short of a tag", std::string(27, 'x'), kDecryptPrefix},
        {"a bare nonce and tag", std::string(28, 'x'), kDecryptPrefix},
        {"truncated by one byte", sealed.substr(0, sealed.size() - 1), kDecryptPrefix},
        {"one byte appended", sealed + "x", kDecryptPrefix},
        {"not valid utf-8 inside", *seal_record("ok \xC3\x28", key), "decrypted scan json is not valid utf8: "},
    };
    for (const auto& c : cases) {
        auto opened = open_record(c.bytes, key);
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.error().rfind(c.message_start, 0), 0u) << c.what << ": " << opened.error();
    }
    // A wrong key shows up as a tag mismatch, just as damage does. The two cannot be told apart,
    // which is why the message names both causes.
    EXPECT_EQ(open_record(sealed, record_key_from_passphrase("another passphrase")).error().rfind(kDecryptPrefix, 0),
              0u);
    EXPECT_EQ(*open_record(sealed, key), "{\"a\":1}");
    // An empty text is a valid record of nonce and tag alone. It has the length of the 28-byte
    // case above, but its tag is right.
    EXPECT_EQ(*open_record(*seal_record("", key), key), "");
}

TEST_F(RecordFiles, EveryFlippedBitIsDetected) {
    const RecordKey key = record_key_from_passphrase("a test passphrase");
    const std::string sealed = *seal_record(R"({"roll":"12"})", key);
    // The record has 13 + 28 = 41 bytes, so 328 bits are tried, across nonce, ciphertext and tag.
    for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit) {
        std::string damaged = sealed;
        // Bit 100, for example, is bit 4 of byte 12, the first byte of the ciphertext.
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
        auto opened = open_record(damaged, key);
        ASSERT_FALSE(opened.ok()) << "bit " << bit;
        ASSERT_EQ(opened.error().rfind(kDecryptPrefix, 0), 0u) << "bit " << bit;
    }
}

TEST_F(RecordFiles, ReadAndWriteJsonKeepTheTextAsGiven) {
    const std::string path = dir / "a.bkl";
    // These commands carry text and do not parse it: broken JSON, the empty string, doubled spaces
    // and unsorted keys must come back byte for byte.
    for (const std::string text : {"not json at all", "", "{\"z\": 1,  \"a\": [1, 2]}", "caf\xC3\xA9 \xE2\x80\x94"}) {
        ASSERT_TRUE(call("write_json", {{"path", path}, {"json", text}}).ok());
        EXPECT_EQ(*call("read_json", {{"path", path}}), text);
    }
    EXPECT_EQ(call("read_json", {{"path", dir / "missing.bkl"}}).error(),
              "failed to read " + (dir / "missing.bkl") + ": No such file or directory");
    // The text is longer than 12 bytes, so it passes the length check. Its first bytes are then
    // taken for a nonce and its last 16 for a tag, which cannot match.
    testing::write_file(dir / "plain.bkl", R"({"stem": "a plain record that was never sealed"})");
    EXPECT_EQ(call("read_json", {{"path", dir / "plain.bkl"}}).error().rfind(kDecryptPrefix, 0), 0u);
}

TEST_F(RecordFiles, WriteJsonFailuresLeaveTheOldRecord) {
    // No folder: the temporary file cannot be created.
    const std::string orphan = dir / "missing/a.bkl";
    EXPECT_EQ(call("write_json", {{"path", orphan}, {"json", "{}"}}).error(),
              "failed to write " + orphan + ".tmp: No such file or directory");

    // The record path is a non-empty folder: the rename fails and the temporary file stays behind,
    // to be replaced by the next write.
    const std::string blocked = dir / "blocked.bkl";
    std::filesystem::create_directories(blocked + "/inside");
    auto answer = call("write_json", {{"path", blocked}, {"json", "{}"}});
    // What follows the path is the system's reason for the failed rename, so just the start is
    // compared.
    EXPECT_EQ(answer.error().rfind("failed to finalize " + blocked + ": ", 0), 0u) << answer.error();
    EXPECT_TRUE(std::filesystem::exists(blocked + ".tmp"));

    // A temporary file that cannot be written (here: a folder) leaves the old record untouched.
    const std::string path = dir / "kept.bkl";
    ASSERT_TRUE(call("write_json", {{"path", path}, {"json", "old"}}).ok());
    // A folder at the temporary name makes the write fail before the rename is reached, so the
    // record at path is not touched.
    std::filesystem::create_directory(path + ".tmp");
    EXPECT_EQ(call("write_json", {{"path", path}, {"json", "new"}}).error(),
              "failed to write " + path + ".tmp: Is a directory");
    EXPECT_EQ(*call("read_json", {{"path", path}}), "old");
}

TEST_F(RecordFiles, WriteJsonFieldSetsOneStringMemberAndSortsCompactly) {
    const struct { const char* stored; const char* key; const char* value; const char* expected; } cases[] = {
        {"null", "error", "boom", R"({"error":"boom"})"},
        {"{\"b\": 1,\n \"a\": {\"y\": 2, \"x\": 1}}", "error", "e", R"({"a":{"x":1,"y":2},"b":1,"error":"e"})"},
        {"{}", "upload_attempts", "3", R"({"upload_attempts":"3"})"},
        {R"({"sheet_uuid":"old","z":null})", "sheet_uuid", "new", R"({"sheet_uuid":"new","z":null})"},
        {R"({"name":"caf\u00e9"})", "k", "\xE2\x80\x94", "{\"k\":\"\xE2\x80\x94\",\"name\":\"caf\xC3\xA9\"}"},
    };
    const std::string path = dir / "r.bkl";
    for (const auto& c : cases) {
        ASSERT_TRUE(call("write_json", {{"path", path}, {"json", c.stored}}).ok());
        auto answer = call("write_json_field", {{"path", path}, {"key", c.key}, {"value", c.value}});
        ASSERT_TRUE(answer.ok()) << c.stored << ": " << answer.error();
        EXPECT_TRUE(answer->is_null());
        EXPECT_EQ(*call("read_json", {{"path", path}}), c.expected) << c.stored;
    }
}

// `fields` sets several keys in the one write of `key`; a caller without it is served as before.
TEST_F(RecordFiles, WriteJsonFieldSetsItsFieldsInTheSameWrite) {
    const std::string path = dir / "r.bkl";
    const struct { json fields; const char* expected; } cases[] = {
        {json::object(), R"({"a":"1","k":"v"})"},
        {nullptr, R"({"a":"1","k":"v"})"},
        {{{"masked_copy_uuid", "m"}, {"full_copy_uuid", "f"}}, R"({"a":"1","full_copy_uuid":"f","k":"v","masked_copy_uuid":"m"})"},
        {{{"a", "2"}}, R"({"a":"2","k":"v"})"},
        {{{"k", "from fields"}}, R"({"a":"1","k":"v"})"},  // `key` wins
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(call("write_json", {{"path", path}, {"json", R"({"a":"1"})"}}).ok());
        auto answer = call("write_json_field", {{"path", path}, {"key", "k"}, {"value", "v"}, {"fields", c.fields}});
        ASSERT_TRUE(answer.ok()) << c.fields.dump() << ": " << answer.error();
        EXPECT_EQ(*call("read_json", {{"path", path}}), c.expected) << c.fields.dump();
    }
    // Fields that are not all texts are refused before anything is written.
    ASSERT_TRUE(call("write_json", {{"path", path}, {"json", R"({"a":"1"})"}}).ok());
    EXPECT_EQ(call("write_json_field", {{"path", path}, {"key", "k"}, {"value", "v"}, {"fields", {{"n", 1}}}}).error(),
              "invalid args `fields` for command `write_json_field`: invalid type: integer `1` at key \"n\", expected a string");
    EXPECT_EQ(*call("read_json", {{"path", path}}), R"({"a":"1"})");
}

// Field writes of one record from several commands at once (an upload's stages beside an audit's
// outcome) each read, change and replace the record: none may lose another's key.
TEST_F(RecordFiles, ConcurrentFieldWritesOfOneRecordKeepEveryKey) {
    const std::string path = dir / "r.bkl";
    ASSERT_TRUE(call("write_json", {{"path", path}, {"json", "{}"}}).ok());
    constexpr int kWriters = 6;
    constexpr int kKeysEach = 40;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int k = 0; k < kKeysEach; ++k) {
                const std::string key = "k" + std::to_string(w) + "_" + std::to_string(k);
                if (!set_record_field(path, key, "v")) failures.fetch_add(1);
            }
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    auto stored = json::parse(call("read_json", {{"path", path}})->get<std::string>());
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kWriters * kKeysEach));
}

// A field write after a field write of the same record starts from what the file holds now: a
// version put there by another writer in between is never overwritten with the members this
// process wrote last, whether it is a new record, an older copy of the same record put back, or
// damaged bytes.
TEST_F(RecordFiles, FieldWritesSeeAChangeMadeByAnotherWriterSinceTheLastOne) {
    const std::string path = dir / "r.bkl";
    const std::string older = dir / "older.bkl";
    const struct { const char* name; std::function<void()> change; const char* expected; } cases[] = {
        {"another record", [&] { ASSERT_TRUE(call("write_json", {{"path", path}, {"json", R"({"other":"x"})"}}).ok()); },
         R"({"other":"x","second":"2"})"},
        {"an older copy put back", [&] { testing::write_file(path, testing::read_file(older)); },
         R"({"a":"1","second":"2"})"},
        {"nothing", [] {}, R"({"a":"1","first":"1","second":"2"})"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(call("write_json", {{"path", path}, {"json", R"({"a":"1"})"}}).ok());
        testing::write_file(older, testing::read_file(path));
        ASSERT_TRUE(set_record_field(path, "first", "1")) << c.name;
        c.change();
        ASSERT_TRUE(set_record_field(path, "second", "2")) << c.name;
        EXPECT_EQ(*call("read_json", {{"path", path}}), c.expected) << c.name;
    }
    // Damaged bytes are reported as when nothing was written before, and stay as they are.
    ASSERT_TRUE(set_record_field(path, "first", "1"));
    std::string damaged = testing::read_file(path);
    damaged[damaged.size() / 2] ^= 1;
    testing::write_file(path, damaged);
    auto answer = set_record_field(path, "second", "2");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().rfind(kDecryptPrefix, 0), 0u) << answer.error();
    EXPECT_EQ(testing::read_file(path), damaged);
}

TEST_F(RecordFiles, WriteJsonFieldRefusesWhatIsNotAnObjectAndChangesNothing) {
    const std::string path = dir / "r.bkl";
    // The array and the string are valid JSON without members to set, so they fail at the setting
    // step. The last two do not get past the parser, and their message says so.
    const struct { const char* stored; std::string message_start; } cases[] = {
        {"[1, 2]", "failed to set k in " + path + ": "},
        {"\"text\"", "failed to set k in " + path + ": "},
        {"{\"a\": ", "failed to parse " + path + " as json: "},
        {"not json", "failed to parse " + path + " as json: "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(call("write_json", {{"path", path}, {"json", c.stored}}).ok());
        // The raw bytes are kept, not the decrypted text. Sealing takes a fresh nonce, so even
        // writing the same text back would change the file, and equal bytes show that no write
        // took place.
        const std::string before = testing::read_file(path);
        auto answer = call("write_json_field", {{"path", path}, {"key", "k"}, {"value", "v"}});
        ASSERT_FALSE(answer.ok()) << c.stored;
        EXPECT_EQ(answer.error().rfind(c.message_start, 0), 0u) << answer.error();
        EXPECT_EQ(testing::read_file(path), before) << c.stored;
    }
    EXPECT_EQ(call("write_json_field", {{"path", dir / "none.bkl"}, {"key", "k"}, {"value", "v"}}).error(),
              "failed to read " + (dir / "none.bkl") + ": No such file or directory");
}

// A writer killed at any instant leaves the old or the new record, never a damaged one.
TEST_F(RecordFiles, KilledWriterNeverLeavesADamagedRecord) {
    const std::string path = dir / "item.bkl";
    // Texts of different lengths, so that a torn write could not pass for a whole one.
    std::vector<std::string> versions;
    // The padding grows from 100 to 28100 characters, in steps of 4000.
    for (int i = 0; i < 8; ++i) versions.push_back(json{{"version", i}, {"pad", std::string(100 + 4000 * i, 'x')}}.dump());
    const std::set<std::string> whole(versions.begin(), versions.end());
    // The record exists before the first child starts, so a kill during the first round still
    // finds something to read.
    ASSERT_TRUE(replace_record_file(path, versions[0]).ok());

    // The fixed seed repeats the same delays in each run, though where a kill lands still depends
    // on the scheduler.
    std::mt19937 random(7);
    std::set<std::string> seen;
    for (int round = 0; round < 60; ++round) {
        int done[2];
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The writer loops until it is killed, reporting each finished replacement.
            ::close(done[0]);
            // Starting at the round number makes successive rounds begin with different versions.
            // The loop has no exit, so the child cannot return into the test framework and run the
            // remaining tests a second time.
            for (std::size_t i = static_cast<std::size_t>(round);; ++i) {
                (void)replace_record_file(path, versions[i % versions.size()]);
                (void)!::write(done[1], "x", 1);
            }
        }
        ::close(done[1]);
        // Let a few replacements finish (however slow this machine is), then kill at a random
        // moment of a later one.
        char byte = 0;
        // Waits for one, two or three finished replacements; round 5 waits for 1 + 5 % 3 = 3. The
        // parent has closed its own write end, so if the child dies early the read returns 0 and
        // the assertion fails instead of hanging.
        for (int finished = 0; finished < 1 + round % 3; ++finished) ASSERT_EQ(::read(done[0], &byte, 1), 1);
        ::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(random));
        ::kill(child, SIGKILL);
        // The child must be reaped before the record is read, or it might still be replacing the
        // file.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(done[0]);
        auto opened = read_record_file(path);
        ASSERT_TRUE(opened.ok()) << "after kill " << round << ": " << opened.error();
        // Opening proves that the tag fits. This also proves that the text is one of the eight
        // complete versions.
        ASSERT_TRUE(whole.count(*opened)) << "after kill " << round;
        seen.insert(*opened);
    }
    // The kills landed at different moments of the writing.
    EXPECT_GT(seen.size(), 1u);
}

}  // namespace
}  // namespace lumora::host
