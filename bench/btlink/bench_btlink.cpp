// The phone book on the link's receive side. A download of 2000 contacts (the simulated
// module's frames for a vCard book) is cut into frames and stored entry by entry; its host
// time per contact is set against the time the same frames take on the line (25 bytes of
// 10 bits at 115200 baud: 2.17 ms a frame), with the frames lost and the reader's peak
// queue. The caller-id lookup of an incoming call in 5000 contacts (frame 46 to the
// handled call-state report) is set against one read of the contact file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "bench_main.h"
#include "run_quiet.h"
#include "system/BtFrame.h"
#include "BtLink.h"
#include "system/BtMessages.h"
#include "BtModuleSim.h"
#include "PbFiles.h"
#include "ce/storage.h"

using namespace btlink;

namespace {

constexpr double kWireSecondsPerFrame = 25 * 10 / 115200.0;
const BYTE kAddr[6] = {0x0A, 0x1B, 0x00, 0xFF, 0x01, 0x20};

std::string Book(int contacts) {
    std::string vcf;
    for (int i = 0; i < contacts; ++i) {
        char card[256];
        std::snprintf(
            card, sizeof card,
            "BEGIN:VCARD\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=ED=99=8D%04d;"
            "=EA=B8=B8=EB=8F=99;;;\r\nTEL;CELL:010%08d\r\nTEL;HOME:02%08d\r\nEND:VCARD\r\n",
            i, i, i);
        vcf += card;
    }
    return vcf;
}

void Download(benchmark::State& state) {
    const int contacts = static_cast<int>(state.range(0));
    std::vector<uint8_t> wire;
    size_t frames = 0;
    for (const auto& entry : unit::sim::BtModuleSim::book_frames(Book(contacts))) {
        std::vector<uint8_t> bytes = unit::sim::BtModuleSim::wire(entry);
        wire.insert(wire.end(), bytes.begin(), bytes.end());
        frames += entry.size();
    }
    size_t lost = 0, peak = 0;
    QuietErrors quiet;  // the link's debug lines would time the terminal
    for (auto _ : state) {
        state.PauseTiming();
        CPhoneBook book;
        std::copy(kAddr, kAddr + 6, book.m_device.addr);
        book.m_addrText = PB_AddrText(kAddr);
        book.PB_CreateTempFile();
        BtFrameReader reader;
        state.ResumeTiming();
        // The line delivers what a 4 ms wait of the receive thread collects.
        const size_t chunk = 4 * 115200 / 10 / 1000;
        for (size_t at = 0; at < wire.size(); at += chunk) {
            reader.Feed(std::span(wire).subspan(at, std::min(chunk, wire.size() - at)),
                        [&](const T_BT_MSG& f) {
                            switch (f.id) {
                                case BT_PB_IND_START:
                                    book.PB_IndStart(0);
                                    break;
                                case BT_PB_NAME_IND:
                                    book.PB_IndName(f);
                                    break;
                                case BT_PB_NUMBER_IND:
                                    book.PB_IndNumber(f);
                                    break;
                                case BT_PB_IND_END:
                                    book.PB_IndEnd(0);
                                    break;
                            }
                        });
            peak = std::max(peak, reader.Pending());
        }
        lost = reader.DroppedFrames() + (contacts - book.m_count);
    }
    state.counters["frames_per_contact"] = double(frames) / contacts;
    state.counters["wire_ms_per_contact"] = 1e3 * kWireSecondsPerFrame * frames / contacts;
    state.counters["frames_lost"] = double(lost);
    state.counters["peak_queue_bytes"] = double(peak);
    state.SetItemsProcessed(state.iterations() * contacts);
}
BENCHMARK(Download)->Arg(2000)->Unit(benchmark::kMillisecond);

void MakeContactFile(int contacts) {
    CPhoneBook book;
    std::copy(kAddr, kAddr + 6, book.m_device.addr);
    book.m_addrText = PB_AddrText(kAddr);
    book.m_path[PB_LIST_CONTACTS] = PB_ListPath(PB_LIST_CONTACTS, true, book.m_addrText);
    book.PB_CreateFile();
    FILE* f = _wfopen(book.m_path[PB_LIST_CONTACTS].c_str(), u"ab");
    for (int i = 0; i < contacts; ++i) {
        T_PB_CONTACT r;
        std::u16string name = u"Contact " + std::u16string(1, char16_t(u'A' + i % 26));
        std::copy(name.begin(), name.end(), r.name);
        char digits[16];
        std::snprintf(digits, sizeof digits, "010%08d", i);
        for (int k = 0; digits[k]; ++k) r.cell_num[k] = digits[k];
        std::fwrite(&r, sizeof r, 1, f);
    }
    std::fclose(f);
}

void CallerIdLookup(benchmark::State& state) {
    MakeContactFile(static_cast<int>(state.range(0)));
    std::memcpy(paired_list.device.addr, kAddr, 6);
    bool handled = false;
    BT_SetReportSink([&](UINT m, WPARAM w, LPARAM) {
        if (m == WM_BT_CALL_STATE && w == 46) handled = true;
    });
    const char* number = "01000004999";  // the last contact: the whole file is walked
    auto frame = *BuildFrame(BT_CALLER_ID_IND, 11, reinterpret_cast<const BYTE*>(number));
    QuietErrors quiet;
    for (auto _ : state) {
        handled = false;
        BT_Dispatch(frame);
        if (!handled) state.SkipWithError("no call-state report");
    }
    BT_SetReportSink(nullptr);
}
BENCHMARK(CallerIdLookup)->Arg(5000)->Unit(benchmark::kMicrosecond);

void ReadContactFile(benchmark::State& state) {
    MakeContactFile(static_cast<int>(state.range(0)));
    const std::u16string path = PB_ListPath(PB_LIST_CONTACTS, true, PB_AddrText(kAddr));
    QuietErrors quiet;
    for (auto _ : state) benchmark::DoNotOptimize(PB_ReadAllRecords(path));
}
BENCHMARK(ReadContactFile)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](bench::Run&) {
        // The unit's folders the link stores in (its debug lines are thrown away in the timed
        // loops).
        CreateDirectoryW(u"\\Temp", nullptr);
        CreateDirectoryW(u"\\NAND FLASH", nullptr);
        return 0;
    };
    auto report = [](bench::Run& run) {
        if (run.time("Download/2000") > 0) {
            double hostPerContact = run.time("Download/2000") / 2000.0;  // ms
            double wirePerContact =
                1e3 * kWireSecondsPerFrame * unit::sim::BtModuleSim::book_frames(Book(1))[0].size();
            std::cout << "download: host " << hostPerContact << " ms a contact, wire "
                      << wirePerContact << " ms: host / wire " << hostPerContact / wirePerContact
                      << "\n";
        }
        if (double r = run.ratio("CallerIdLookup/5000", "ReadContactFile/5000"); r > 0)
            std::cout << "caller-id lookup / one file read: " << r << "\n";
        return 0;
    };
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = report});
}
