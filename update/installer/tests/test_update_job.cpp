// The update job against a simulated SD card and unit folders under the test's root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "UpdateJob.h"
#include "ce/error.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/testing.h"
#include "ce/text.h"

namespace fs = std::filesystem;

namespace {

// Checks that an update either replaces the destination folders as a whole or gives the old ones
// back, and that screen, logs and job counters agree with the outcome. The fixture lays out source
// folders, CRC lists, Upgrade.ini and old destinations on disk; a test then bends one of these,
// calls run() and compares the resulting trees. RecordingScreen stores each screen call as a
// Report in call order, so wording, colour and sequence can be checked afterwards. The storage
// hooks let some tests watch flushes or alter reads, and have to be cleared before the test's
// locals go. A few tests call the CRC and folder-counting functions directly.
struct Report {
    enum Kind { Colour, Text, NotFound, Unreadable, Dispatch, Close } kind;
    COLORREF colour = 0;
    std::string text;
};

// Turns each call into one Report and does nothing else. Order in the vector is call order, which
// the checks on the closing report and on the colour of the last text depend on.
class RecordingScreen : public IUpdateScreen {
public:
    void SetTextColor(COLORREF colour) override { reports.push_back({Report::Colour, colour, {}}); }
    void SetText(LPCWSTR text) override { reports.push_back({Report::Text, 0, ce::to_utf8(text)}); }
    void ShowNotFound() override { reports.push_back({Report::NotFound, 0, {}}); }
    void ShowUnreadable() override { reports.push_back({Report::Unreadable, 0, {}}); }
    void DispatchWaiting() override { reports.push_back({Report::Dispatch, 0, {}}); }
    void Close() override { reports.push_back({Report::Close, 0, {}}); }

    int count(Report::Kind kind) const {
        int n = 0;
        // The comparison adds 1 or 0, so n ends as the number of reports of that kind.
        for (auto& r : reports) n += r.kind == kind;
        return n;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto& r : reports)
            if (r.kind == Report::Text) out.push_back(r.text);
        return out;
    }
    // Gives an empty string when no text was set, so a comparison fails plainly instead of reading
    // the back of an empty vector.
    std::string last_text() const { return texts().empty() ? "" : texts().back(); }
    // The colour in force when the last text was set.
    COLORREF last_text_colour() const {
        // Replays the reports: a colour counts only once a text follows it. Colour A, a text, then
        // colour B gives A. With no text at all the result is 0.
        COLORREF colour = 0, at_text = 0;
        for (auto& r : reports) {
            if (r.kind == Report::Colour) colour = r.colour;
            if (r.kind == Report::Text) at_text = colour;
        }
        return at_text;
    }
    std::vector<Report> reports;
};

fs::path root() {
    return ce::runtime::root_dir();
}
fs::path app() {
    return root() / "SDMMC Card" / "RareziVed" / "APP";
}

// Creates missing parent folders and replaces an existing file. Binary mode keeps the \r\n of the
// CRC lists byte for byte.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a check for an empty file needs its
// own check that the file exists.
std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of a tree, by its path relative to the tree, with its contents.
std::map<std::string, std::string> tree(const fs::path& top) {
    std::map<std::string, std::string> files;
    // A missing folder and a folder without files both give an empty map. Empty subfolders leave
    // no trace either, which is why tests check Nav's "empty" folder by itself.
    if (!fs::exists(top)) return files;
    for (auto& entry : fs::recursive_directory_iterator(top))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), top).generic_string()] = get(entry.path());
    return files;
}

std::string hex(const std::string& bytes, bool upper = true) {
    uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    // Eight digits and the terminator. The zero padding matters: a CRC of 0, which empty input
    // has, becomes "00000000" and not "0".
    char text[9];
    std::snprintf(text, sizeof text, upper ? "%08lX" : "%08lx", crc);
    return text;
}

// UTF-16LE text as the logs hold it, back to UTF-8.
std::string log_text(const fs::path& path) {
    std::string bytes = get(path);
    std::u16string wide;
    // Joins two bytes, low one first: 0x41 0x00 becomes 'A'. The casts to uint8_t stop a byte from
    // 0x80 up from being sign-extended into the other half. An odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                      (static_cast<uint8_t>(bytes[i + 1]) << 8));
    return ce::to_utf8(wide);
}

