// Several processes of the unit share one registry: writes made at the same time are all
// kept, and what one process wrote the others read; within a process a read does not wait
// for another thread's write.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "ce/registry.h"
#include "ce/testing.h"
#include "ce/text.h"
#include "reg_test_util.h"
#include "store.h"

namespace {

constexpr int kValuesPerWriter = 1000;
constexpr char16_t kStress[] = u"SOFTWARE\\Stress";

std::u16string value_name(const std::string& writer, int i) {
    return ce::from_utf8(writer + "_" + std::to_string(i));
}

// Even values are DWORDs, odd ones strings; each tenth also lands in one of a few subkeys
// that both writers create, so they race on making the same keys too.
std::u16string value_text(const std::string& writer, int i) {
    return ce::from_utf8("text of " + writer + " #" + std::to_string(i));
}
DWORD value_dword(const std::string& writer, int i) {
    return static_cast<DWORD>(i * 7 + (writer == "a" ? 1 : 2));
}
std::u16string shared_subkey(int i) {
    return std::u16string(kStress) + u"\\Shared" + ce::from_utf8(std::to_string(i / 10 % 5));
}

// "" when all of the writer's values read back intact, else what was wrong.
std::string check_writer(const std::string& writer) {
    regtest::Key key;
    if (regtest::open(kStress, key) != ERROR_SUCCESS) return "no stress key";
    for (int i = 0; i < kValuesPerWriter; ++i) {
        auto name = value_name(writer, i);
        bool ok = (i % 2 == 0) ? regtest::read_dword(key, name.c_str()) == value_dword(writer, i)
                               : regtest::read_sz(key, name.c_str()) == value_text(writer, i);
        if (!ok) return "bad value " + ce::to_utf8(name);
        if (i % 10 == 0) {
            regtest::Key sub;
            if (regtest::open(shared_subkey(i).c_str(), sub) != ERROR_SUCCESS ||
                regtest::read_dword(sub, name.c_str()) != value_dword(writer, i))
                return "bad shared value " + ce::to_utf8(name);
        }
    }
    return "";
}

HU_CHILD_ROLE(registry_writer) {
    std::string writer = argc > 1 ? argv[1] : "";
    ce::testing::tell_parent("ready");
    if (ce::testing::read_parent_line() != "go") return 3;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStress, 0, nullptr, 0, 0, nullptr, &key, nullptr))
        return 4;
    for (int i = 0; i < kValuesPerWriter; ++i) {
        auto name = value_name(writer, i);
        LONG rc = (i % 2 == 0) ? regtest::set_dword(key, name.c_str(), value_dword(writer, i))
                               : regtest::set_sz(key, name.c_str(), value_text(writer, i));
        if (rc == ERROR_SUCCESS && i % 10 == 0) {
            HKEY sub = nullptr;
            rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, shared_subkey(i).c_str(), 0, nullptr, 0, 0,
                                 nullptr, &sub, nullptr);
            if (rc == ERROR_SUCCESS)
                rc = regtest::set_dword(sub, name.c_str(), value_dword(writer, i));
            RegCloseKey(sub);
        }
        if (rc != ERROR_SUCCESS) {
            ce::testing::tell_parent("failed " + std::to_string(i) + " rc " + std::to_string(rc));
            return 5;
        }
    }
    RegCloseKey(key);
    ce::testing::tell_parent("done");
    return 0;
}

HU_CHILD_ROLE(registry_checker) {
    std::string a = check_writer("a"), b = check_writer("b");
    ce::testing::tell_parent(a.empty() && b.empty() ? "intact" : a + " " + b);
    return 0;
}

TEST(RegistryProcesses, TwoWritersAtOnceLoseNothingAndAThirdProcessReadsItAll) {
    // This process opens the registry before the others write, and must still see them.
    regtest::Key none;
    ASSERT_EQ(regtest::open(kStress, none), ERROR_FILE_NOT_FOUND);

    auto a = ce::testing::Child::spawn("registry_writer", {"a"});
    auto b = ce::testing::Child::spawn("registry_writer", {"b"});
    ASSERT_EQ(a.read_line(), "ready");
    ASSERT_EQ(b.read_line(), "ready");
    a.send_line("go");
    b.send_line("go");
    EXPECT_EQ(a.read_line(60000), "done");
    EXPECT_EQ(b.read_line(60000), "done");
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);

    EXPECT_EQ(check_writer("a"), "");
    EXPECT_EQ(check_writer("b"), "");
    regtest::Key key;
    ASSERT_EQ(regtest::open(kStress, key), ERROR_SUCCESS);
    EXPECT_EQ(regtest::value_names(key).size(), 2u * kValuesPerWriter);
    EXPECT_EQ(regtest::subkeys(key).size(), 5u);  // each shared subkey made once

    auto checker = ce::testing::Child::spawn("registry_checker");
    EXPECT_EQ(checker.read_line(60000), "intact");
    EXPECT_EQ(checker.wait(), 0);
}

