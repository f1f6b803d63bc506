// Any sequence of 32-bit block words through the decoder's examination and the parser's
// dispatch into the filters, the AF manager and the other-networks table.
#include <cstdint>
#include <cstring>

#include "AfManager.h"
#include "RdsDecoder.h"
#include "RdsParser.h"
#include "TransactorCt.h"
#include "TransactorEon.h"
#include "TransactorFlag.h"
#include "TransactorRt.h"

namespace {
class Link : public IRdsManagerLink, public IEonContext {
public:
    DWORD Seconds() const override { return 0; }
    BYTE Quality() const override { return 32; }
    int PauseDecoder() override { return 1; }
    int ResumeDecoder() override { return 1; }
    bool FastTp() override { return true; }
    bool FastTa() override { return true; }
    void ResetTpTa() override {}
    void EnableEon(bool) override {}
    bool TaOn() const override { return true; }
    bool EonOn() const override { return true; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Link link;
    CAfManager af(&link);
    af.LoadNetworkPool(3, 18, TRUE);
    CTransactorPty pty;
    CTransactorTp tp;
    CTransactorTa ta;
    CTransactorMS ms;
    CTransactorRt rt;
    CTransactorCt ct;
    CTransactorEon eon(&af, &link);
    CRdsGroupBuffer ring;
    CRdsParser parser;
    parser.SetReceivers({&af, &pty, &tp, &ta, &ms, &rt, &ct, &eon});
    parser.UseCallerThread(&ring);
    parser.Start();
    af.Start(9010, 0);
    af.Pass();
    af.Pass();
    CRdsDecoder dec(&ring, nullptr);
    dec.UseCallerThread();
    dec.Start();
    T_RDS_BLOCK_RING blocks{};
    dec.Pump(blocks, 0);
    for (size_t off = 0; off + 4 <= size; off += 4) {
        DWORD w;
        std::memcpy(&w, data + off, 4);
        // A few words steer the driver's write index instead, in range or not.
        if ((w & 0xFC000000u) == 0xFC000000u) {
            dec.Pump(blocks, w & 0x3FF);
            continue;
        }
        blocks.adwBlock[blocks.dwWriteIndex] = w;
        blocks.dwWriteIndex = (blocks.dwWriteIndex + 1) % kRdsRingSlots;
        dec.Pump(blocks, blocks.dwWriteIndex);
        while (ring.IsNotEmpty()) parser.Dispatch(ring.Pop());
        if ((off & 63) == 0) af.Pass();
    }
    char buf[64];
    af.PsAssembly().Get(buf);
    rt.Get(buf, true);
    return 0;
}