// What `command` prints, run by the shell; empty when it fails.
std::optional<std::string> run_tool(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Output counts only if the command exits with 0, so a tool that printed something and then
    // failed is not taken for a success.
    return pclose(p) == 0 ? std::optional(out) : std::nullopt;
}

bool have_rhash() {
    // The output is thrown away in the shell; only the exit status tells whether the tool can be
    // run.
    return run_tool("rhash --version >/dev/null 2>&1").has_value();
}

// With Radio's one file these make 4 files of 70000 + 7 + 8 + 9 = 70024 bytes, figures the full
// update test checks. Changing a name or a length here changes the expected counts and percentages
// there.
const std::map<std::string, std::string> kNavSource = {
    {"nav.exe", std::string(70000, 'N')},  // more than one copy chunk
    {"bin/app.exe", "new app"},
    {"bin/maps/europe.map", "map data"},
};
// Each entry tests a different thing: nav.exe is also in the new tree with other contents,
// stale.txt is not and would survive a mere merge, and ro.dat is made read-only in SetUp, so
// replacing the folder has to cope with that too.
const std::map<std::string, std::string> kNavOld = {
    {"nav.exe", "old nav"}, {"stale.txt", "gone after the update"}, {"ro.dat", "read-only"}};
const std::map<std::string, std::string> kRadioSource = {{"radio.exe", "new radio"}};
const std::map<std::string, std::string> kRadioOld = {{"radio.exe", "old radio"}};

// Builds a complete, valid update before each test: sources, old destinations, job file and one
// list per source folder. A test breaks a single piece of it, so a failing job can be traced to
// that piece.
class UpdateJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& [name, bytes] : kNavSource) put(app() / "Nav" / name, bytes);
        // Holds no file, so put() would never create it.
        fs::create_directories(app() / "Nav" / "empty");
        for (auto& [name, bytes] : kRadioSource) put(app() / "Radio" / name, bytes);
        for (auto& [name, bytes] : kNavOld) put(nav_dst() / name, bytes);
        ::chmod((nav_dst() / "ro.dat").c_str(), 0444);
        for (auto& [name, bytes] : kRadioOld) put(radio_dst() / name, bytes);
        // dstN and srcN belong together by their number. Destinations are unit paths, which lie
        // under root() on the host; sources are folder names beside Upgrade.ini.
        write_ini(
            "[Destination]\ndst1=\\ZAL\\Nav\ndst2=\\NAND Flash\\Radio\n"
            "[Source]\nsrc1=Nav\nsrc2=Radio\n[System]\nFormatDataStorage=1\n");
        // Lower and upper case digits, a path with a folder, a line without a colon.
        put(app() / "Nav.crc", "nav.exe:" + hex(kNavSource.at("nav.exe"), false) + "\r\n" +
                                   "bin\\app.exe:" + hex("new app") + " trailing text\r\n" +
                                   "no colon on this line\r\n" +
                                   "bin\\maps\\europe.map:" + hex("map data") + "\r\n");
        put(app() / "Radio.crc", "radio.exe:" + hex("new radio") + "\r\n");
    }

    static fs::path nav_dst() { return root() / "ZAL" / "Nav"; }
    static fs::path radio_dst() { return root() / "NAND Flash" / "Radio"; }
    static void write_ini(const std::string& text) { put(app() / "Upgrade.ini", text); }

    void run() {
        // The job starts from zeroed counters on each call, but the screen keeps its earlier
        // reports. A test that runs several jobs and counts reports must clear them itself.
        job = {};
        job.screen = &screen;
        UpdateProc(job);
    }

    // Compares whole trees, so a new file left behind fails as surely as an old one lost. The
    // backup names must be gone too: the old folders are back in their places, not still set
    // aside.
    void expect_old_destinations() {
        EXPECT_EQ(tree(nav_dst()), kNavOld);
        EXPECT_EQ(tree(radio_dst()), kRadioOld);
        EXPECT_FALSE(fs::exists(root() / "ZAL" / "Nav.sysrefresh-old"));
        EXPECT_FALSE(fs::exists(root() / "NAND Flash" / "Radio.sysrefresh-old"));
    }

    RecordingScreen screen;
    T_UPDATE_JOB job{};
};