HU_CHILD_ROLE(registry_first_user) {
    ce::testing::tell_parent("ready");
    if (ce::testing::read_parent_line() != "go") return 3;
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo", 0, nullptr,
                              0, 0, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) rc = regtest::set_dword(key, ce::from_utf8(argv[1]).c_str(), 1);
    RegCloseKey(key);
    ce::testing::tell_parent("rc " + std::to_string(rc));
    return 0;
}

TEST(RegistryProcesses, ProcessesThatMakeTheRegistryFileAtOnceAllSucceed) {
    // The parent keeps away until all have started: the file does not exist yet.
    std::vector<ce::testing::Child> children;
    for (int i = 0; i < 4; ++i)
        children.push_back(
            ce::testing::Child::spawn("registry_first_user", {"P" + std::to_string(i)}));
    for (auto& child : children) ASSERT_EQ(child.read_line(), "ready");
    for (auto& child : children) child.send_line("go");
    for (auto& child : children) EXPECT_EQ(child.read_line(), "rc 0");
    regtest::Key key;
    ASSERT_EQ(regtest::open(u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo", key), ERROR_SUCCESS);
    EXPECT_EQ(regtest::value_names(key).size(), 4u);
}

HU_CHILD_ROLE(registry_reader) {
    // Reads the value each time the parent asks, through one long-lived handle.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo", 0, 0, &key))
        return 4;
    while (auto line = ce::testing::read_parent_line()) {
        if (*line != "read") break;
        auto value = regtest::read_dword(key, u"APP_Show");
        ce::testing::tell_parent(value ? std::to_string(*value) : "missing");
    }
    RegCloseKey(key);
    return 0;
}

TEST(RegistryProcesses, AnotherProcessSeesEachWriteAsSoonAsItIsMade) {
    regtest::Key info = regtest::create(u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo");
    auto reader = ce::testing::Child::spawn("registry_reader");
    reader.send_line("read");
    EXPECT_EQ(reader.read_line(), "missing");
    for (DWORD shown : {1u, 0u, 1u}) {
        ASSERT_EQ(regtest::set_dword(info, u"APP_Show", shown), ERROR_SUCCESS);
        reader.send_line("read");
        EXPECT_EQ(reader.read_line(), std::to_string(shown));
    }
    reader.send_line("quit");
    EXPECT_EQ(reader.wait(), 0);
}

// The player's play thread writes its defaults while its window thread reads its settings.
TEST(RegistryThreads, AReadPassesAnotherThreadsWriteAndSeesOnlyWhatIsCommitted) {
    using namespace ce::registry::detail;
    auto key = regtest::create(u"SOFTWARE\\Passing");
    ASSERT_EQ(regtest::set_dword(key, u"Value", 1), ERROR_SUCCESS);
    Store* writer = Store::writer();
    ASSERT_NE(writer, nullptr);
    std::future<std::optional<DWORD>> read;
    bool passed = false;
    {
        auto guard = writer->lock();
        Transaction txn(*writer, Transaction::kWrite);
        ASSERT_EQ(txn.error(), ERROR_SUCCESS);
        const DWORD two = 2;
        ASSERT_EQ(writer->set_value(*key_of(key), u"Value", REG_DWORD,
                                    {reinterpret_cast<const BYTE*>(&two), 4}),
                  ERROR_SUCCESS);
        read =
            std::async(std::launch::async, [&key] { return regtest::read_dword(key, u"Value"); });
        passed = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    }  // rolled back: the read, had it waited, now ends
    EXPECT_TRUE(passed);
    EXPECT_EQ(read.get(), 1u);
}

}  // namespace
