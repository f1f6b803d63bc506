// Reading one DWORD through RegQueryValueExW, against the same point query made directly
// with a prepared sqlite3 statement on the same registry file (the floor our layer sits on).
// Prints each registry benchmark's time as a ratio of the direct query.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_main.h"
#include "ce/registry.h"
#include "ce/runtime.h"

namespace {

constexpr char16_t kKey[] = u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo";
constexpr char16_t kValue[] = u"Sys_Display_GUI_Lang";

void make_value() {
    static bool done = [] {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
        DWORD lang = 1033;
        RegSetValueExW(key, kValue, 0, REG_DWORD, reinterpret_cast<BYTE*>(&lang), 4);
        RegCloseKey(key);
        return true;
    }();
    (void)done;
}

void BM_RegQueryValueExDword(benchmark::State& state) {
    make_value();
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key);
    for (auto _ : state) {
        DWORD value = 0, type = 0, size = 4;
        RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        benchmark::DoNotOptimize(value);
    }
    RegCloseKey(key);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegQueryValueExDword);

// The programs' reader shape: open, query, close for every read.
void BM_RegOpenQueryCloseDword(benchmark::State& state) {
    make_value();
    for (auto _ : state) {
        HKEY key = nullptr;
        DWORD value = 0, type = 0, size = 4;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key);
        RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegOpenQueryCloseDword);

void BM_Sqlite3PointQuery(benchmark::State& state) {
    make_value();
    std::string path = (ce::runtime::root_dir() / ".registry.sqlite3").string();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* find_key = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2", -1, &find_key,
                       nullptr);
    // The key is resolved once, as an open handle holds it; the loop is the value lookup.
    sqlite3_int64 key = 3;  // HKEY_LOCAL_MACHINE
    for (const char16_t* part : {u"software", u"zal", u"system", u"systeminfo"}) {
        sqlite3_bind_int64(find_key, 1, key);
        sqlite3_bind_text16(find_key, 2, part, -1, SQLITE_STATIC);
        if (sqlite3_step(find_key) == SQLITE_ROW) key = sqlite3_column_int64(find_key, 0);
        sqlite3_reset(find_key);
    }
    sqlite3_finalize(find_key);
    sqlite3_stmt* get = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2", -1, &get,
                       nullptr);
    for (auto _ : state) {
        DWORD value = 0;
        sqlite3_bind_int64(get, 1, key);
        sqlite3_bind_text16(get, 2, u"sys_display_gui_lang", -1, SQLITE_STATIC);
        if (sqlite3_step(get) == SQLITE_ROW && sqlite3_column_bytes(get, 1) == 4)
            std::memcpy(&value, sqlite3_column_blob(get, 1), 4);
        sqlite3_reset(get);
        benchmark::DoNotOptimize(value);
    }
    sqlite3_finalize(get);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sqlite3PointQuery);

}  // namespace

int main(int argc, char** argv) {
    auto report = [](bench::Run& run) {
        run.print_against("", "%s / BM_Sqlite3PointQuery = %.2f\n");
        return 0;
    };
    return bench::bench_main(argc, argv, {.peer = "BM_Sqlite3PointQuery", .report = report});
}