// The reference run with nothing broken. The other tests of the fixture differ from it by what
// they change before run().
TEST_F(UpdateJobTest, FullUpdateReplacesFoldersAndReportsSuccess) {
    run();
    EXPECT_EQ(tree(nav_dst()), kNavSource);
    EXPECT_TRUE(fs::is_directory(nav_dst() / "empty"));
    EXPECT_EQ(tree(radio_dst()), kRadioSource);
    for (auto& leftover :
         {"ZAL/Nav.sysrefresh-old", "ZAL/Nav.sysrefresh-del", "NAND Flash/Radio.sysrefresh-old"})
        EXPECT_FALSE(fs::exists(root() / leftover)) << leftover;

    EXPECT_EQ(job.success, 1);
    EXPECT_EQ(job.formatDataStorage, 1);
    EXPECT_EQ(job.crcErrors, 0);
    EXPECT_EQ(job.sourceFiles, 4);
    EXPECT_EQ(job.destinationFiles, 4);
    // Three entries from Nav's list and one from Radio's. The Nav line without a colon adds
    // neither an entry nor an error.
    EXPECT_EQ(job.checkedEntries, 4);
    EXPECT_DOUBLE_EQ(job.copyTotal, 70000 + 7 + 8 + 9);
    EXPECT_DOUBLE_EQ(job.copied, job.copyTotal);
    // Three old Nav files, the read-only one among them, and one old Radio file.
    EXPECT_EQ(job.deletedFiles, 4);  // the old trees, once the new ones were verified

    EXPECT_EQ(screen.last_text(), "Copy and verifying finished.(Success)");
    EXPECT_EQ(screen.last_text_colour(), UPDATE_COLOR_SUCCESS);
    EXPECT_EQ(screen.count(Report::Close), 1);
    EXPECT_EQ(screen.reports.back().kind, Report::Close);
    EXPECT_EQ(screen.count(Report::NotFound), 0);
    EXPECT_GT(screen.count(Report::Dispatch), 0);

    // Copy percentages climb to 100; each verification percentage is shown once.
    int last_copy = -1;
    std::vector<std::string> verify;
    for (auto& text : screen.texts()) {
        int p;
        // sscanf returns 1 as soon as the number is converted; the verification texts start
        // differently and do not match. Equal percentages in a row are allowed, a step back is
        // not.
        if (std::sscanf(text.c_str(), "Copy (%d%%)", &p) == 1) {
            EXPECT_GE(p, last_copy);
            last_copy = p;
        }
        if (text.rfind("Verifying CRC32", 0) == 0) verify.push_back(text);
    }
    EXPECT_EQ(last_copy, 100);
    // Four entries make steps of a quarter each. Comparing the whole list also catches a
    // percentage that is repeated or left out.
    EXPECT_EQ(verify,
              (std::vector<std::string>{"Verifying CRC32 : 25%", "Verifying CRC32 : 50%",
                                        "Verifying CRC32 : 75%", "Verifying CRC32 : 100%"}));
    ASSERT_TRUE(fs::exists(app() / "COPYLOG.TXT"));
    ASSERT_TRUE(fs::exists(app() / "CRCLOG.TXT"));
    // Both logs exist after a good run but hold nothing: a line in them means an error.
    EXPECT_EQ(fs::file_size(app() / "COPYLOG.TXT"), 0u);
    EXPECT_EQ(fs::file_size(app() / "CRCLOG.TXT"), 0u);
}

// One way for the entry of bin\app.exe to fail, with the end of the log line it must produce. The
// suffix is what tells a missing file from one whose CRC differs.
struct CrcCase {
    const char* name;
    std::string list_line;  // the Nav list's line for bin\app.exe
    bool remove_file;
    const char* log_suffix;
};

class CrcFailureTest : public UpdateJobTest, public ::testing::WithParamInterface<CrcCase> {};

TEST_P(CrcFailureTest, LogsTheFileAndPutsTheOldFoldersBack) {
    const CrcCase& c = GetParam();
    // The first entry is correct and Radio's list stays valid, so exactly one error is expected.
    // Radio must still go back to its old tree: one bad entry undoes both pairs.
    put(app() / "Nav.crc", "nav.exe:" + hex(kNavSource.at("nav.exe")) + "\r\n" + c.list_line);
    // Removed from the source, so the copy never brings it to the destination and the verification
    // finds nothing there.
    if (c.remove_file) fs::remove(app() / "Nav" / "bin" / "app.exe");
    run();
    EXPECT_EQ(job.success, 0);
    EXPECT_EQ(job.crcErrors, 1);
    EXPECT_EQ(screen.last_text(), "CRC Error occurred.(Failure)(Error : 1 files)");
    EXPECT_EQ(screen.last_text_colour(), UPDATE_COLOR_FAILURE);
    EXPECT_EQ(screen.count(Report::Close), 1);
    EXPECT_EQ(log_text(app() / "CRCLOG.TXT"),
              std::string("\\ZAL\\Nav\\bin\\app.exe") + c.log_suffix);
    expect_old_destinations();
}

