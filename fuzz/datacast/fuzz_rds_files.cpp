// Contents of "\NAND Flash\Rds.cfg" and "\NAND Flash\Rds.DB" as the loaders take them.
#include <cstdint>
#include <span>

#include "Config.h"
#include "NetworkPool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    (void)datacast::DecodeCfg(bytes);
    if (size < 2) return 0;
    // The radio's pool (3 bands, 18 presets), and one sized by the first two bytes.
    CNetworkPool radio(3, 18);
    if (radio.LoadImage(bytes)) {
        CNetworkRecord r;
        for (DWORD i = 0; i < 18; ++i) {
            radio.LoadPreset(i, &r, nullptr, nullptr);
            DWORD best;
            r.BestAf(&best, true);
            r.FindStalest(&best);
            r.AddAf(9000 + i);
            r.SetCurrent(9500);
        }
    }
    CNetworkPool sized(data[0] % 8, data[1] % 24);
    sized.LoadImage(bytes.subspan(2));
    return 0;
}
