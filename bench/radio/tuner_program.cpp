// bench-tuner-program: the radio's tuner start alone, the peer by which bench_radio_start
// tells the radio's own share of its start from the tuner library's. It makes the calls
// the radio makes at start-up with the same arguments (the same settings and frequency
// memory), in the same order: TunerlinkOpen, Tunerlink_Init, then Tunerlink_SetBand, with
// the window of paint_once_window.h ("BENCH_TUNER") made before them as the radio's frame
// is. WM_CLOSE ends it, closing the library as the radio does.
#include "FreqMem.h"
#include "RadioSettings.h"
#include "Tunerlink.h"
#include "paint_once_window.h"

int main(int argc, char** argv) {
    if (int rc =
            benchstart::PeerCommandLine(argc, argv, "the radio's tuner calls at its start, alone");
        rc >= 0)
        return rc;
    const int rc = benchstart::RunPaintOnceWindow(u"BenchTuner", u"BENCH_TUNER", [] {
        const T_RADIO_SETTINGS s = ReadRadioSettings();
        TunerlinkOpen(s.dwRegion, s.dwRdsOption, s.dwCustomer, s.dwChipId, 0);
        Tunerlink_Init();
        CFreqMem mem;
        mem.SetRegion(s.dwRegion, s.dwRdsOption);
        if (!mem.Load()) mem.SetDefault();
        const DWORD band = mem.GetBand(), lo = mem.GetCurMin(), hi = mem.GetCurMax(),
                    freq = mem.GetFreq();
        Tunerlink_SetBand(band, lo, hi, freq);
    });
    Tunerlink_DeInit();
    TunerlinkClose();
    return rc;
}