// The last two cases carry a malformed CRC: 1234567G has the right length but ends in a character
// that is no hex digit, and 1234 has only four of the eight digits. Both are logged as a failed
// comparison.
INSTANTIATE_TEST_SUITE_P(
    Lines, CrcFailureTest,
    ::testing::Values(
        CrcCase{"Mismatch", "bin\\app.exe:" + hex("other bytes") + "\r\n", false,
                " file failed in CRC comparing\r\n"},
        CrcCase{"Missing", "bin\\app.exe:" + hex("new app") + "\r\n", true,
                " file does not exist!\r\n"},
        CrcCase{"NotHex", "bin\\app.exe:1234567G\r\n", false, " file failed in CRC comparing\r\n"},
        CrcCase{"TooShort", "bin\\app.exe:1234\r\n", false, " file failed in CRC comparing\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every copied file and folder, and the folders that hold the destinations' names, reach
// the medium while the old trees still wait under their backup names.
TEST_F(UpdateJobTest, CopiesAreFlushedBeforeTheBackupsGo) {
    struct Flush {
        fs::path path;
        bool folder;
        bool backups_waiting;
    };
    std::vector<Flush> flushes;
    ce::storage::set_flush_hook([&](const fs::path& host, bool folder) {
        // Both backups must exist at the moment of the flush. With either gone, a power cut could
        // find a new tree not yet on the medium and no old one to return to.
        bool waiting = fs::exists(root() / "ZAL" / "Nav.sysrefresh-old") &&
                       fs::exists(root() / "NAND Flash" / "Radio.sysrefresh-old");
        flushes.push_back({fs::weakly_canonical(host), folder, waiting});
    });
    run();
    // The hook holds references to locals of this test. It is cleared before the ASSERT below,
    // which may leave the function early.
    ce::storage::set_flush_hook({});
    ASSERT_EQ(job.success, 1);

    // False means either that the path was never flushed or that its first flush came with a
    // backup already gone; both break the rule. Both sides go through weakly_canonical so that two
    // spellings of one path compare equal.
    auto flushed = [&](const fs::path& path, bool folder) {
        auto want = fs::weakly_canonical(path);
        for (const Flush& f : flushes)
            if (f.path == want && f.folder == folder) return f.backups_waiting;
        return false;
    };
    for (auto& [name, bytes] : kNavSource) EXPECT_TRUE(flushed(nav_dst() / name, false)) << name;
    for (auto& [name, bytes] : kRadioSource)
        EXPECT_TRUE(flushed(radio_dst() / name, false)) << name;
    // ZAL and NAND Flash are in the list because they hold the directory entries of the
    // destinations, which the renames change. Flushing only the folders inside would not cover
    // those entries.
    for (const fs::path& folder :
         {nav_dst(), nav_dst() / "bin", nav_dst() / "bin" / "maps", nav_dst() / "empty",
          radio_dst(), root() / "ZAL", root() / "NAND Flash"})
        EXPECT_TRUE(flushed(folder, true)) << folder;
}

// A file that reads wrong the first time and right the second passes: the debug output has
// its "!!!!" line and the CRC log stays empty.
TEST_F(UpdateJobTest, AFileThatMisreadsOnceStillPasses) {
    // The file is not there yet before the run; weakly_canonical accepts a path whose last parts
    // do not exist.
    const fs::path app_exe = fs::weakly_canonical(nav_dst() / "bin" / "app.exe");
    int reads = 0;
    ce::storage::set_read_hook([&](const fs::path& host, BYTE* bytes, DWORD) {
        std::error_code ec;
        // The count rises only for this file, since && stops at the path check first. Its first
        // read gets one bit flipped and later reads pass unchanged, so a second read gives the
        // right CRC.
        if (fs::weakly_canonical(host, ec) == app_exe && reads++ == 0) bytes[0] ^= 0x01;
    });
    std::string out = ce::testing::capture_stderr([&] { run(); });
    ce::storage::set_read_hook({});
    EXPECT_EQ(job.success, 1);
    EXPECT_EQ(job.crcErrors, 0);
    // At least two reads show that the file was read again, and that the pass did not come from
    // skipping the check.
    EXPECT_GE(reads, 2);
    EXPECT_NE(out.find("!!!!\\ZAL\\Nav\\bin\\app.exe"), std::string::npos) << out;
    EXPECT_EQ(fs::file_size(app() / "CRCLOG.TXT"), 0u);
}

// A failed verification flushes nothing: the old trees come back instead.
TEST_F(UpdateJobTest, AFailedJobFlushesNoCopy) {
    // Eight valid digits with the wrong value: the entry fails in the comparison, after the
    // copying is done.
    put(app() / "Radio.crc", "radio.exe:00000000\r\n");
    int flushes = 0;
    ce::storage::set_flush_hook([&](const fs::path&, bool) { ++flushes; });
    run();
    ce::storage::set_flush_hook({});
    EXPECT_EQ(job.success, 0);
    EXPECT_EQ(flushes, 0);
    expect_old_destinations();
}

TEST_F(UpdateJobTest, CrcPathThatLeavesTheDestinationFails) {
    // Not part of the table: its log line names the path as written.
    put(root() / "ZAL" / "elsewhere.exe", "x");
    // The radio.exe entry is correct, so the single error belongs to the entry with "..".
    put(app() / "Radio.crc",
        "radio.exe:" + hex("new radio") + "\r\n..\\elsewhere.exe:" + hex("x") + "\r\n");
    run();
    EXPECT_EQ(job.crcErrors, 1);
    EXPECT_EQ(log_text(app() / "CRCLOG.TXT"),
              "\\NAND Flash\\Radio\\..\\elsewhere.exe file failed in CRC comparing\r\n");
    expect_old_destinations();
}

TEST_F(UpdateJobTest, OverlongListLineIsOneFailedEntry) {
    // The line goes on with ":x:" and a CRC, so a reader that cut it at a buffer's end would find
    // a colon in the rest and take it for another entry. The expected 5 are Nav's three, radio.exe
    // and this line.
    std::string path(1100, 'a');
    put(app() / "Radio.crc",
        "radio.exe:" + hex("new radio") + "\r\n" + path + ":x:" + hex("new radio") + "\r\n");
    run();
    EXPECT_EQ(job.crcErrors, 1);
    EXPECT_EQ(job.checkedEntries, 5);  // the tail of the long line is no entry of its own
    expect_old_destinations();
}

TEST_F(UpdateJobTest, CopyFailureAnywherePutsEveryOldFolderBack) {
    // Pair 4 points below a folder that does not exist, and number 3 is left out. Pairs 1 and 2
    // are fine by themselves, yet they must be undone with it. The 3 in the log line is Windows'
    // code for a path not found.
    write_ini(
        "[Destination]\ndst1=\\ZAL\\Nav\ndst2=\\NAND Flash\\Radio\ndst4=\\No\\Such\\Place\n"
        "[Source]\nsrc1=Nav\nsrc2=Radio\nsrc4=Radio\n");
    run();
    EXPECT_EQ(job.success, 0);
    std::string copylog = log_text(app() / "COPYLOG.TXT");
    EXPECT_EQ(copylog,
              "CopyFiles Error : 3(\\SDMMC Card\\RareziVed\\APP\\Radio\\radio.exe->"
              "\\No\\Such\\Place\\radio.exe)\r\n");
    EXPECT_EQ(screen.last_text(), "CRC Error occurred.(Failure)(Error : 1 files)");
    expect_old_destinations();
    EXPECT_FALSE(fs::exists(root() / "No"));
}

// With nothing to verify against, no copy counts as good: the job fails and the old folders
// return, though no entry failed and the error count stays 0.
TEST_F(UpdateJobTest, NoCrcListAnywhereIsAFailureWithNoErrors) {
    fs::remove(app() / "Nav.crc");
    fs::remove(app() / "Radio.crc");
    run();
    EXPECT_EQ(job.success, 0);
    EXPECT_FALSE(fs::exists(app() / "CRCLOG.TXT"));
    EXPECT_EQ(screen.last_text(), "CRC Error occurred.(Failure)(Error : 0 files)");
    expect_old_destinations();
}

TEST_F(UpdateJobTest, OnlyCompletePairsAreInstalled) {
    // Section and key names come in mixed case and must still be recognised. Pair 2 is complete;
    // dst3 has no src3 and is left alone. The pairs array counts from 0, so pair 2 is pairs[1].
    // Without a [System] section formatDataStorage stays 0.
    write_ini("[destination]\nDST2=\\NAND Flash\\Radio\ndst3=\\ZAL\\Nav\n[SOURCE]\nsrc2=Radio\n");
    run();
    EXPECT_EQ(job.success, 1);
    EXPECT_EQ(job.pairs[0].enabled, 0);
    EXPECT_EQ(job.pairs[1].enabled, 1);
    EXPECT_EQ(job.pairs[2].enabled, 0);
    EXPECT_EQ(job.formatDataStorage, 0);
    EXPECT_EQ(tree(radio_dst()), kRadioSource);
    EXPECT_EQ(tree(nav_dst()), kNavOld);
}

// A job file that is missing is not found; one that is there but no INI file (a line that is
// no INI line, random bytes) cannot be read, said in one line that quotes none of its bytes.
TEST_F(UpdateJobTest, AMissingOrUnreadableJobFileTouchesNothing) {
    std::string random(3000, '\0');
    // A fixed seed gives the same 3000 bytes on every run, so a failure can be repeated. The cast
    // keeps the low byte of each number.
    std::mt19937 bytes(45);
    for (char& c : random) c = static_cast<char>(bytes());
    struct Case {
        const char* name;
        std::optional<std::string> ini;
        Report::Kind shown;
    } cases[] = {
        {"missing", std::nullopt, Report::NotFound},
        {"a line that is no INI line", "[Destination]\nnot a key line\n", Report::Unreadable},
        {"random bytes", random, Report::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // run() renews the job but not the screen; without this the counts below would include the
        // previous case.
        screen.reports.clear();
        if (c.ini)
            write_ini(*c.ini);
        else
            fs::remove(app() / "Upgrade.ini");
        const std::string said = ce::testing::capture_stderr([&] { run(); });
        EXPECT_EQ(screen.count(c.shown), 1);
        // The sum shows that the other message did not appear as well.
        EXPECT_EQ(screen.count(Report::NotFound) + screen.count(Report::Unreadable), 1);
        EXPECT_EQ(screen.count(Report::Close), 0);
        EXPECT_FALSE(fs::exists(app() / "COPYLOG.TXT"));
        expect_old_destinations();
        if (c.shown != Report::Unreadable) continue;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("cannot read \\SDMMC Card\\RareziVed\\APP\\Upgrade.ini: "),
                  std::string::npos)
            << said;
        // Printable ASCII and line ends only. A byte from 0x80 up fails whether char is signed or
        // not: it is either negative or above 0x7E.
        for (char ch : said)
            EXPECT_TRUE(ch == '\r' || ch == '\n' || (ch >= 0x20 && ch < 0x7F))
                << "a raw byte " << int(static_cast<unsigned char>(ch)) << " in: " << said;
    }
}

// A second pair that must be refused, written into the job file beside a good first pair.
struct UnsafePair {
    const char* name;
    std::string dst;
    std::string src;
};

class UnsafePairTest : public UpdateJobTest, public ::testing::WithParamInterface<UnsafePair> {};

// The refusal counts as the one error and fails the job, so the valid Radio pair is undone too.
// The "keep" folder stands where several of the paths lead, and the sources and the job file must
// survive as well.
TEST_P(UnsafePairTest, IsRefusedAndTheJobFails) {
    put(root() / "keep" / "file.txt", "keep");
    write_ini("[Destination]\ndst1=\\NAND Flash\\Radio\ndst2=" + GetParam().dst +
              "\n[Source]\nsrc1=Radio\nsrc2=" + GetParam().src + "\n");
    run();
    EXPECT_EQ(job.pairs[1].enabled, 0);
    EXPECT_EQ(job.success, 0);
    EXPECT_EQ(screen.last_text(), "CRC Error occurred.(Failure)(Error : 1 files)");
    EXPECT_EQ(get(root() / "keep" / "file.txt"), "keep");
    EXPECT_EQ(tree(app() / "Nav"), kNavSource);
    EXPECT_TRUE(fs::exists(app() / "Upgrade.ini"));
    expect_old_destinations();
}

// UpdateFolder names the card's folder in other letter case, so comparing exact text would miss
// it. SourcePath climbs from APP over RareziVed and SDMMC Card to the root and so reaches "keep".
// LongDestination has 5 + 260 = 265 characters. LongSource has 255 by itself, but 26 + 255 = 281
// once the update folder stands before it; both exceed Windows' MAX_PATH of 260.
INSTANTIATE_TEST_SUITE_P(
    Paths, UnsafePairTest,
    ::testing::Values(UnsafePair{"Root", "/", "Nav"}, UnsafePair{"Card", "\\SDMMC Card", "Nav"},
                      UnsafePair{"UpdateFolder", "\\sdmmc card\\RAREZIVED\\app", "Nav"},
                      UnsafePair{"InsideUpdateFolder", "\\SDMMC Card\\RareziVed\\APP\\Nav", "Nav"},
                      UnsafePair{"DotDot", "\\ZAL\\..\\keep", "Nav"},
                      UnsafePair{"Relative", "keep", "Nav"},
                      UnsafePair{"SourceUp", "\\ZAL\\Nav", ".."},
                      UnsafePair{"SourcePath", "\\ZAL\\Nav", "..\\..\\..\\keep"},
                      UnsafePair{"LongDestination", "\\ZAL\\" + std::string(260, 'd'), "Nav"},
                      UnsafePair{"LongSource", "\\ZAL\\Nav", std::string(255, 's')}),
    [](const auto& info) { return std::string(info.param.name); });

// The two leftover names call for opposite treatment: a tree under .sysrefresh-old is put back in
// place of the partial copy, while one under .sysrefresh-del is only cleared away. Radio's source
// is emptied so that this run cannot cover up the restored tree with a new one.
TEST_F(UpdateJobTest, UnfinishedEarlierJobIsUndoneFirst) {
    // An earlier job stopped mid-copy: the old Radio waits as its backup beside a partial copy.
    fs::rename(radio_dst(), root() / "NAND Flash" / "Radio.sysrefresh-old");
    put(radio_dst() / "partial.exe", "half");
    put(root() / "ZAL" / "Nav.sysrefresh-del" / "old.exe", "deleted by a finished job");
    fs::remove_all(app() / "Radio");
    fs::create_directories(app() / "Radio");  // nothing to install this time for Radio
    run();
    EXPECT_EQ(tree(radio_dst()), kRadioOld);
    EXPECT_FALSE(fs::exists(root() / "NAND Flash" / "Radio.sysrefresh-old"));
    EXPECT_FALSE(fs::exists(root() / "ZAL" / "Nav.sysrefresh-del"));
}

TEST(UpdateFolderWalk, SizesAndCountsOfTrees) {
    put(app() / "T" / "a.bin", std::string(10, 'a'));
    put(app() / "T" / "sub" / "b.bin", std::string(5, 'b'));
    fs::create_directories(app() / "T" / "sub" / "empty");
    fs::create_directories(app() / "Empty");
    fs::create_directories(app() / "OnlyFolders" / "x");
    T_UPDATE_JOB job{};
    // T holds 10 + 5 bytes in two files, one of them in a subfolder. The two functions give -1 for
    // a folder with nothing in it, just as for a missing one, but 0 for a folder that holds only
    // folders. Callers must not take -1 for a size or a count.
    struct Case {
        const char16_t* folder;
        double size;
        int count;
    } cases[] = {
        {u"\\SDMMC Card\\RareziVed\\APP\\T", 15.0, 2},
        {u"\\SDMMC Card\\RareziVed\\APP\\Empty", -1.0, -1},
        {u"\\SDMMC Card\\RareziVed\\APP\\Missing", -1.0, -1},
        {u"\\SDMMC Card\\RareziVed\\APP\\OnlyFolders", 0.0, 0},
    };
    for (auto& c : cases) {
        EXPECT_DOUBLE_EQ(UpdateGetFolderSize(job, c.folder), c.size) << ce::to_utf8(c.folder);
        EXPECT_EQ(UpdateGetFileCount(job, c.folder), c.count) << ce::to_utf8(c.folder);
    }
}

TEST(UpdateCrc, StandardCheckValueAndMissingFile) {
    put(root() / "check.txt", "123456789");
    // Starts at a value that neither call should leave, so a result that was never written shows
    // up. The failed call must set it to 0, not leave the CRC of the file before.
    DWORD crc = 1;
    EXPECT_EQ(UpdateFileCrc32(u"\\check.txt", &crc), 0u);
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(UpdateFileCrc32(u"\\absent.txt", &crc), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(UpdateHexValue('a'), 10);
    EXPECT_EQ(UpdateHexValue('F'), 15);
    EXPECT_EQ(UpdateHexValue('g'), -1);
}

// The job's CRC-32 against zlib's and rhash's, across the block size and on a large file.
TEST(UpdateCrc, EqualsZlibAndRhashAroundTheBlockSizeAndOnALargeFile) {
    const bool rhash = have_rhash();
    // One byte below, at and above 4096 finds errors at the block edge, 0 covers the empty file,
    // and 20 << 20 is 20 MiB.
    for (size_t size : {size_t{0}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{20} << 20}) {
        std::string bytes(size, '\0');
        // i * 131 repeats every 256 bytes, which would make all blocks of 4096 alike. Adding i /
        // 4096 shifts each block by one: byte 0 is 0, byte 4096 is 1. A block read twice or out of
        // turn then changes the CRC.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
        put(root() / "crc.bin", bytes);
        DWORD crc = 0;
        ASSERT_EQ(UpdateFileCrc32(u"\\crc.bin", &crc), 0u);
        char ours[9];
        std::snprintf(ours, sizeof ours, "%08X", static_cast<unsigned>(crc));
        EXPECT_EQ(ours, hex(bytes)) << size << " bytes against zlib";
        if (!rhash) continue;
        auto theirs = run_tool("rhash --printf '%C' '" + (root() / "crc.bin").string() + "'");
        ASSERT_TRUE(theirs);
        EXPECT_EQ(ours, *theirs) << size << " bytes against rhash";
    }
    // Skips only after the loop, so the comparison with zlib has run in either case.
    if (!rhash) GTEST_SKIP() << "rhash is not installed (scripts/debian-packages); zlib checked";
}

// Lists written by rhash over the source tree, in upper and lower case digits, with the
// host's slashes turned to backslashes, pass the job's verification.
TEST_F(UpdateJobTest, ListsWrittenByRhashPass) {
    if (!have_rhash()) GTEST_SKIP() << "rhash is not installed (scripts/debian-packages)";
    for (const char* digits : {"%C", "%c"}) {
        SCOPED_TRACE(digits);
        // Changing into Nav first makes the printed paths relative to it, as the entries of a list
        // are. The doubled backslashes leave \r\n for rhash itself to expand.
        auto list = run_tool("cd '" + (app() / "Nav").string() +
                             "' && rhash -r --printf '%p:" + digits + "\\r\\n' *");
        ASSERT_TRUE(list);
        std::replace(list->begin(), list->end(), '/', '\\');
        EXPECT_NE(list->find("bin\\maps\\europe.map:"), std::string::npos) << *list;
        put(app() / "Nav.crc", *list);
        run();
        EXPECT_EQ(job.success, 1);
        EXPECT_EQ(job.crcErrors, 0);
        EXPECT_EQ(tree(nav_dst()), kNavSource);
        SetUp();  // the old destinations again for the next list
    }
}

// A list names files without regard to case, as the unit's file system does.
TEST_F(UpdateJobTest, AListEntryMatchesAFileStoredInAnotherCase) {
    // Only the stored names differ in case from the list entry; the contents and the CRC match.
    // The copy must also keep the source's spelling, BIN/App.exe, and not take over the list's.
    fs::remove_all(app() / "Nav");
    put(app() / "Nav" / "BIN" / "App.exe", "new app");
    put(app() / "Nav.crc", "bin\\app.exe:" + hex("new app") + "\r\n");
    run();
    EXPECT_EQ(job.success, 1);
    EXPECT_EQ(job.crcErrors, 0);
    EXPECT_EQ(get(nav_dst() / "BIN" / "App.exe"), "new app");
}

// The copy total is 0 bytes here, so a percentage worked out from it would divide by zero. The job
// must still finish and report success.
TEST(UpdateCopy, EmptyFilesOnlyStillReachAHundredPercent) {
    put(app() / "Zero" / "empty.cfg", "");
    // This test has no fixture to create the destination's parent, and a copy to a place without
    // one fails.
    fs::create_directories(root() / "ZAL");
    put(app() / "Zero.crc", "empty.cfg:00000000\r\n");
    put(app() / "Upgrade.ini", "[Destination]\ndst1=\\ZAL\\Zero\n[Source]\nsrc1=Zero\n");
    RecordingScreen screen;
    T_UPDATE_JOB job{};
    job.screen = &screen;
    UpdateProc(job);
    EXPECT_EQ(job.success, 1);
    EXPECT_TRUE(fs::exists(root() / "ZAL" / "Zero" / "empty.cfg"));
    EXPECT_EQ(screen.last_text(), "Copy and verifying finished.(Success)");
}

}  // namespace
