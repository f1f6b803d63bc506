// A damaged registry file does not stop the unit for good: the check before a start moves it
// aside, with its log files, and the next use of the registry makes a new one.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ce/registry.h"
#include "ce/registry_seed.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "reg_test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kKey[] = u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo";

fs::path file() {
    return ce::runtime::root_dir() / ".registry.sqlite3";
}

fs::path with_suffix(fs::path p, const std::string& suffix) {
    p += suffix;
    return p;
}

// Writes APP_Show = the argument and ends; "rc 0" when every call succeeded.
HU_CHILD_ROLE(registry_file_writer) {
    regtest::Key key = regtest::create(kKey);
    LONG rc = regtest::set_dword(key, u"APP_Show", static_cast<DWORD>(std::stoul(argv[1])));
    ce::testing::tell_parent("rc " + std::to_string(rc));
    return 0;
}

// What APP_Show reads, or "missing".
HU_CHILD_ROLE(registry_file_reader) {
    regtest::Key key;
    std::optional<DWORD> value;
    if (regtest::open(kKey, key) == ERROR_SUCCESS) value = regtest::read_dword(key, u"APP_Show");
    ce::testing::tell_parent(value ? std::to_string(*value) : "missing");
    return 0;
}

std::string in_child(const std::string& role, std::vector<std::string> args = {}) {
    auto child = ce::testing::Child::spawn(role, args);
    auto line = child.read_line();
    child.wait();
    return line.value_or("no answer");
}

// A registry file with APP_Show = 5 in it, its log written back into it, as a unit leaves it
// after a clean stop.
void make_good_file() {
    std::error_code ec;
    for (const char* s : {"", "-wal", "-shm"}) fs::remove_all(with_suffix(file(), s), ec);
    ASSERT_EQ(in_child("registry_file_writer", {"5"}), "rc 0");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(in_child("registry_file_reader"), "5");
}

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(RegistryFileCheck, EachDamageIsMovedAsideAndTheNextUseStartsANewFile) {
    struct Damage {
        const char* name;
        std::function<void()> apply;
        const char* said;
    };
    const std::vector<Damage> damages = {
        {"200 flipped bytes",
         [] {
             std::string bytes = contents(file());
             std::mt19937 random(7);
             for (int i = 0; i < 200; ++i)
                 bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
             put(file(), bytes);
         },
         "it "},
        {"the first half only",
         [] {
             std::string bytes = contents(file());
             put(file(), bytes.substr(0, bytes.size() / 2));
         },
         "it "},
        {"random bytes",
         [] {
             std::string bytes(65536, '\0');
             std::mt19937 random(11);
             for (char& c : bytes) c = static_cast<char>(random());
             put(file(), bytes);
         },
         "it is not a database"},
        {"text", [] { put(file(), std::string(4000, 'x') + "\nnot a registry\n"); },
         "it is not a database"},
        {"a folder",
         [] {
             fs::remove(file());
             fs::create_directories(file() / "inside");
         },
         "it is not a file"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        make_good_file();
        d.apply();
        const fs::path before = file();
        auto check = ce::registry::check_file();
        EXPECT_TRUE(check.ok);
        EXPECT_EQ(check.damage.rfind(d.said, 0), 0u) << check.damage;
        for (unsigned char c : check.damage) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << check.damage;
        ASSERT_FALSE(check.kept.empty());
        EXPECT_TRUE(fs::exists(check.kept));
        EXPECT_FALSE(fs::exists(before));
        // The unit's defaults are not here: a new file, empty, that takes writes again.
        EXPECT_EQ(in_child("registry_file_reader"), "missing");
        EXPECT_EQ(in_child("registry_file_writer", {"9"}), "rc 0");
        EXPECT_EQ(in_child("registry_file_reader"), "9");
        EXPECT_TRUE(ce::registry::check_file().damage.empty());
    }
    // Each damaged file is kept under a name of its own.
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(fs::exists(with_suffix(file(), ".damaged-" + std::to_string(n)))) << n;
}

TEST(RegistryFileCheck, AGoodFileAndItsUncheckpointedLogAreLeftAsTheyAre) {
    // A unit that was killed leaves its last writes in the log: they are kept.
    ASSERT_EQ(in_child("registry_file_writer", {"3"}), "rc 0");
    ASSERT_TRUE(fs::exists(with_suffix(file(), "-wal")));
    auto check = ce::registry::check_file();
    EXPECT_TRUE(check.ok);
    EXPECT_TRUE(check.damage.empty()) << check.damage;
    EXPECT_EQ(in_child("registry_file_reader"), "3");
    // And no file yet is no damage either.
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(with_suffix(file(), s));
    EXPECT_TRUE(ce::registry::check_file().damage.empty());
}

TEST(RegistryFileCheck, ALogLeftBesideADamagedFileGoesWithIt) {
    make_good_file();
    ASSERT_EQ(in_child("registry_file_writer", {"4"}), "rc 0");
    ASSERT_TRUE(fs::exists(with_suffix(file(), "-wal")));
    put(file(), std::string(contents(file()).size(), 'x'));
    auto check = ce::registry::check_file();
    ASSERT_FALSE(check.kept.empty()) << check.damage;
    EXPECT_TRUE(fs::exists(with_suffix(check.kept, "-wal")));
    EXPECT_FALSE(fs::exists(with_suffix(file(), "-wal")));
    // The old log's pages are not taken into the new file.
    EXPECT_EQ(in_child("registry_file_reader"), "missing");
}

}  // namespace
